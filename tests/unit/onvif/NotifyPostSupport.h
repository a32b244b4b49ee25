#pragma once

// What a device posts to the notification listener, for the tests of the listener's request
// reading and of its connections.

#include <string>

namespace kq_notify_test {

// A POST to the listener's path with `length_line` as its length header (or whatever a test puts
// in its place).
inline std::string Post(const std::string& body, const std::string& length_line)
{
    return "POST /onvif_notify_server HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml\r\n" +
           length_line + "\r\n\r\n" + body;
}

inline std::string Post(const std::string& body)
{
    return Post(body, "Content-Length: " + std::to_string(body.size()));
}

// One notification message of `topic` with a State item.
inline std::string NotificationMessage(const std::string& topic, const std::string& state,
                                       const std::string& utc_time = "2024-01-02T03:04:05Z")
{
    return "<wsnt:NotificationMessage><wsnt:Topic Dialect=\"http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet\">" +
           topic + "</wsnt:Topic><wsnt:Message><tt:Message UtcTime=\"" + utc_time +
           "\"><tt:Data><tt:SimpleItem Name=\"State\" Value=\"" + state +
           "\"/></tt:Data></tt:Message></wsnt:Message></wsnt:NotificationMessage>";
}

}  // namespace kq_notify_test
