// The firmware upgrade (operation 1) and its end. Both roads report only through upgrade
// events posted to the device; the pipeline turns them into statuses and, on a final code,
// calls FinishUpgrade and logs the device out.

#include "access/ApiClient.h"
#include "access/FirmwareUpgradeApi.h"
#include "access/PasswordBlocks.h"
#include "access/httpRequest.h"
#include "core/device/DeviceEndpoint.h"
#include "core/device/DeviceEvents.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DevicePipeline.h"
#include "core/device/DeviceResultCodes.h"
#include "core/device/DeviceRoad.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>

#include <cstring>
#include <mutex>
#include <utility>

namespace {

constexpr int kUpgradeFailed = 390;
constexpr int kNoFileName = 392;
constexpr int kTokenAnswered = 764;

// Every code of an upgrade carries the number of the operation that started it.
void PostUpgradeCode(DeviceInfo* device, int code)
{
    PostDeviceEvent(device, new QUpgradeEvent(UpgradeEventType, code, device->UpgradeOperation()));
}

std::string BaseUrl(const ApiEndpoint& endpoint)
{
    return std::string(endpoint.https ? "https://" : "http://") + endpoint.address + ":" +
           std::to_string(endpoint.port);
}

}  // namespace

httpRequest* DeviceInfo::UploadThread() const
{
    return qobject_cast<httpRequest*>(m_uploadThread);
}

void DeviceInfo::UpgradeFirmware()
{
    // Set by the pipeline as the upgrade's step begins.
    const unsigned operation = m_upgradeOperation.load();
    if (IsKQNetRoad()) {
        SetProgress(0);
        const QByteArray path = m_firmwarePath.toUtf8();
        KQNetDeviceInfo information;
        std::memset(&information, 0, sizeof information);
        const bool filled =
            KQNetGetDevInfo(m_hConnection, &information, int(sizeof information)) != 0;
        RemoteUpgradeRecord record{};
        record.pszPath = path.constData();
        record.pfnProgress = &DeviceInfo::OnUpgradeProgress;
        record.pUser = this;
        record.nMode = UpgradeModeOf(filled, information);
        record.nReserved = 0;
        m_hUpgrade = KQNetStartRemoteUpgrade(m_hConnection, &record);
        if (m_hUpgrade == nullptr) {
            // No upgrade was started, so no callback will ever end it.
            PostUpgradeCode(this, kUpgradeFailed);
        }
        return;
    }

    if (SdkDeviceHandle() == nullptr) {
        PostUpgradeCode(this, kUpgradeFailed);
        return;
    }
    SetProgress(0);
    const std::string pathBytes = FirmwarePathBytes(m_firmwarePath);
    const FirmwareHead file = ReadFirmwareHead(m_firmwarePath);
    if (file.size < 0) {
        qDebug() << "firmware file too large for an upload";
        PostUpgradeCode(this, kUpgradeFailed);
        return;
    }

    const ApiEndpoint endpoint = EndpointOf(*this);
    std::string upgradeToken;
    {
        ApiClient client(endpoint);
        ProtectionBlocks blocks;
        if (PrepareProtectionBlocks(client, KeyRequest::Salt, QString(), m_login.password,
                                    blocks) != ProtectionError::None) {
            PostUpgradeCode(this, kUpgradeFailed);
            return;
        }
        std::string fileName;
        if (!FirmwareFileName(pathBytes, fileName)) {
            PostUpgradeCode(this, kNoFileName);
            return;
        }
        if (!client.Post(
                kUpgradeTokenPath,
                MakeUpgradeTokenDocument(blocks.authentication, fileName, file.size, file.head))) {
            PostUpgradeCode(this, kUpgradeFailed);
            return;
        }
        PostUpgradeCode(this, kTokenAnswered);
        Json::Value reply;
        if (!client.ParseLastResponse(reply)) {
            PostUpgradeCode(this, kUpgradeFailed);
            return;
        }
        upgradeToken = ReadUpgradeToken(reply);
    }

    auto* upload = new httpRequest(this);
    // libcurl calls back far more often than the percentage moves: one event per new value,
    // so that many uploads at once do not flood the device's thread.
    upload->SetProgressCallback([this, operation, last = -1](int percent) mutable {
        if (percent == last) {
            return;
        }
        last = percent;
        auto* event = new QUpgradeEvent(UpgradeEventType, kUpgradeProgressCode, operation);
        event->SetValue(percent);
        PostDeviceEvent(this, event);
    });
    upload->SetSession(m_httpCookie, m_httpToken, endpoint.address, m_https, endpoint.port);
    // The file is opened by its name in the file system's encoding; the device only ever sees
    // the GB2312 name above.
    upload->SetTask(BaseUrl(endpoint) + kUpgradeUploadPath, upgradeToken,
                    QFile::encodeName(m_firmwarePath).toStdString(), file.size, kUploadRateFactor);
    if (!DevicePipeline::StartUpload(this, upload, operation)) {
        PostUpgradeCode(this, kUpgradeFailed);
    }
}

void DeviceInfo::FinishUpgrade()
{
    if (m_hUpgrade != nullptr) {
        KQNetStopRemoteUpgrade(&m_hUpgrade);
        m_hUpgrade = nullptr;
    }
    // Taken like a logout takes it: once, and only when the upgrade's own login made it (the
    // pipeline holds the road meanwhile, so the last road started is the upgrade's).
    kq_device_handle sdkDevice = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_roadHandlesLock);
        if (m_sdkDeviceOperation == m_roadOperation.load()) {
            std::swap(sdkDevice, m_hSdkDevice);
        }
    }
    if (sdkDevice != nullptr) {
        kq_device_logout(sdkDevice);
        kq_destroy_device(sdkDevice);
        ApiClient client(EndpointOf(*this));
        client.Post(kWebLogoutPath);
    }
    SetProgress(0);
}

void KQ_CALL DeviceInfo::OnUpgradeProgress(unsigned int code, intptr_t value, void* user)
{
    if (user != nullptr) {
        const SdkUpgradeReport report = ReadSdkUpgradeCallback(code, value);
        auto* device = static_cast<DeviceInfo*>(user);
        auto* event = new QUpgradeEvent(UpgradeEventType, report.code, device->UpgradeOperation());
        event->SetValue(report.value);
        event->SetExtra(report.extra);
        PostDeviceEvent(device, event);
    }
    qDebug() << "Update code is" << code;
}
