/*
 * Fills the network SDK's save-password record and its password block, and wipes the block when
 * the request is destroyed.
 */
#include "access/SavePasswordRecord.h"

#include <QByteArray>

#include <openssl/crypto.h>

#include <cstring>

SavePasswordRequest::SavePasswordRequest() = default;

SavePasswordRequest::~SavePasswordRequest()
{
    OPENSSL_cleanse(&m_block, sizeof m_block);
}

bool BuildSavePasswordRequest(const std::string& address, int port, void* user,
                              KQNetStatusCallback onStatus, const QString& password,
                              SavePasswordRequest& request)
{
    QByteArray utf8 = password.toUtf8();
    const bool fits = std::size_t(utf8.size()) <= kSavePasswordMaxBytes;
    if (fits) {
        request.m_address = address;
        // The block is zeroed before the copy, so every byte after the password is zero: 255 UTF-8
        // bytes fit, and 256 are refused with nothing filled.
        std::memset(&request.m_block, 0, sizeof request.m_block);
        request.m_block.nLength = int32_t(sizeof request.m_block);
        std::memcpy(request.m_block.szPassword, utf8.constData(), std::size_t(utf8.size()));
        std::memset(&request.m_record, 0, sizeof request.m_record);
        // The record points into the request's own address string and block, so the request must
        // outlive every use of Record().
        request.m_record.pszAddress = request.m_address.c_str();
        request.m_record.nPort = port;
        request.m_record.pUser = user;
        request.m_record.pfnStatus = onStatus;
        request.m_record.pPasswordBlock = &request.m_block;
        request.m_record.nBlockLength = int32_t(sizeof request.m_block);
    }
    // The UTF-8 copy is wiped whether or not the password fit.
    if (!utf8.isEmpty()) {
        OPENSSL_cleanse(utf8.data(), std::size_t(utf8.size()));
    }
    return fits;
}
