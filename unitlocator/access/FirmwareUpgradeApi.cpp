/*
 * Prepares the parts of a firmware upgrade that need no device. ReadFirmwareHead supplies the size
 * and head that MakeUpgradeTokenDocument sends, and ReadUpgradeToken takes the token from the
 * reply. FirmwareFileName and FirmwarePathBytes turn the path into what the device is given.
 * UpgradeModeOf picks the network SDK's mode, and ReadSdkUpgradeCallback flattens the SDK's
 * callback into one report.
 */
#include "access/FirmwareUpgradeApi.h"

#include "access/JsonReply.h"

#include <QFile>
#include <QTextCodec>

#include <cstring>

FirmwareHead ReadFirmwareHead(const QString& path)
{
    FirmwareHead result;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return result;
    }
    result.opened = true;
    const qint64 size = file.size();
    // Sizes beyond int's range become -1, so the value never wraps into a plausible size.
    result.size = size > qint64(std::numeric_limits<int>::max()) ? -1 : int(size);
    const qint64 read =
        file.read(reinterpret_cast<char*>(result.head.data()), qint64(result.head.size()));
    // After a failed read the head is all zeros; a short read keeps its bytes, and the rest stay
    // zero from the array's initialiser.
    if (read < 0) {
        result.head.fill(0);
    }
    return result;
}

bool FirmwareFileName(const std::string& path, std::string& name)
{
    const std::size_t slash = path.rfind('/');
    // "/fw/x.bin" gives "x.bin", while "/fw/" and "x.bin" give false and leave the name untouched.
    if (slash == std::string::npos || slash + 1 == path.size()) {
        return false;
    }
    name = path.substr(slash + 1);
    return true;
}

std::string FirmwarePathBytes(const QString& path)
{
    // The codec is looked up once, on the first call.
    static QTextCodec* const codec = QTextCodec::codecForName("GB2312");
    const QByteArray bytes = codec != nullptr ? codec->fromUnicode(path) : path.toUtf8();
    return bytes.toStdString();
}

Json::Value MakeUpgradeTokenDocument(const Json::Value& authenticationBlock,
                                     const std::string& fileName, int fileSize,
                                     const std::array<uint8_t, kFirmwareHeadBytes>& head)
{
    Json::Value document(Json::objectValue);
    document["version"] = "1.0";
    Json::Value& data = document["data"];
    data["base_secondary_authentication"] = authenticationBlock;
    data["file_name"] = fileName;
    data["file_size"] = fileSize;
    Json::Value bytes(Json::arrayValue);
    for (uint8_t byte : head) {
        // Each byte goes in as an unsigned number, so the head travels as 1024 integers from 0 to
        // 255.
        bytes.append(Json::UInt(byte));
    }
    data["upgrade_head"] = bytes;
    return document;
}

std::string ReadUpgradeToken(const Json::Value& reply)
{
    return JsonString(JsonMember(reply, "data"), "upgrade_token");
}

int UpgradeModeOf(bool filled, const KQNetDeviceInfo& info)
{
    // Bit 40 is word 1, shift 8.
    const uint32_t word = info.dwFeatureMask[kUpgradeModeFeatureBit / 32];
    const bool feature = (word >> (kUpgradeModeFeatureBit % 32)) & 1u;
    return filled && feature ? kUpgradeModeFeature : kUpgradeModeDefault;
}

SdkUpgradeReport ReadSdkUpgradeCallback(unsigned int code, intptr_t value)
{
    SdkUpgradeReport report;
    if (code == KQNET_UPGRADE_DETAIL) {
        UpgradeProgressRecord record{};
        if (value != 0) {
            // The record is copied into a zeroed local, so a zero value reads as code 0, progress
            // 0.
            std::memcpy(&record, reinterpret_cast<const void*>(value), sizeof record);
        }
        report.code = record.chCode;
        report.value = record.chProgress;
        report.extra = record.nValue;
        return report;
    }
    // Any other code passes through with its value, and extra stays -1.
    report.code = int(code);
    report.value = int(value);
    return report;
}
