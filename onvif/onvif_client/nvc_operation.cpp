/*
 * Implements the handle lock and the checking and addressing steps of Operation. A thread-local
 * list of the handles this thread holds lets an operation nested inside another on the same handle
 * take no lock at all. Each step logs its failure before returning false, so an operation stops at
 * its first failed check.
 */
#include "onvif/onvif_client/nvc_operation.h"

#include "onvif/onvif_client/nvc_api.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace nvc {

namespace {

// The handles whose lock this thread holds, innermost last.
thread_local std::vector<const nvc_dev_handle*> t_held;

}  // namespace

HandleLock::HandleLock(nvc_dev_handle* dev, Access access)
{
    // A handle already held on this thread is skipped and m_dev stays null, so the destructor
    // releases nothing; locking it again would deadlock on an exclusive lock.
    if (dev == nullptr || std::find(t_held.begin(), t_held.end(), dev) != t_held.end()) {
        return;
    }
    m_dev = dev;
    // Only Access::Write takes the mutex exclusively; readers share it.
    m_exclusive = access == Access::Write;
    if (m_exclusive) {
        dev->lock.mutex.lock();
    } else {
        dev->lock.mutex.lock_shared();
    }
    t_held.push_back(dev);
}

HandleLock::~HandleLock()
{
    if (m_dev == nullptr) {
        return;
    }
    // Searches from the innermost end, and next(it).base() turns that reverse position into the
    // forward iterator of the same entry.
    const auto it = std::find(t_held.rbegin(), t_held.rend(), m_dev);
    if (it != t_held.rend()) {
        t_held.erase(std::next(it).base());
    }
    if (m_exclusive) {
        m_dev->lock.mutex.unlock();
    } else {
        m_dev->lock.mutex.unlock_shared();
    }
}

bool Operation::HasDeviceAnd(const void* argument, bool spaced)
{
    if (m_dev == nullptr || argument == nullptr) {
        PrintNoDevice(m_site.operation, m_site.line, m_dev, spaced);
        return false;
    }
    return true;
}

bool Operation::HasDeviceRecord()
{
    if (m_dev == nullptr || !m_dev->capa) {
        PrintNoDevice(m_site.operation, m_site.line, m_dev);
        return false;
    }
    return true;
}

bool Operation::HasProfiles()
{
    if (!m_dev->profile_tn) {
        PrintInvalidParameter(m_site.operation, m_site.line);
        return false;
    }
    return true;
}

bool Operation::Open(int table)
{
    // The context lives in m_session until the Operation ends; m_soap stays null when it could not
    // be made.
    m_session.emplace(m_dev, table);
    m_soap = m_session->get();
    return m_soap != nullptr;
}

void Operation::UseContext(struct soap* soap, const char* address)
{
    m_soap = soap;
    m_address = address;
}

bool Operation::UseDeviceService(bool reportDowngrade)
{
    nvc_device_service_url(m_dev, m_url);
    if (reportDowngrade) {
        ReportDowngrade(m_dev, m_url);
    }
    return true;
}

bool Operation::UseDeviceRecordService()
{
    if (!m_dev->capa) {
        PrintInvalidParameter(m_site.operation, m_site.line);
        return false;
    }
    return UseService(m_dev->capa->device.address);
}

bool Operation::UseService(const char* address)
{
    // An address under two characters is refused before any rebuilding; a null address must not
    // reach here.
    if (std::strlen(address) < 2) {
        PrintInvalidParameter(m_site.operation, m_site.line);
        return false;
    }
    if (!Target(address)) {
        PrintInvalidParameter(m_site.operation, m_site.line);
        return false;
    }
    return true;
}

bool Operation::Target(const char* address)
{
    // A zero result means m_url now holds the rebuilt address.
    return nvc_make_service_url(address, m_url, m_dev) == 0;
}

}  // namespace nvc
