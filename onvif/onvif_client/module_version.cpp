/*
 * Keeps a process-wide map from module name to version behind a mutex. register_module_version
 * adds a name once and rejects any later registration with a printed line. module_version looks a
 * name up and answers an empty text when the name is absent. The registry is allocated on first
 * use and never freed.
 */
#include "onvif/onvif_client/module_version.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace kq_onvifs {
namespace {

struct registry
{
    std::mutex mutex;
    std::map<std::string, std::string> versions;
};

registry& modules()
{
    // Made on first use: static initialisers of other files register through it.
    static registry* instance = new registry;
    return *instance;
}

}  // namespace

bool register_module_version(const std::string& name, const std::string& version)
{
    registry& r = modules();
    std::lock_guard<std::mutex> lock(r.mutex);
    // On a duplicate, emplace leaves the stored version untouched, so the first registration
    // stays.
    if (!r.versions.emplace(name, version).second) {
        std::printf("module name %s, version %s, is conflict\n", name.c_str(), version.c_str());
        return false;
    }
    return true;
}

std::string module_version(const std::string& name)
{
    registry& r = modules();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.versions.find(name);
    return found != r.versions.end() ? found->second : std::string();
}

}  // namespace kq_onvifs
