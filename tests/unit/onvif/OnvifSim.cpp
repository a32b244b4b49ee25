#include "tests/unit/onvif/OnvifSim.h"

#include <cstdio>

namespace kq_test {

bool OnvifSim::Start(const Json::Value& settings)
{
    Json::Value config;
    config["protocols"].append("onvif");
    Json::Value device;
    device["id"] = "cam";
    device["address"] = "127.0.0.1";
    config["devices"].append(device);
    // Caller settings win, and user and password are filled in only when absent. A test can start
    // the device with other credentials, but Param still sends kUser and kPassword.
    Json::Value own = settings;
    if (!own.isMember("user")) {
        own["user"] = kUser;
    }
    if (!own.isMember("password")) {
        own["password"] = kPassword;
    }
    config["onvif"]["devices"]["cam"] = own;
    if (!m_sim.Start(config)) {
        return false;
    }
    // HTTPS port and certificate path may be missing from the answer and then fall back to 0 and
    // an empty string. Only a positive HTTP port counts as a successful start.
    const Json::Value ports = m_sim.Command("onvif_ports");
    m_httpPort = ports["ports"]["cam"]["http"].asInt();
    m_httpsPort = ports["ports"]["cam"].get("https", 0).asInt();
    m_certPath = ports["certs"].get("cam", "").asString();
    return m_httpPort > 0;
}

bool OnvifSim::Set(const Json::Value& settings)
{
    Json::Value command;
    command["cmd"] = "onvif_set";
    command["device"] = "cam";
    command["settings"] = settings;
    return m_sim.Call(command)["ok"].asBool();
}

bool OnvifSim::SetFaults(const Json::Value& faults)
{
    Json::Value settings;
    settings["faults"] = faults;
    return Set(settings);
}

Json::Value OnvifSim::Model()
{
    Json::Value command;
    command["cmd"] = "onvif_model";
    command["device"] = "cam";
    return m_sim.Call(command)["model"];
}

double OnvifSim::AdvanceClock(double seconds)
{
    Json::Value command;
    command["cmd"] = "onvif_advance_clock";
    command["device"] = "cam";
    command["seconds"] = seconds;
    return m_sim.Call(command)["clock"]["cam"].asDouble();
}

Json::Value OnvifSim::Notify(const Json::Value& messages, int segments)
{
    Json::Value command;
    command["cmd"] = "onvif_notify";
    command["device"] = "cam";
    command["messages"] = messages;
    command["segments"] = segments;
    return m_sim.Call(command);
}

bool OnvifSim::DropSubscriptions(int refuse)
{
    Json::Value command;
    command["cmd"] = "onvif_drop_subscriptions";
    command["device"] = "cam";
    command["refuse"] = refuse;
    return m_sim.Call(command)["ok"].asBool();
}

bool OnvifSim::ForgetNonces()
{
    Json::Value command;
    command["cmd"] = "onvif_forget_nonces";
    command["device"] = "cam";
    return m_sim.Call(command)["ok"].asBool();
}

bool OnvifSim::SetChannels(int channels, const std::vector<int>& with_profiles)
{
    Json::Value command;
    command["cmd"] = "onvif_channels";
    command["device"] = "cam";
    command["channels"] = channels;
    // Starts as an empty array, so an empty with_profiles still sends a list instead of leaving
    // the member out.
    command["profiles"] = Json::Value(Json::arrayValue);
    for (const int channel : with_profiles) {
        command["profiles"].append(channel);
    }
    return m_sim.Call(command)["ok"].asBool();
}

Json::Value OnvifSim::Log()
{
    return m_sim.LogOf("onvif");
}

size_t OnvifSim::CountOf(const std::string& name)
{
    size_t count = 0;
    // The log is fetched anew on each call, so the count covers requests since the last ClearLog.
    // The op name must match exactly.
    for (const Json::Value& entry : Log()) {
        count += entry["op"].asString() == name ? 1 : 0;
    }
    return count;
}

nvc_dev_param OnvifSim::Param() const
{
    nvc_dev_param param;
    // snprintf bounds each text to the size of its field and terminates it.
    std::snprintf(param.host, sizeof(param.host), "127.0.0.1");
    param.http_port = uint16_t(m_httpPort);
    std::snprintf(param.user, sizeof(param.user), "%s", kUser);
    std::snprintf(param.password, sizeof(param.password), "%s", kPassword);
    param.timeout = 5;
    return param;
}

nvc_dev_param OnvifSim::HttpsParam() const
{
    nvc_dev_param param = Param();
    param.https = 1;
    // Stays 0 when the device answered with no HTTPS port.
    param.https_port = m_httpsPort;
    return param;
}

std::string Operations(const Json::Value& log)
{
    std::string names;
    for (const Json::Value& entry : log) {
        if (!names.empty()) {
            names += ",";
        }
        // A missing op shows as "?", so the joined text keeps one slot per entry. For example,
        // GetDNS followed by an entry without op gives "GetDNS,?".
        names += entry["op"].isNull() ? "?" : entry["op"].asString();
    }
    return names;
}

}  // namespace kq_test
