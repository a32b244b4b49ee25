#pragma once

// A transport for tests and fuzz targets: answers a handle's SOAP exchanges from a script
// instead of the network. Not part of KQOnvifs.
//
// The n-th connection the client opens reads the n-th answer of the script (the bytes a device
// sends: status line, head, body), then the end of the connection; a connection beyond the last
// answer is refused. What the client sends is kept per connection.
//
// Script text: the answers one after the other, each after the first introduced by a line that
// reads "~~~ next answer ~~~". Lines starting with "#" before the first answer are a comment.
// An answer without Content-Length ends where the connection ends.
//
// An answer may be held (Hold): its connection sends a part of it and then nothing until the
// connection is shut down, as a device that stops answering; the receive waiting there then
// reads the end of the connection.
//
// Transfers read the answers of the same script in the same order, over loopback TCP: a thread of
// the transport, started with the first transfer, accepts each connection, writes it the next
// answer and ends its sending side (a connection beyond the script is closed at once).

#include "onvif/onvif_client/nvc_transport.h"
#include "onvif/onvif_client/nvc_types.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nvc {

class ScriptedTransport final : public SoapTransport,
                                public std::enable_shared_from_this<ScriptedTransport>
{
public:
    struct Exchange
    {
        std::string host;
        int port = 0;
        std::string request;  // everything the client sent on the connection
    };

    explicit ScriptedTransport(std::vector<std::string> answers);

    ~ScriptedTransport() override;

    std::unique_ptr<SoapConnection> Connect(const char* host, int port) override;
    unsigned short StreamPort() override;

    // Plays `answers` from the first, as a transport made for them would; the exchanges and
    // holds so far are forgotten. Only between operations: no connection of the earlier script
    // may be open.
    void Restart(std::vector<std::string> answers);

    // The connection that reads answer `index` (from 0) sends its first `after` bytes, then
    // waits until it is shut down.
    void Hold(size_t index, size_t after = 0);
    // Waits (a minute at most) until `count` receives wait in held answers; false when they do
    // not.
    bool AwaitHeld(size_t count) const;
    // Receives waiting in held answers now, and those a shutdown has ended so far.
    size_t Held() const;
    size_t EndedByShutdown() const;

    // The connections opened so far, in order (with what the client sent on each until now).
    std::vector<Exchange> Exchanges() const;
    // Answers no connection has read yet.
    size_t AnswersLeft() const;

private:
    class Connection;

    // Reads what the client sent on the transfer connections into their exchanges.
    void CollectStreams() const;
    void Serve();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_answers;
    mutable std::vector<Exchange> m_exchanges;
    std::map<size_t, size_t> m_holds;  // answer index -> bytes sent before the hold
    size_t m_held = 0;
    size_t m_endedByShutdown = 0;
    // Our ends of the transfer connections: (exchange, descriptor).
    std::vector<std::pair<size_t, int>> m_streams;
    int m_listener = -1;
    unsigned short m_streamPort = 0;
    std::thread m_server;
};

// The answers of a script text (see above).
std::vector<std::string> SplitAnswerScript(const char* data, size_t size);
// The answers of a script file, or false when it cannot be read.
bool ReadAnswerScript(const std::string& path, std::vector<std::string>* answers);

// Routes every SOAP context made for the handle from now on through a scripted transport that
// plays `answers`; returns it for the test to read the exchanges.
std::shared_ptr<ScriptedTransport> UseScript(nvc_dev_handle& dev, std::vector<std::string> answers);

}  // namespace nvc
