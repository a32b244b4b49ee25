// The bounds of one SOAP exchange: a device that answers a byte at a time loses the call when
// the exchange's whole time has run out (over real HTTP, against the simulated device), and an
// interrupt from another thread ends a call that waits for an answer and refuses the calls
// after it (through the scripted transport, whose held answer only a shutdown ends).

#include "onvif/onvif_client/nvc_call_guard.h"
#include "onvif/onvif_client/nvc_scripted_transport.h"
#include "onvif/onvif_client/onvif_client.h"
#include "tests/unit/onvif/NvcTestSupport.h"
#include "tests/unit/onvif/OnvifSim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

using kq_test::Handle;
using kq_test::OnvifSim;
using kq_test::Open;

int Drips(OnvifSim& sim, const char* what)
{
    return sim.Model()["drips"][what].asInt();
}

TEST(NvcDeadline, ADripFedAnswerLosesTheCallWhenTheExchangeTimeRunsOut)
{
    struct Case
    {
        const char* fault;  // the simulator's drip: the whole answer, or the body after the head
        double gap;         // seconds between two bytes
        int transfer_ms;    // the handle's whole-exchange time
        bool answered;      // the call succeeds
    };
    // A gap far below the five seconds one receive may wait: only the whole time can end it.
    // The last rows are the control: the same drip, with time enough for the whole answer.
    const Case cases[] = {
        {"drip", 0.02, 300, false},
        {"drip_body", 0.02, 300, false},
        {"drip_body", 0.0005, 120000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " " + std::to_string(c.transfer_ms));
        OnvifSim sim;
        ASSERT_TRUE(sim.Start()) << sim.Error();
        nvc_dev_param param = sim.Param();
        param.transfer_timeout_ms = c.transfer_ms;
        Handle dev = Open(param);
        ASSERT_TRUE(dev);
        EXPECT_EQ(dev->transfer_timeout_ms, c.transfer_ms);
        ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);

        Json::Value settings;
        settings["faults"][c.fault] = c.gap;
        settings["fault_ops"].append("GetDeviceInformation");
        ASSERT_TRUE(sim.Set(settings));
        nvc_device_info info = {};
        const int result = NVC_Get_DeviceInfo(dev.get(), &info);
        if (c.answered) {
            EXPECT_EQ(result, 0);
            EXPECT_STREQ(info.model, sim.Model()["device_info"]["Model"].asCString());
            ASSERT_TRUE(WaitModel(
                sim, [](const Json::Value& m) { return m["drips"]["finished"].asInt() == 1; }));
        } else {
            // The call failed, and the client closed the connection under the drip.
            EXPECT_NE(result, 0);
            ASSERT_TRUE(WaitModel(
                sim, [](const Json::Value& m) { return m["drips"]["abandoned"].asInt() == 1; }));
            EXPECT_EQ(Drips(sim, "finished"), 0);
        }
        EXPECT_EQ(Drips(sim, "started"), 1);
    }
}

TEST(NvcDeadline, TheExchangeTimeIsTwiceTheTimeOutUnlessSet)
{
    EXPECT_EQ(nvc::ExchangeTimeMs(5, 0), 10000);
    EXPECT_EQ(nvc::ExchangeTimeMs(0, 0), 10000);
    EXPECT_EQ(nvc::ExchangeTimeMs(-3, -1), 10000);
    EXPECT_EQ(nvc::ExchangeTimeMs(7, 0), 14000);
    EXPECT_EQ(nvc::ExchangeTimeMs(5, 250), 250);
}

// A handle whose exchanges go through a script, its calls in `calls`.
Handle ScriptedHandle(const std::shared_ptr<nvc::CallSet>& calls)
{
    Handle dev(new nvc_dev_handle);
    std::snprintf(dev->host, sizeof dev->host, "%s", "192.0.2.10");
    dev->port = 80;
    dev->capa = std::make_unique<nvc_capa>();
    dev->calls = calls;
    return dev;
}

std::string ProtocolsAnswer()
{
    const std::string body =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
        "xmlns:tt=\"http://www.onvif.org/ver10/schema\"><s:Body>"
        "<tds:GetNetworkProtocolsResponse><tds:NetworkProtocols><tt:Name>HTTP</tt:Name>"
        "<tt:Enabled>true</tt:Enabled><tt:Port>80</tt:Port></tds:NetworkProtocols>"
        "</tds:GetNetworkProtocolsResponse></s:Body></s:Envelope>";
    return "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(NvcDeadline, AnInterruptEndsTheHeldCallAndRefusesTheNextOnes)
{
    struct Case
    {
        const char* name;
        size_t sent;  // bytes of the answer the device sends before it falls silent
    };
    const Case cases[] = {{"nothing", 0}, {"half of the head", 30}, {"the head", 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto calls = std::make_shared<nvc::CallSet>();
        Handle dev = ScriptedHandle(calls);
        auto script = nvc::UseScript(*dev, {ProtocolsAnswer(), ProtocolsAnswer()});
        script->Hold(0, c.sent);

        int result = 0;
        std::thread caller([&] {
            nvc_network_protocols protocols{};
            result = NVC_Get_NetworkProtocolRequest(dev.get(), &protocols);
        });
        ASSERT_TRUE(script->AwaitHeld(1));
        calls->Interrupt();
        caller.join();
        EXPECT_NE(result, 0);
        EXPECT_EQ(script->EndedByShutdown(), 1u);
        EXPECT_EQ(script->Held(), 0u);
        EXPECT_TRUE(calls->Interrupted());

        // Later calls of the set's handles do not even connect.
        nvc_network_protocols protocols{};
        EXPECT_NE(NVC_Get_NetworkProtocolRequest(dev.get(), &protocols), 0);
        EXPECT_EQ(script->Exchanges().size(), 1u);
        EXPECT_EQ(script->AnswersLeft(), 1u);
    }
}

TEST(NvcDeadline, AHandleThatLeftItsCallSetIsNoLongerInterrupted)
{
    auto calls = std::make_shared<nvc::CallSet>();
    Handle dev = ScriptedHandle(calls);
    auto script = nvc::UseScript(*dev, {ProtocolsAnswer()});
    calls->Interrupt();
    nvc::LeaveCallSet(*dev);
    nvc_network_protocols protocols{};
    EXPECT_EQ(NVC_Get_NetworkProtocolRequest(dev.get(), &protocols), 0);
    EXPECT_EQ(protocols.http_port, 80);
    EXPECT_EQ(script->Exchanges().size(), 1u);
}

}  // namespace
