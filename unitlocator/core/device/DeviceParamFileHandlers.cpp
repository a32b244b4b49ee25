// Parameter export (operation 5, on the GUI thread right after the login) and import
// (operation 6, on a worker). On the network SDK road the SDK moves an opaque block; on the HTTP
// road the configuration is the text "param" of two requests behind the authentication block.
// Files are opened by their path as the user chose it.

#include "access/ApiClient.h"
#include "access/BackupFileName.h"
#include "access/ImportRecordRule.h"
#include "access/JsonReply.h"
#include "access/MaintenanceApi.h"
#include "access/ParamFileText.h"
#include "access/PasswordBlocks.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceEndpoint.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceRoad.h"
#include "core/device/ExportFileChooser.h"
#include "core/device/ExportFileSync.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <unistd.h>

namespace {

constexpr int kExportCaptionText = 115;

QString ChooseFileFor(const DeviceInfo& device)
{
    // On the network SDK road a backup saved under the proposed name can be imported back.
    const QString name = IsKQNetRoad()
                             ? ImportableBackupFileName(device.GetDeviceName(), device.GetIP())
                             : PlainBackupFileName(device.GetDeviceName(), device.GetIP());
    // In the working folder, where every other dialog of the program opens.
    return ChooseExportFile(KQAppSetting::GetText(kExportCaptionText),
                            QDir::current().absoluteFilePath(name),
                            QCoreApplication::translate("DeviceInfo", "Export File (*.txt)"));
}

// Writes the whole file; false when it cannot be made or not every byte reached the disk. The
// bytes go to a file of its own beside it that takes the name only once written whole: a failed
// write leaves no part behind, and a file of that name from before keeps what it held. A small
// file only reaches Qt's buffer in write(), and commit() renames the file over the target even
// when its own flush or sync fails: so the buffer is flushed and the data synced here, each step
// checked, and any failure cancels the file before commit().
bool WriteWholeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << "export file could not be made:" << file.errorString();
        return false;
    }
    QString failure;
    if (file.write(bytes) != bytes.size()) {
        failure = QStringLiteral("write: ") + file.errorString();
    } else if (!file.flush()) {
        failure = QStringLiteral("flush: ") + file.errorString();
    } else if (SyncExportFile(file.handle()) != 0) {
        failure = QStringLiteral("sync: ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!failure.isEmpty()) {
        qDebug() << "export file could not be written whole," << failure;
        file.cancelWriting();
        file.commit();  // removes the file of its own; the target keeps what it held
        return false;
    }
    if (!file.commit()) {
        qDebug() << "export file could not take its name:" << file.errorString();
        return false;
    }
    return true;
}

// Asks where the exported bytes go and writes them: exported only once the whole file is there.
int SaveExport(const DeviceInfo& device, const QByteArray& bytes)
{
    const QString path = ChooseFileFor(device);
    if (path.isEmpty()) {
        return StatusExportFailed;
    }
    if (!WriteWholeFile(path, bytes)) {
        return StatusExportFailed;
    }
    return StatusExported;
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
    // The device's text byte for byte (UTF-8, spaces and line ends kept): an import hands it
    // back unchanged. A reply without it brought nothing to save.
    const QByteArray text =
        QByteArray::fromStdString(JsonString(JsonMember(reply, "data"), "param"));
    if (text.isEmpty()) {
        qDebug() << "export reply without a parameter text; nothing saved";
        return StatusExportFailed;
    }
    return SaveExport(device, text);
}

int ImportOverKQNet(DeviceInfo& device, KQNetHandle connection)
{
    const QString path = device.ImportFilePath();
    QByteArray bytes;
    if (!ReadWholeFile(path, KQNET_IMPORT_DATA_MAX, bytes)) {
        return StatusImportFailed;
    }
    // The record's rule refuses an empty file too: nothing would become the whole configuration.
    auto record = std::make_unique<KQNetImportRecord>();
    const ImportRecordError error = FillImportRecord(QFileInfo(path).fileName(), bytes, *record);
    if (error != ImportRecordError::None) {
        qDebug() << "import file refused by the import record's rule" << int(error)
                 << "; nothing sent";
        return StatusImportFailed;
    }
    return KQNetRemoteParamImportNew(connection, record.get()) == 1 ? StatusImported
                                                                    : StatusImportFailed;
}

int ImportOverHttp(DeviceInfo& device)
{
    const QString path = device.ImportFilePath();
    // How many devices hold these copies at once is the page's to bound (ImportShareBytes).
    // The file is read before anything goes to the device: a file that is gone sends nothing.
    QByteArray bytes;
    if (!ReadWholeFile(path, qint64(kMaxParamTextBytes + kByteOrderMarkSize), bytes)) {
        return StatusImportFailed;
    }
    // "param" is JSON text: a file that is not UTF-8 could not arrive as it is. A leading
    // byte-order mark is no part of the text; a text that is empty or larger than a device's
    // reply may be is no configuration to send.
    if (!IsParamFileText(bytes.constData(), std::size_t(bytes.size()))) {
        return StatusImportFailed;
    }
    const std::size_t textStart = ParamTextOffset(bytes.constData(), std::size_t(bytes.size()));
    const std::size_t textSize = std::size_t(bytes.size()) - textStart;
    if (CheckParamTextSize(textSize) != ParamTextSize::Fits) {
        qDebug() << "import file of" << textSize << "text bytes refused; nothing sent";
        return StatusImportFailed;
    }
    ApiClient client(EndpointOf(device));
    ProtectionBlocks blocks;
    if (PrepareProtectionBlocks(client, KeyRequest::Salt, QString(), device.LoginPassword(),
                                blocks) != ProtectionError::None) {
        return StatusImportFailed;
    }
    std::string body = CompactJsonWithText(MakeAuthenticatedDocument(blocks.authentication), "data",
                                           "param", bytes.constData() + textStart, textSize);
    bytes = QByteArray();  // the body holds the text now
    const bool posted = client.PostText(kParamSetPath, body);
    body = std::string();
    if (!posted) {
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
    if (!IsKQNetRoad()) {
        SetStatus(ExportOverHttp(*this));
        return;
    }
    // The SDK hands the bytes to OnExportData before the call returns, from this thread or its
    // own; they are kept, and the save dialog follows the call's return, so that no dialog runs
    // inside the SDK's call or callback. Once the call has returned the export has ended.
    {
        std::lock_guard<std::mutex> lock(m_roadHandlesLock);
        m_exportDelivery = ExportDelivery{true, QByteArray()};
    }
    KQNetExportRecord record{};
    record.pUser = this;
    record.pfnData = &DeviceInfo::OnExportData;
    const int result = KQNetExportBackupNew(m_hConnection, &record);
    ExportDelivery delivery;
    {
        std::lock_guard<std::mutex> lock(m_roadHandlesLock);
        std::swap(delivery, m_exportDelivery);
    }
    if (result == 0 || delivery.bytes.isEmpty()) {
        // Bytes of a failed call may be cut short: they are no configuration to keep.
        qDebug() << "network SDK export call returned" << result << "with" << delivery.bytes.size()
                 << "bytes; nothing saved";
        SetStatus(StatusExportFailed);
        return;
    }
    SetStatus(SaveExport(*this, delivery.bytes));
}

void KQ_CALL DeviceInfo::OnExportData(const char* data, int length, void* user)
{
    auto* device = static_cast<DeviceInfo*>(user);
    if (device == nullptr || length < 0 || (data == nullptr && length > 0)) {
        return;
    }
    // The SDK's buffer lives only during this call.
    QByteArray bytes(data, length);
    {
        std::lock_guard<std::mutex> lock(device->m_roadHandlesLock);
        if (device->m_exportDelivery.awaited) {
            device->m_exportDelivery.bytes = std::move(bytes);
            return;
        }
    }
    // The export's call has returned, and with it the export, which ends with its own status:
    // no dialog and no file for these bytes.
    qDebug() << "network SDK export data of" << length
             << "bytes came after the export call had returned; dropped";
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
