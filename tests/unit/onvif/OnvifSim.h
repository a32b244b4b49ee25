#pragma once

// One simulated ONVIF device ("cam" on 127.0.0.1) for the client's tests: starts the device
// simulator with the ONVIF front end, and reads and changes the device through its control
// channel. Run the tests inside their own network namespace.

#include "onvif/onvif_client/nvc_types.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/WaitUntil.h"

#include <json/value.h>

#include <chrono>
#include <string>
#include <vector>

namespace kq_test {

class OnvifSim
{
public:
    static constexpr const char* kUser = "admin";
    // Carries the marker the output scan looks for (check-no-secrets.sh): no test output may
    // show it.
    static constexpr const char* kPassword = "S3cr3t-Pw";

    // `settings` are the device's ONVIF settings (see tests/sim/kqsim/onvif_front.py); user and
    // password default to kUser and kPassword.
    bool Start(const Json::Value& settings = Json::Value(Json::objectValue));
    const std::string& Error() const { return m_sim.Error(); }

    int HttpPort() const { return m_httpPort; }
    int HttpsPort() const { return m_httpsPort; }
    const std::string& CertPath() const { return m_certPath; }

    bool Set(const Json::Value& settings);
    bool SetFaults(const Json::Value& faults);
    Json::Value Model();
    // Moves the device's event clock (subscription terms) on; returns the clock's new value.
    double AdvanceClock(double seconds);
    // The device posts one Notify with `messages` (each {"topic", "source", "data", "time"}) from
    // its own address to the consumer of its newest notification subscription, written in
    // `segments` writes; the simulator's answer ({"ok", "status", "answer"}).
    Json::Value Notify(const Json::Value& messages, int segments = 1);
    // The device forgets every subscription (as a reboot does) and refuses the next `refuse` new
    // ones.
    bool DropSubscriptions(int refuse = 0);
    // Every Digest nonce the device handed out so far becomes stale.
    bool ForgetNonces();
    // The device gets `channels` video sources and one profile for each channel listed (from 1).
    bool SetChannels(int channels, const std::vector<int>& with_profiles);
    // The ONVIF entries of the request log, oldest first.
    Json::Value Log();
    // How many requests of the operation `name` the log holds.
    size_t CountOf(const std::string& name);
    void ClearLog() { m_sim.ClearLog(); }

    // Open parameters for the device: its address, HTTP port and credentials.
    nvc_dev_param Param() const;
    nvc_dev_param HttpsParam() const;

private:
    DeviceSimulator m_sim;
    int m_httpPort = 0;
    int m_httpsPort = 0;
    std::string m_certPath;
};

// Waits until `done(sim.Model())` holds; false after kWaitLimit, so that a hang shows as a
// failure.
template <typename Done>
bool WaitModel(OnvifSim& sim, Done done)
{
    return WaitUntil([&] { return done(sim.Model()); }, kWaitLimit, std::chrono::milliseconds(10));
}

// The operation names of log entries, in order.
std::string Operations(const Json::Value& log);

}  // namespace kq_test
