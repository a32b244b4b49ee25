#pragma once

// The versions of the third-party modules the library is built with, registered by its static
// initialisers. A name keeps the version it was first registered with.

#include <string>

namespace kq_onvifs {

// False, with a line on the standard output, when the name is already registered.
bool register_module_version(const std::string& name, const std::string& version);
// The registered version, or an empty text.
std::string module_version(const std::string& name);

}  // namespace kq_onvifs
