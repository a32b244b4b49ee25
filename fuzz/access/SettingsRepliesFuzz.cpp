// The readers of the OSD, stream, clock and user-change replies and of the network SDK's OSD and
// stream records, on arbitrary bytes. A record reader sees the bytes as one record (too short
// ones are refused) and the writers then change it in place.

#include "access/OsdApi.h"
#include "access/ReplyVerdict.h"
#include "access/StreamApi.h"
#include "access/UserPasswordApi.h"

#include <QString>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    Json::Value root;
    JudgeReply(text, size, root);
    OsdValues osd;
    ReadOsdReply(text, size, osd);
    StreamValues stream;
    ReadStreamReply(text, size, stream);
    IsUserChangeAccepted(text, size);

    std::vector<uint8_t> record(data, data + size);
    if (ReadOsdRecord(record.data(), record.size(), osd)) {
        WriteOsdRecord(record.data(), record.size(), osd);
    }
    for (int kind = 0; kind < 3; ++kind) {
        if (ReadStreamRecord(record.data(), record.size(), kind, stream)) {
            StreamRecordSettings settings;
            settings.frameRate = int(record[17]);
            settings.resolution = stream.resolution;
            settings.bitrateMode = stream.bitrateMode;
            settings.bitrate = stream.bitrate;
            WriteStreamRecord(record.data(), record.size(), settings);
        }
    }
    UserRecordTexts texts;
    texts.newPassword = QString::fromLatin1(text, int(size < 40 ? size : 40));
    texts.userName = QStringLiteral("admin");
    WriteUserRecord(record.data(), record.size(), size % 2 == 0, texts);
    return 0;
}
