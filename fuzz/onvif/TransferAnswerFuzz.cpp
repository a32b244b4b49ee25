// What a device answers to the snapshot download and the firmware upload, read by libcurl and the
// transfers' callbacks (the challenge watch, the picture and answer buffers), from the scripted
// transport. The first byte picks the transfer (modulo 4): 0 the download of a fixed address,
// 1 the upload of a small file to a fixed address, 2 the snapshot operation (its address query,
// then the download), 3 the firmware operation (its upload address query, then the upload). The
// rest is the answer script (ScriptedHandle.h): one answer per connection, SOAP or transfer.
// Each input starts with no peer known to offer Digest (the client remembers such peers for the
// life of the process), so its path does not depend on the inputs run before it.

#include "ScriptedHandle.h"
#include "onvif/onvif_client/nvc_internal.h"
#include "onvif/onvif_client/onvif_client.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

std::string& UploadFile()
{
    static std::string path;
    return path;
}

void RemoveUploadFile()
{
    if (!UploadFile().empty()) {
        ::unlink(UploadFile().c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_onvif::QuietLog();
    char path[] = "/tmp/kq-fuzz-upload-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd >= 0) {
        const char firmware[] = "KQFW\x01\x02\x03\x04";
        if (::write(fd, firmware, sizeof firmware - 1) == ssize_t(sizeof firmware - 1)) {
            UploadFile() = path;
        }
        ::close(fd);
        std::atexit(RemoveUploadFile);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nvc::ForgetDigestChallenges();
    if (size == 0) {
        return 0;
    }
    nvc_dev_handle dev;
    fuzz_onvif::PrepareHandle(dev, data + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        nvc_snapshot_ctx ctx;
        std::snprintf(ctx.address, sizeof ctx.address, "http://192.0.2.10/snapshot.jpg");
        ctx.timeout = 2;
        nvc_curl_get(&ctx, &dev);
        break;
    }
    case 1: {
        nvc_upgrade_request request;
        request.file_path = UploadFile();
        request.timeout = 2;
        nvc_curl_upload_file(&dev, &request, "http://192.0.2.10/firmware/upload");
        break;
    }
    case 2: {
        nvc_snapshot_request request;
        request.profile_index = 0;
        request.timeout = 2;
        NVC_GetSnapShot(&dev, &request);
        break;
    }
    case 3: {
        nvc_upgrade_request request;
        request.file_path = UploadFile();
        request.timeout = 2;
        NVC_StartFirmwareUpgrade_Operation(&dev, &request);
        break;
    }
    }
    return 0;
}
