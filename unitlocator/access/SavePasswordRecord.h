#pragma once

// The record and password block of the network SDK's save-password operation, which gives a
// device that has never been set up its first password.

#include "sdk/kqnet/KQNet.h"

#include <QString>

#include <string>

// The record with everything it points to. Neither copied nor moved: the record points into the
// object. The password block is wiped when the object goes.
class SavePasswordRequest
{
public:
    SavePasswordRequest();
    ~SavePasswordRequest();
    SavePasswordRequest(const SavePasswordRequest&) = delete;
    SavePasswordRequest& operator=(const SavePasswordRequest&) = delete;

    const KQNetSavePasswordRecord* Record() const { return &m_record; }
    const KQNetPasswordBlock& PasswordBlock() const { return m_block; }

private:
    friend bool BuildSavePasswordRequest(const std::string&, int, void*, KQNetStatusCallback,
                                         const QString&, SavePasswordRequest&);
    std::string m_address;
    KQNetSavePasswordRecord m_record{};
    KQNetPasswordBlock m_block{};
};

// The password block holds at most this many bytes of UTF-8 (and a terminating zero).
constexpr std::size_t kSavePasswordMaxBytes = 255;

// Fills the request for the device at `address` and `port` with the user value, the status
// callback and the password as UTF-8. False, and nothing filled, when the password does not fit
// the block whole: it is never cut.
bool BuildSavePasswordRequest(const std::string& address, int port, void* user,
                              KQNetStatusCallback onStatus, const QString& password,
                              SavePasswordRequest& request);
