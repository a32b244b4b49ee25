#pragma once

// The TLS client policy of KqTlsPolicy.h for libcurl's transfers.

namespace kq_platform {

// Has a libcurl easy handle apply ApplyTlsClientPolicy to the context of each TLS connection
// it makes. False when this libcurl cannot hand out its OpenSSL context; the handle must not
// be used for HTTPS then.
bool UseTlsClientPolicy(void* curl);

}  // namespace kq_platform
