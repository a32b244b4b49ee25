// What a device answers to PullMessages, through the client's real path (the engine's HTTP and
// XML reading, the authentication ladder on a refusal) from the scripted transport: the input is
// the answer script (ScriptedHandle.h). Every message the pull hands on is read whole.

#include "ScriptedHandle.h"
#include "onvif/onvif_client/notify_server.h"
#include "onvif/onvif_client/onvif_client_event.h"

#include <cstddef>
#include <cstdint>

namespace {

class ReadingSink : public kq_onvifs::event_sink
{
public:
    void on_event_topic(const char* topic, size_t topic_length, const char* message,
                        size_t message_length) override
    {
        for (size_t i = 0; i < topic_length; ++i) {
            m_sum += uint8_t(topic[i]);
        }
        for (size_t i = 0; i < message_length; ++i) {
            m_sum += uint8_t(message[i]);
        }
    }
    unsigned sum() const { return m_sum; }

private:
    unsigned m_sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_onvif::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nvc_dev_handle dev;
    fuzz_onvif::PrepareHandle(dev, data, size);
    struct soap* soap = nvc_pull_soap_new(&dev);
    if (soap == nullptr) {
        return 0;
    }
    ReadingSink sink;
    NVC_Event_PullMsg_Method(&dev, soap, dev.subscription_address, &sink, 0);
    nvc_release_soap(soap);
    return sink.sum() == 0xffffffffu ? 1 : 0;  // keeps the reads
}
