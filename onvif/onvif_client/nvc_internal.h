#pragma once

// Pieces every operation of the ONVIF client shares: the SOAP context of one operation, the
// authentication ladder, bounded text copies and the log lines. Internal to the client.

#include "onvif/onvif_client/nvc_types.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

struct soap;

// Codes the certificate check reports besides OpenSSL's own.
constexpr int nvc_code_downgrade = 666;

namespace nvc {

// How an operation uses the handle: reading it, or rewriting its tables.
enum class Access { Read, Write };

// Holds the handle's lock for one operation: shared for readers, exclusive for writers. An
// operation that another operation on the same thread runs (the PTZ dispatcher's steps, the
// device-time query inside the authentication ladder) is already covered and takes nothing.
class HandleLock
{
public:
    HandleLock(nvc_dev_handle* dev, Access access);
    ~HandleLock();
    HandleLock(const HandleLock&) = delete;
    HandleLock& operator=(const HandleLock&) = delete;

private:
    nvc_dev_handle* m_dev = nullptr;
    bool m_exclusive = false;
};

// The SOAP context of one operation, released (objects, temporaries, context) when it ends.
class SoapSession
{
public:
    SoapSession(nvc_dev_handle* dev, int table);
    ~SoapSession();
    SoapSession(const SoapSession&) = delete;
    SoapSession& operator=(const SoapSession&) = delete;

    explicit operator bool() const { return m_soap != nullptr; }
    struct soap* get() const { return m_soap; }
    operator struct soap *() const { return m_soap; }

private:
    struct soap* m_soap;
};

// Runs `call` (which returns the engine's error) through the authentication ladder: HTTP digest
// after a 401, then a WS-Security UsernameToken after a second 401 or a NotAuthorized fault.
// Returns the engine's error of the last attempt.
int CallWithLadder(struct soap* soap, nvc_dev_handle* dev, const std::function<int()>& call);

// The fault's reason and detail of the context's last call as log lines take them: bounded, with
// control bytes escaped (log_text.h); empty when there is no fault. For an HTTP error the detail
// is the body of the answer.
std::string FaultReason(struct soap* soap);
std::string FaultDetail(struct soap* soap);

// Prints the failed call's log line and returns its result code: 401 when the device says the
// caller is not authorised, otherwise the engine's error.
int ReportFailure(struct soap* soap, const char* operation, int line);

// The raw text (head and body, cut at 64 KiB) of the last HTTP response the context received.
std::string LastResponse(struct soap* soap);

// "no such device" and "invalid parameter" log lines. `spaced` picks the variant with a space
// after the comma.
void PrintNoDevice(const char* operation, int number, const void* dev, bool spaced = true);
void PrintInvalidParameter(const char* operation, int number);

// The device clock for a WS-Security creation time: like NVC_Get_SystemDateAndTime, and tells
// whether the device really answered with its UTC date and time.
int QueryDeviceTime(nvc_dev_handle* dev, kq_onvifs::date_time_info* out, bool* answered);

// Notes the host and port of `url` among the peers that offered a Digest challenge, so that no
// transfer of the process offers them Basic afterwards (nvc_curl.cpp).
void NoteDigestChallenge(const char* url);
// Forgets every peer noted so far. Tests and fuzz targets only: a simulated device of a later
// case may get the port of one that offered Digest, and a fuzz input must not depend on the
// inputs run before it.
void ForgetDigestChallenges();

// The downgrade report of an HTTPS handle whose address became plain http.
void ReportDowngrade(const nvc_dev_handle* dev, const char* address);

// Bounded copies: never more than the destination minus its terminator.
inline void CopyText(char* dst, size_t size, const char* src, size_t length)
{
    if (size == 0) {
        return;
    }
    if (length > size - 1) {
        length = size - 1;
    }
    std::memcpy(dst, src, length);
    dst[length] = '\0';
}

template <size_t N>
void CopyText(char (&dst)[N], const std::string& src)
{
    CopyText(dst, N, src.data(), src.size());
}

template <size_t N>
void CopyText(char (&dst)[N], const char* src)
{
    if (src == nullptr) {
        dst[0] = '\0';
        return;
    }
    CopyText(dst, N, src, std::strlen(src));
}

// The text of a fixed-size field: up to its terminator, never past its end.
inline std::string FieldText(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

// Same, but a null source leaves the destination as it was.
template <size_t N>
void CopyIfGiven(char (&dst)[N], const std::string* src)
{
    if (src != nullptr) {
        CopyText(dst, *src);
    }
}

}  // namespace nvc
