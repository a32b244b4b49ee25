/*
 * Runs the Python simulator as a ChildProcess, with its configuration written into a temporary
 * folder owned by this object. It waits for a READY line on the simulator's stdout, then talks to
 * it over a Unix stream socket in that folder, one compact JSON object per line each way. Call is
 * the single request and answer path; the named helpers build commands on it and read "ok" or
 * other fields. Stop asks the simulator to quit over the channel before any signal. The folder is
 * reused across restarts and removed only in the destructor.
 */
#include "tests/support/DeviceSimulator.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kq_test {

namespace {

// In milliseconds: the wait for READY, the wait for one answer, and the grace after "quit".
constexpr int kStartTimeoutMs = 30000;
constexpr int kCallTimeoutMs = 30000;
constexpr int kQuitTimeoutMs = 5000;

std::string CompactJson(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    // No indentation puts the whole value on one line, which the channel needs because a line end
    // ends a message.
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

Json::Value Failure(const std::string& text)
{
    Json::Value answer;
    answer["ok"] = false;
    answer["error"] = text;
    return answer;
}

bool UsesHttp(const Json::Value& config)
{
    // A config without "protocols" iterates as empty and so counts as not HTTP.
    for (const Json::Value& protocol : config["protocols"]) {
        if (protocol.asString() == "http") {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string SourceDirectory()
{
    const char* dir = std::getenv("KQ_SOURCE_DIR");
    // An unset variable gives an empty string, which Start treats as failure.
    return dir != nullptr ? dir : "";
}

DeviceSimulator::DeviceSimulator() = default;

DeviceSimulator::~DeviceSimulator()
{
    // Stops the child before removing the folder that holds its configuration, socket and
    // certificates; removal errors are ignored.
    Stop();
    if (!m_workDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_workDir, ignored);
    }
}

bool DeviceSimulator::Start(const Json::Value& config)
{
    Stop();
    m_error.clear();
    const std::string source = SourceDirectory();
    if (source.empty()) {
        m_error = "KQ_SOURCE_DIR is not set";
        return false;
    }
    // The folder is made once per object, so later starts overwrite the same files.
    if (m_workDir.empty()) {
        char pattern[] = "/tmp/kqsim-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            m_error = "no temporary folder";
            return false;
        }
        m_workDir = pattern;
    }
    Json::Value withCerts = config;
    // Works on a copy, so the caller's config is unchanged; HTTP devices get a certificate folder
    // in the work folder unless the caller named one.
    if (UsesHttp(withCerts) && !withCerts["http"].isMember("cert_dir")) {
        withCerts["http"]["cert_dir"] = m_workDir + "/tls";
    }
    const std::string configPath = m_workDir + "/sim.json";
    const std::string controlPath = m_workDir + "/control.sock";
    {
        // The scope closes the file, and so flushes it, before the simulator is started to read
        // it.
        std::ofstream out(configPath);
        out << CompactJson(withCerts);
        if (!out) {
            m_error = "cannot write the configuration";
            return false;
        }
    }

    ChildOptions options;
    options.stdoutPipe = true;
    if (!m_process.Start({"/usr/bin/python3", source + "/tests/sim/simdevices.py", "--config",
                          configPath, "--control", controlPath},
                         options)) {
        m_error = "cannot start python3: " + m_process.Error();
        return false;
    }
    std::string said;
    const ChildProcess::Line line = m_process.ReadLine(said, kStartTimeoutMs);
    if (line != ChildProcess::Line::complete) {
        m_error = line == ChildProcess::Line::timedOut ? "the simulator did not get ready"
                                                       : "the simulator ended at start: " + said;
        Stop();
        return false;
    }
    // rfind at position 0 checks only for a "READY" prefix, so text after it is allowed.
    if (said.rfind("READY", 0) != 0) {
        m_error = "the simulator said: " + said;
        Stop();
        return false;
    }
    // On any failure in Connect, the Stop call here also closes m_control.
    if (!Connect()) {
        Stop();
        return false;
    }
    return true;
}

bool DeviceSimulator::Connect()
{
    const std::string path = m_workDir + "/control.sock";
    m_control = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminator must fit in sun_path.
    if (m_control < 0 || path.size() >= sizeof address.sun_path) {
        m_error = "no control socket";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(m_control, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        m_error = std::string("cannot reach the control socket: ") + std::strerror(errno);
        return false;
    }
    return true;
}

Json::Value DeviceSimulator::Call(const Json::Value& command)
{
    if (m_control < 0) {
        return Failure("not running");
    }
    const std::string line = CompactJson(command) + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
        // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
        // test; the loop covers partial sends.
        const ssize_t n = send(m_control, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return Failure("control channel closed");
        }
        sent += std::size_t(n);
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kCallTimeoutMs);
    std::size_t end;
    // One deadline covers the whole answer. Bytes after the first line end stay in m_pending for
    // the next Call.
    while ((end = m_pending.find('\n')) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd fd{m_control, POLLIN, 0};
        // A timeout and a poll error both count as no answer.
        if (left <= 0 || poll(&fd, 1, int(left)) <= 0) {
            return Failure("no answer from the simulator");
        }
        char buffer[65536];
        const ssize_t n = recv(m_control, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return Failure("control channel closed");
        }
        m_pending.append(buffer, std::size_t(n));
    }
    const std::string answerText = m_pending.substr(0, end);
    // The line is removed even when it will not parse, so the next Call does not see it again.
    m_pending.erase(0, end + 1);
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value answer;
    std::string errors;
    if (!reader->parse(answerText.data(), answerText.data() + answerText.size(), &answer,
                       &errors)) {
        return Failure("unreadable answer");
    }
    return answer;
}

Json::Value DeviceSimulator::Command(const std::string& name)
{
    Json::Value command;
    command["cmd"] = name;
    return Call(command);
}

Json::Value DeviceSimulator::Log()
{
    // A failed call has no "log" field and gives null, which LogOf iterates as empty.
    return Command("log")["log"];
}

void DeviceSimulator::ClearLog()
{
    Command("clear_log");
}

Json::Value DeviceSimulator::LogOf(const std::string& protocol)
{
    Json::Value entries(Json::arrayValue);
    for (const Json::Value& entry : Log()) {
        if (entry["protocol"].asString() == protocol) {
            entries.append(entry);
        }
    }
    return entries;
}

bool DeviceSimulator::SetFaults(const std::string& device, const Json::Value& faults)
{
    Json::Value command;
    command["cmd"] = "set_faults";
    command["device"] = device;
    command["faults"] = faults;
    // A failed call carries "ok": false, so every channel failure reads as false.
    return Call(command)["ok"].asBool();
}

bool DeviceSimulator::ClearFaults(const std::string& device)
{
    Json::Value command;
    command["cmd"] = "clear_faults";
    command["device"] = device;
    return Call(command)["ok"].asBool();
}

DeviceSimulator& DeviceSimulator::Shared(const Json::Value& config)
{
    // Built on first call and destroyed at program exit, when the destructor stops the child and
    // removes its folder.
    static DeviceSimulator simulator;
    if (!simulator.IsRunning() && !simulator.Start(config)) {
        std::fprintf(stderr, "device simulator: %s\n", simulator.Error().c_str());
    }
    return simulator;
}

bool DeviceSimulator::Reset()
{
    return Command("reset")["ok"].asBool();
}

bool DeviceSimulator::SetReply(const std::string& device, const std::string& path,
                               const Json::Value& reply)
{
    Json::Value command;
    command["cmd"] = "http_set_reply";
    command["device"] = device;
    command["path"] = path;
    command["reply"] = reply;
    return Call(command)["ok"].asBool();
}

void DeviceSimulator::Stop()
{
    if (IsRunning()) {
        // Asked to quit over its channel, it closes its devices' sockets itself.
        const bool asked = m_control >= 0 && Command("quit")["ok"].asBool();
        m_process.Stop(kQuitTimeoutMs, !asked);
    }
    if (m_control >= 0) {
        close(m_control);
        m_control = -1;
    }
    // Drops unread bytes from the old channel, so a new connection starts with no stale partial
    // answer.
    m_pending.clear();
}

}  // namespace kq_test
