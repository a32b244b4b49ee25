/*
 * Starts a Python simulated device as a child process, learns its port from the first line it
 * prints, and stops it on destruction. SimScript finds the scripts under KQ_SOURCE_DIR, or else
 * the working directory.
 */
#include "SdkTestSupport.h"

#include <cstdlib>

namespace sdk_test {

std::string SimScript(const std::string& name)
{
    const char* source = std::getenv("KQ_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/sim/" + name;
}

SimProcess::SimProcess(const std::string& script, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"/usr/bin/python3", script};
    argv.insert(argv.end(), args.begin(), args.end());
    kq_test::ChildOptions options;
    options.stdoutPipe = true;
    std::string line;
    // The port stays 0 if the child fails to start, prints no full line within kWait, or prints a
    // first line without the PORT prefix.
    if (!m_process.Start(argv, options) ||
        m_process.ReadLine(line, int(std::chrono::milliseconds(kWait).count())) !=
            kq_test::ChildProcess::Line::complete) {
        return;
    }
    if (line.rfind("PORT ", 0) == 0) {
        m_port = std::atoi(line.c_str() + 5);
    }
}

SimProcess::~SimProcess()
{
    // Stopping is also bounded by kWait.
    m_process.Stop(int(std::chrono::milliseconds(kWait).count()));
}

}  // namespace sdk_test
