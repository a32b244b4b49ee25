// The certificate check of the handle's TLS connections. Cameras present self-signed
// certificates, so the check reports (a pin mismatch, an expired certificate, a failed chain) and
// lets the handshake continue; the host decides what to do with the reports.

#include "onvif/onvif_client/nvc_api.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace {

// Deleter for the memory BIO, so the BIO is freed on every return path of nvc_public_key_digest.
struct BioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// An empty std::function means the host asked for no code reports, so the call is skipped.
void ReportCode(const hl::app_verify_arg& arg, int code)
{
    if (arg.code_report) {
        arg.code_report(code);
    }
}

void ReportDigest(const hl::app_verify_arg& arg, const std::string& digest)
{
    if (arg.digest_report) {
        arg.digest_report(digest);
    }
}

}  // namespace

// Hashes the key's printed text from EVP_PKEY_print_public, not its DER form, into raw SHA-256
// bytes (32 of them). Any failure returns an empty string, and the callback then reports nothing.
std::string nvc_public_key_digest(X509* cert)
{
    if (cert == nullptr) {
        return {};
    }
    EVP_PKEY* key = X509_get0_pubkey(cert);
    if (key == nullptr) {
        return {};
    }
    std::unique_ptr<BIO, BioFree> text(BIO_new(BIO_s_mem()));
    if (!text || EVP_PKEY_print_public(text.get(), key, 0, nullptr) <= 0) {
        return {};
    }
    char* data = nullptr;
    // The mem BIO's text is not zero-terminated, so its returned length bounds the digest input.
    const long size = BIO_get_mem_data(text.get(), &data);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (size < 0 ||
        EVP_Digest(data, size_t(size), digest, &digestSize, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(digest), digestSize);
}

// Returns 1 on every path, so the handshake always goes on and only the reports differ.
int nvc_tls_verify_callback(X509_STORE_CTX* ctx, void* arg)
{
    if (ctx == nullptr || arg == nullptr) {
        return 1;
    }
    const auto& verify = *static_cast<const hl::app_verify_arg*>(arg);
    X509* cert = X509_STORE_CTX_get0_cert(ctx);
    if (cert == nullptr || X509_get0_pubkey(cert) == nullptr) {
        return 1;
    }
    const std::string digest = nvc_public_key_digest(cert);
    if (digest.empty()) {
        return 1;
    }

    // With a pin, a matching key is checked only for its validity period and no chain is built. A
    // mismatch reports the actual digest so the host can learn it.
    if (!verify.expected_digest.empty()) {
        if (digest == verify.expected_digest) {
            // X509_cmp_current_time gives 0 for a malformed field, a positive value when the time
            // is after now, and a negative one when it is before now.
            const int notBefore = X509_cmp_current_time(X509_get0_notBefore(cert));
            if (notBefore == 0) {
                ReportCode(verify, X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD);
            } else if (notBefore > 0) {
                ReportCode(verify, X509_V_ERR_CERT_NOT_YET_VALID);
            }
            const int notAfter = X509_cmp_current_time(X509_get0_notAfter(cert));
            if (notAfter == 0) {
                ReportCode(verify, X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD);
            } else if (notAfter < 0) {
                ReportCode(verify, X509_V_ERR_CERT_HAS_EXPIRED);
            }
        } else {
            ReportCode(verify, X509_V_ERR_APPLICATION_VERIFICATION);
            ReportDigest(verify, digest);
        }
        return 1;
    }

    // No pin: OpenSSL's own chain check (with the address expectation of the context).
    const int verified = X509_verify_cert(ctx);
    // On failure, the code the store context recorded is reported.
    ReportCode(verify, verified == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx));
    ReportDigest(verify, digest);
    return 1;
}
