/*
 * Builds the payloads of maintenance operations without sending anything. It makes the network SDK
 * defaults blocks for a reset, the JSON documents for reset, first password and recovery flags,
 * the ordered panel reset text, and the import record. The JSON reset builders take the groups the
 * user chose and the groups the device offers, and write a member only for offered groups.
 * Authentication and password blocks arrive already built.
 */
#include "access/MaintenanceApi.h"

#include "access/JsonReply.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>

KQNetDefaultsBlock MakeResetDefaultsBlock(const MediaResetGroups& groups)
{
    KQNetDefaultsBlock block;
    // Zeroing first leaves every group not set below at 0, along with any other bytes of the
    // block.
    std::memset(&block, 0, sizeof block);
    block.nLength = int32_t(sizeof block);
    block.byDisplay = groups[MediaDisplay];
    block.byRecord = groups[MediaRecord];
    // With MediaNetwork and MediaAllNetwork the byte is 1. With MediaNetwork and only
    // MediaExceptNetwork it is 2. Without MediaNetwork it stays 0 whatever the other two flags
    // say.
    if (groups[MediaNetwork]) {
        block.byNetwork = groups[MediaAllNetwork] ? 1 : groups[MediaExceptNetwork] ? 2 : 0;
    }
    block.byAlarm = groups[MediaAlarm];
    block.byDevice = groups[MediaDevice];
    block.bySystem = groups[MediaSystem];
    block.byAdvanced = groups[MediaAdvanced];
    block.byIntelligent = groups[MediaIntelligent];
    block.byPairing = groups[MediaPairing];
    return block;
}

KQNetDefaultsBlock MakeRestoreAllDefaultsBlock()
{
    KQNetDefaultsBlock block;
    std::memset(&block, 0, sizeof block);
    block.nLength = int32_t(sizeof block);
    // Sets the eight bytes starting at byDisplay to 1, which relies on those group flags lying
    // next to each other in the block.
    uint8_t* groups = &block.byDisplay;
    std::memset(groups, 1, 8);
    return block;
}

Json::Value MakeAuthenticatedDocument(const Json::Value& authenticationBlock)
{
    Json::Value document;
    document["version"] = "1.0";
    document["data"]["base_secondary_authentication"] = authenticationBlock;
    return document;
}

Json::Value MakeResetDocument(Json::Value data, const OfferedResetGroups& offered,
                              const HttpResetGroups& groups)
{
    // Each row pairs a JSON member with the offered flag that gates it and the value sent; `data`
    // keeps whatever credentials it already held.
    const struct
    {
        const char* member;
        OfferedResetGroup offered;
        bool value;
    } members[] = {
        {"channel", OfferedChannel, groups[HttpChannel]},
        {"record", OfferedRecord, groups[HttpRecord]},
        {"event", OfferedEvent, groups[HttpEvent]},
        {"ai", OfferedAi, groups[HttpAi]},
        {"network", OfferedNetwork, groups[HttpNetwork]},
        {"except_network_param", OfferedExceptNetwork,
         !groups[HttpNetwork] || groups[HttpExceptNetwork]},
        {"device", OfferedDevice, groups[HttpDevice]},
        {"system", OfferedSystem, groups[HttpSystem]},
        {"alarm", OfferedAlarm, groups[HttpAlarm]},
    };
    // Rows the device does not offer are left out. except_network_param is true whenever network
    // is not chosen: network off gives true, network on with except off gives false, and both on
    // gives true.
    for (const auto& m : members) {
        if (offered[m.offered]) {
            data[m.member] = m.value;
        }
    }
    // Devices without a device group reset their storage settings with the device flag.
    if (offered[OfferedStorage] && !offered[OfferedDevice]) {
        data["storage"] = groups[HttpDevice];
    }
    Json::Value document;
    document["version"] = "1.0";
    document["data"] = data;
    return document;
}

std::string MakePanelResetText(const Json::Value& authenticationBlock,
                               const OfferedResetGroups& offered, const PanelResetGroups& groups)
{
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    writer.StartObject();
    writer.Key("version");
    writer.String("1.0");
    writer.Key("data");
    writer.StartObject();
    writer.Key("base_secondary_authentication");
    writer.StartObject();
    // Only "cipher" and "seq" are copied from the authentication block; any other member it
    // carries is not sent.
    const std::string cipher = authenticationBlock["cipher"].asString();
    writer.Key("cipher");
    // Passing the length keeps the whole string, even past an embedded NUL.
    writer.String(cipher.c_str(), rapidjson::SizeType(cipher.size()));
    writer.Key("seq");
    writer.Int(authenticationBlock["seq"].asInt());
    writer.EndObject();
    // Unlike MakeResetDocument, "alarm" follows "event" here, and "except_network_param" is the
    // panel's own tick rather than being derived from network.
    const struct
    {
        const char* member;
        OfferedResetGroup offered;
        bool value;
    } members[] = {
        {"channel", OfferedChannel, groups.channel},
        {"record", OfferedRecord, groups.record},
        {"event", OfferedEvent, groups.event},
        {"alarm", OfferedAlarm, groups.alarm},
        {"ai", OfferedAi, groups.ai},
        {"network", OfferedNetwork, groups.network},
        {"except_network_param", OfferedExceptNetwork, groups.exceptNetwork},
        {"device", OfferedDevice, groups.device},
        {"system", OfferedSystem, groups.system},
    };
    for (const auto& m : members) {
        if (offered[m.offered]) {
            writer.Key(m.member);
            writer.Bool(m.value);
        }
    }
    // Closes "data" and then the root object; GetString only holds complete text once every
    // StartObject is matched.
    writer.EndObject();
    writer.EndObject();
    return std::string(text.GetString(), text.GetSize());
}

bool RepliesRefusal(const Json::Value& reply)
{
    // Non-objects and replies with no "result" member are not counted as refusals, so a bare reply
    // yields false.
    return reply.isObject() && reply.isMember("result") && !IsSuccessResult(reply);
}

Json::Value MakeFirstPasswordDocument(const Json::Value& passwordBlock)
{
    Json::Value document;
    document["version"] = "1.0";
    document["data"]["base_enc_password"] = passwordBlock;
    return document;
}

Json::Value MakeRecoverFlagsDocument()
{
    Json::Value document;
    document["version"] = "1.0";
    Json::Value& data = document["data"];
    data["answer_flag"] = false;
    data["email_flag"] = false;
    data["certificate_flag"] = false;
    data["super_pwd_flag"] = false;
    return document;
}

ImportRecordError FillImportRecord(const QString& fileName, const QByteArray& data,
                                   KQNetImportRecord& record)
{
    // Zeroing before the fit check is what leaves the record all zero when the file is refused.
    std::memset(&record, 0, sizeof record);
    QByteArray name;
    // CheckImportRecordFit decides whether the name and the data fit, and returns the name bytes;
    // the copies below rely on it for their lengths.
    const ImportRecordError error = CheckImportRecordFit(fileName, data.size(), &name);
    if (error != ImportRecordError::None) {
        return error;
    }
    // nLength is set only on success, so a refused record also reports a length of 0.
    record.nLength = int32_t(sizeof record);
    record.nDataLength = int32_t(data.size());
    std::memcpy(record.szName, name.constData(), std::size_t(name.size()));
    std::memcpy(record.byData, data.constData(), std::size_t(data.size()));
    return ImportRecordError::None;
}
