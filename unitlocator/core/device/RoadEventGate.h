#pragma once

// Holds back the events that a road's callbacks post while the road's start call is still
// running. An SDK may answer on its own thread before the start call has returned the handle:
// the device would then handle the login result (and maybe log out) before the handle and the
// connection flag are stored, leaving a connection nobody closes. Held events are posted, in
// order, once the start has stored its result.

#include <mutex>
#include <vector>

struct RoadEventGate
{
    struct Held
    {
        int code;
        unsigned operation;    // the operation whose road posted it
        bool clearConnection;  // the connection flag is cleared after posting it
    };

    std::mutex lock;
    bool starting = false;
    std::vector<Held> held;
};
