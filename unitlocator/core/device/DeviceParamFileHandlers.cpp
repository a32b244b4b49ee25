// Parameter export (operation 5, on the GUI thread right after the login) and import
// (operation 6, on a worker). On the network SDK road the SDK moves an opaque block; on the HTTP
// road the configuration is the text "param" of two requests behind the authentication block.
// Files are opened by their path as the user chose it.

#include "access/ApiClient.h"
#include "access/JsonReply.h"
#include "access/MaintenanceApi.h"
#include "access/PasswordBlocks.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceEndpoint.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceRoad.h"
#include "core/device/ExportFileChooser.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <mutex>
#include <utility>

namespace {

constexpr int kExportCaptionText = 115;

QString ChooseFileFor(const DeviceInfo& device)
{
    // On the network SDK road a backup saved under the proposed name can be imported back.
    const QString proposed = IsKQNetRoad()
                                 ? ImportableBackupFileName(device.GetDeviceName(), device.GetIP())
                                 : device.GetDeviceName() + QStringLiteral(".txt");
    return ChooseExportFile(KQAppSetting::GetText(kExportCaptionText), proposed,
                            QCoreApplication::translate("DeviceInfo", "Export File (*.txt)"));
}

// Writes the whole file; false when it cannot be opened or not every byte was written.
bool WriteWholeFile(const QString& path, const QByteArray& bytes, bool* opened)
{
    QFile file(path);
    *opened = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!*opened) {
        return false;
    }
    const bool written = file.write(bytes) == bytes.size();
    return file.flush() && written && file.error() == QFileDevice::NoError;
}

// Reads the whole file, refusing one larger than `limit` bytes (no limit when negative).
bool ReadWholeFile(const QString& path, qint64 limit, QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    if (limit >= 0 && file.size() > limit) {
        return false;
    }
    bytes = file.readAll();
    return file.error() == QFileDevice::NoError && (limit < 0 || bytes.size() <= limit);
}

int ExportOverHttp(DeviceInfo& device)
{
    ApiClient client(EndpointOf(device));
    ProtectionBlocks blocks;
    if (PrepareProtectionBlocks(client, KeyRequest::Salt, QString(), device.LoginPassword(),
                                blocks) != ProtectionError::None) {
        return StatusExportFailed;
    }
    Json::Value reply;
    if (!client.Post(kParamGetPath, MakeAuthenticatedDocument(blocks.authentication)) ||
        !client.ParseLastResponse(reply) || RepliesRefusal(reply)) {
        return StatusExportFailed;
    }
    const QString path = ChooseFileFor(device);
    if (path.isEmpty()) {
        return StatusExportFailed;
    }
    // The device's text byte for byte (UTF-8, spaces and line ends kept): an import hands it
    // back unchanged.
    const std::string text = JsonString(JsonMember(reply, "data"), "param");
    bool opened = false;
    if (!WriteWholeFile(path, QByteArray::fromStdString(text), &opened)) {
        return StatusExportFailed;
    }
    return StatusExported;
}

int ImportOverKQNet(DeviceInfo& device, KQNetHandle connection)
{
    const QString path = device.ImportFilePath();
    QByteArray bytes;
    if (!ReadWholeFile(path, KQNET_IMPORT_DATA_MAX, bytes)) {
        return StatusImportFailed;
    }
    auto record = std::make_unique<KQNetImportRecord>();
    if (FillImportRecord(QFileInfo(path).fileName(), bytes, *record) != ImportRecordError::None) {
        return StatusImportFailed;
    }
    return KQNetRemoteParamImportNew(connection, record.get()) == 1 ? StatusImported
                                                                    : StatusImportFailed;
}

int ImportOverHttp(DeviceInfo& device)
{
    // The file is read before anything goes to the device: a file that is gone sends nothing.
    QByteArray bytes;
    if (!ReadWholeFile(device.ImportFilePath(), -1, bytes)) {
        return StatusImportFailed;
    }
    // "param" is JSON text: a file that is not UTF-8 could not arrive as it is.
    if (QString::fromUtf8(bytes).toUtf8() != bytes) {
        return StatusImportFailed;
    }
    ApiClient client(EndpointOf(device));
    ProtectionBlocks blocks;
    if (PrepareProtectionBlocks(client, KeyRequest::Salt, QString(), device.LoginPassword(),
                                blocks) != ProtectionError::None) {
        return StatusImportFailed;
    }
    Json::Value document = MakeAuthenticatedDocument(blocks.authentication);
    document["data"]["param"] = bytes.toStdString();
    if (!client.Post(kParamSetPath, document)) {
        return StatusImportFailed;
    }
    Json::Value reply;
    if (ParseJsonObject(client.LastResponse(), reply) && RepliesRefusal(reply)) {
        return StatusImportFailed;
    }
    return StatusImported;
}

}  // namespace

void DeviceInfo::ExportParams()
{
    if (IsKQNetRoad()) {
        // The SDK hands the bytes to OnExportData before the call returns, from this thread or
        // its own; they are kept, and the save dialog follows the call's return, so that no
        // dialog runs inside the SDK's call or callback.
        {
            std::lock_guard<std::mutex> lock(m_roadHandlesLock);
            m_exportDelivery = ExportDelivery{true, false, QByteArray()};
        }
        KQNetExportRecord record{};
        record.pUser = this;
        record.pfnData = &DeviceInfo::OnExportData;
        KQNetExportBackupNew(m_hConnection, &record);
        ExportDelivery delivery;
        {
            std::lock_guard<std::mutex> lock(m_roadHandlesLock);
            std::swap(delivery, m_exportDelivery);
        }
        if (delivery.delivered) {
            SaveExportedBytes(delivery.bytes, false);
        }
        return;
    }
    SetStatus(ExportOverHttp(*this));
}

void KQ_CALL DeviceInfo::OnExportData(const char* data, int length, void* user)
{
    auto* device = static_cast<DeviceInfo*>(user);
    if (device == nullptr || length < 0 || (data == nullptr && length > 0)) {
        return;
    }
    // The SDK's buffer lives only during this call.
    const QByteArray bytes(data, length);
    {
        std::lock_guard<std::mutex> lock(device->m_roadHandlesLock);
        if (device->m_exportDelivery.awaited) {
            device->m_exportDelivery.delivered = true;
            device->m_exportDelivery.bytes = bytes;
            return;
        }
    }
    // After the export's call has returned: the dialog and the file belong to the device's
    // thread. The call is dropped if the device is gone by then; the page has been told
    // already, so the row is redrawn once the file is written.
    QMetaObject::invokeMethod(
        device, [device, bytes] { device->SaveExportedBytes(bytes, true); }, Qt::QueuedConnection);
}

void DeviceInfo::SaveExportedBytes(const QByteArray& bytes, bool redrawRow)
{
    const QString path = ChooseFileFor(*this);
    if (path.isEmpty()) {
        return;
    }
    bool opened = false;
    if (WriteWholeFile(path, bytes, &opened)) {
        SetStatus(StatusExported);
    } else if (opened) {
        // Opened but not written whole: the file is not the device's configuration.
        SetStatus(StatusExportFailed);
    } else {
        return;
    }
    if (redrawRow) {
        NotifyDeviceFinished(Observer(TableImportExport), this, false);
    }
}

void DeviceInfo::ImportParams(DeviceInfo* device)
{
    if (device == nullptr) {
        return;
    }
    device->SetStatus(IsKQNetRoad() ? ImportOverKQNet(*device, device->m_hConnection)
                                    : ImportOverHttp(*device));
    NotifyDeviceFinished(device->Observer(TableImportExport), device, false);
    device->Logout(OpImportParam);
}
