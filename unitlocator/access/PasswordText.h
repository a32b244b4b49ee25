#pragma once

// A password as it goes out: its Latin-1 bytes exactly as typed, and the most bytes a password
// block holds. Pages check what they will send with these before any request; the protection
// blocks (PasswordBlocks.h) apply the same rules.

#include <QString>

#include <cstddef>
#include <string>

// A password block holds at most this many password bytes; a longer password is refused.
constexpr std::size_t kMaxSealedPasswordBytes = 127;

// The Latin-1 bytes of a password; false (and no bytes) when a character is outside Latin-1 or
// is zero, so that the password cannot go out as typed.
bool PasswordBytes(const QString& password, std::string& bytes);
