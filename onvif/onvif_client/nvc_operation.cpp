#include "onvif/onvif_client/nvc_operation.h"

#include <cstring>

#include "onvif/onvif_client/nvc_api.h"

namespace nvc {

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
    m_session.emplace(m_dev, table);
    return bool(*m_session);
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
    if (std::strlen(address) < 2) {
        PrintInvalidParameter(m_site.operation, m_site.line);
        return false;
    }
    if (nvc_make_service_url(address, m_url, m_dev) != 0) {
        PrintInvalidParameter(m_site.operation, m_site.line);
        return false;
    }
    return true;
}

}  // namespace nvc
