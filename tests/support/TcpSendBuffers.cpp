/*
 * Sets tcp_wmem through its proc file for the object's lifetime. The constructor saves the current
 * line, writes the three sizes and records any failure in m_error; the destructor writes the saved
 * line back.
 */
#include "tests/support/TcpSendBuffers.h"

#include "tests/support/NetNamespace.h"

#include <fstream>

namespace kq_test {
namespace {

constexpr const char* kSetting = "/proc/sys/net/ipv4/tcp_wmem";

bool Write(const std::string& value)
{
    std::ofstream out(kSetting);
    out << value << '\n';
    out.close();
    // The stream's state after close tells whether the write and its flush went through.
    return bool(out);
}

}  // namespace

TcpSendBuffers::TcpSendBuffers(int least, int initial, int most)
{
    if (!InOwnNetNamespace()) {
        m_error = "TCP buffer sizes are set only in a network namespace of the test's own";
        return;
    }
    std::ifstream in(kSetting);
    std::getline(in, m_saved);
    if (m_saved.empty()) {
        m_error = "cannot read the TCP send buffer sizes";
        return;
    }
    const std::string sizes =
        std::to_string(least) + ' ' + std::to_string(initial) + ' ' + std::to_string(most);
    if (!Write(sizes)) {
        m_error = "cannot set the TCP send buffer sizes (needs root in the namespace)";
    }
}

TcpSendBuffers::~TcpSendBuffers()
{
    // When the namespace check or the read failed, m_saved is empty and nothing is written back.
    if (!m_saved.empty()) {
        Write(m_saved);
    }
}

}  // namespace kq_test
