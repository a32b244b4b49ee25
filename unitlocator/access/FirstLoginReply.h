#pragma once

// The reply of a device's first-login query ("/new-cgi-bin/mediaport.cgi"): a plain text in
// which "FirstLoginFlag", one separator character and a digit say whether the device still waits
// for its first password.

#include <cstddef>

// The flag's value: the digit one separator after the first "FirstLoginFlag" (case-sensitive)
// of the body. A body without the key, one that ends before the value, or a value that is not a
// decimal digit reads as 0 (the device is set up). The body needs no terminator.
int ReadFirstLoginFlag(const char* body, std::size_t size);
