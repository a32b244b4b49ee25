// The built library: loading it makes the frame allocator and starts the live loop, its release
// export ends it, and unloading leaves no thread of the library behind.

#include "BufferTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include <dlfcn.h>

namespace {

TEST(BufferLibrary, ReleaseEndsTheLiveLoopAndUnloadEndsTheRest)
{
    const char* dir = std::getenv("KQ_PROGRAM_DIR");
    const std::string path = std::string(dir != nullptr ? dir : ".") + "/libKQOnvifs.so";
    const int before = buffer_test::thread_count();
    testing::internal::CaptureStdout();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const std::string loading = testing::internal::GetCapturedStdout();
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_TRUE(std::regex_match(
        loading,
        std::regex(
            R"(\[NEW BUFFER\]F:kq_buffer::allocator::allocator, L:\d+ welcome to use new buffer library !!!\n)")))
        << loading;
    const int loaded = buffer_test::thread_count();
    EXPECT_EQ(loaded, before + 2) << "the load-time context and the live loop";
    auto init = reinterpret_cast<int (*)()>(dlsym(library, "KQOnvifInit"));
    auto release = reinterpret_cast<void (*)()>(dlsym(library, "KQOnvifRelease"));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(release, nullptr);
    testing::internal::CaptureStdout();
    init();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[kq_buffer::allocator::init]<"), std::string::npos) << out;
    EXPECT_NE(out.find(",  size = 33554432\n"), std::string::npos) << out;
    release();
    EXPECT_EQ(buffer_test::thread_count(), loaded - 1) << "the live loop ended";
    release();  // a second release changes nothing
    EXPECT_EQ(dlclose(library), 0);
    EXPECT_EQ(buffer_test::thread_count(), before);
}

}  // namespace
