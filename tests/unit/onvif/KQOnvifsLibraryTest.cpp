// The built library loads on its own (every symbol the gSOAP runtime calls back is there) and
// exports its flat interface, not its internals.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <dlfcn.h>

namespace {

std::string LibraryPath()
{
    const char* dir = std::getenv("KQ_PROGRAM_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/libKQOnvifs.so";
}

TEST(KQOnvifsLibrary, LoadsAndExportsOnlyItsInterface)
{
    void* library = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : {"KQOnvifInit", "KQOnvifRelease", "KQOnvifConnectionStart",
                             "KQOnvifSetParam", "namespaces", "soap_getelement"}) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
    for (const char* name : {"nvc_dev_open", "creat_soap", "_Z12nvc_dev_openPK13nvc_dev_paramPi",
                             "_Z10creat_soapP14nvc_dev_handlei", "http_da_save"}) {
        EXPECT_EQ(dlsym(library, name), nullptr) << name;
    }
    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
