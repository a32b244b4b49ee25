#pragma once

// The device simulator (tests/sim/simdevices.py) as a child process of a test, with its control
// channel. Start it inside the test's network namespace: its devices listen on their own
// addresses (127.0.0.x works on the namespace's loopback).
//
//   kq_test::DeviceSimulator sim;
//   ASSERT_TRUE(sim.Start(config)) << sim.Error();
//   Json::Value log = sim.Log();
//
// Plain C++ (no Qt), so that sanitizer builds see every thread it touches.

#include "tests/support/ChildProcess.h"

#include <json/value.h>

#include <string>

namespace kq_test {

class DeviceSimulator
{
public:
    DeviceSimulator();
    ~DeviceSimulator();

    DeviceSimulator(const DeviceSimulator&) = delete;
    DeviceSimulator& operator=(const DeviceSimulator&) = delete;

    // Writes the configuration into a temporary folder, starts the simulator and waits until it
    // reports that it is ready (at most 30 s). False with Error() set on failure. The simulator
    // is killed when the thread that started it ends, so start it from the test's main thread.
    bool Start(const Json::Value& config);
    // The simulator shared by the whole test program: started with `config` on first use (later
    // calls get the same one and leave their configuration unread), stopped when the program
    // exits. A failed start is reported on stderr and tried again on the next call; check
    // IsRunning() or Error().
    static DeviceSimulator& Shared(const Json::Value& config);
    // Takes the devices back to how they started, so that a test sharing the simulator counts
    // only what it did itself: no fault switches, every device answering, an empty log, and
    // each device's state as configured (records such as uploads, logins and reboots, sessions,
    // replaced replies, changed passwords and settings; see the simulator's "reset" command).
    // False when the simulator did not answer.
    bool Reset();
    // Asks the simulator to quit and waits for it; kills it when it does not end in time.
    void Stop();
    bool IsRunning() const { return m_process.Pid() > 0; }
    const std::string& Error() const { return m_error; }
    // Temporary folder of this run (configuration, control socket, certificate).
    const std::string& WorkDir() const { return m_workDir; }

    // One control command; the answer, or {"ok": false, "error": ...} when the channel failed.
    Json::Value Call(const Json::Value& command);
    // A command without arguments: {"cmd": name}.
    Json::Value Command(const std::string& name);

    Json::Value Log();
    void ClearLog();
    // The log entries of one protocol ("http", "discovery").
    Json::Value LogOf(const std::string& protocol);
    bool SetFaults(const std::string& device, const Json::Value& faults);
    bool ClearFaults(const std::string& device);
    // Replaces the HTTP reply of one path on a device ("*": every device); a null reply
    // restores the built-in one.
    bool SetReply(const std::string& device, const std::string& path, const Json::Value& reply);

private:
    bool Connect();

    ChildProcess m_process;
    int m_control = -1;
    std::string m_pending;
    std::string m_workDir;
    std::string m_error;
};

// The source tree (KQ_SOURCE_DIR), read without Qt.
std::string SourceDirectory();

// A configuration of one device, "cam" at 127.0.0.1, that speaks RTSP only (the scripted front
// end); callers add their own RTSP settings.
inline Json::Value RtspCameraConfig()
{
    Json::Value config;
    config["protocols"].append("rtsp");
    Json::Value device;
    device["id"] = "cam";
    device["address"] = "127.0.0.1";
    config["devices"].append(device);
    return config;
}

// The RTSP port of RtspCameraConfig's "cam" in a started simulator; 0 when it has none.
inline int RtspCameraPort(DeviceSimulator& sim)
{
    Json::Value command;
    command["cmd"] = "rtsp_ports";
    return sim.Call(command)["ports"]["cam"].asInt();
}

}  // namespace kq_test
