#pragma once

// Ends the library's runtime, with its pool and loop threads, once a test program's tests have run,
// as the library's release does before a program exits: a connection still being destroyed on a
// pool thread, with its TLS context, must not meet OpenSSL's own clean-up at exit.

#include "onvif/runtime/runtime.h"

#include <gtest/gtest.h>

namespace kq_rtsp_test {

class PoolThreadsStop : public ::testing::Environment
{
public:
    void TearDown() override { kq_onvifs::runtime::stop(); }
};

}  // namespace kq_rtsp_test
