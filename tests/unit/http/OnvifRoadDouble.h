#pragma once

// Stands in for the ONVIF library's connection start and stop in the login road tests: the
// program's calls bind to these definitions at link time.

#include <string>

namespace onvif_double {

struct Record
{
    int starts = 0;
    int stops = 0;
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
    void* userData = nullptr;
    bool hadStatusCallback = false;
    bool hadAlarmCallback = false;
    // Answer status code during the start call itself (0: no answer), as a library whose own
    // thread is quicker than the caller would.
    int answerDuringStart = 0;
    bool failStart = false;
};

Record& State();
void Reset();

}  // namespace onvif_double
