#pragma once

// Documents, blocks and records of the maintenance operations: reboot, reset of parameter
// groups, parameter export and import, and the first password of a new device. Pure builders
// and readers; the handlers send them.

#include "access/ImportRecordRule.h"
#include "access/ResetGroups.h"
#include "sdk/kqnet/KQNet.h"

#include <QByteArray>
#include <QString>

#include <json/value.h>

#include <array>
#include <cstddef>
#include <string>

constexpr const char* kRebootPath = "/API/Maintenance/DeviceReboot/Set";
constexpr const char* kResetPath = "/API/Maintenance/Reset/Set";
constexpr const char* kParamGetPath = "/API/Maintenance/ParamManagement/Get";
constexpr const char* kParamSetPath = "/API/Maintenance/ParamManagement/Set";
constexpr const char* kFirstPasswordPath = "/API/FirstLogin/Password/Set";
constexpr const char* kRecoverFlagsPath = "/API/RecoverPassword/Set";

// The token a client sends before the device has any account set up.
constexpr const char* kFirstLoginToken = "Undefined";

// The network SDK's defaults block (type 521) of a reset of the chosen groups. The network byte
// is 1 for the whole group, 2 for all but the address settings, 0 when the group is not chosen.
KQNetDefaultsBlock MakeResetDefaultsBlock(const MediaResetGroups& groups);
// The defaults block that restores every group.
KQNetDefaultsBlock MakeRestoreAllDefaultsBlock();

// {"version":"1.0","data":{"base_secondary_authentication": block}}.
Json::Value MakeAuthenticatedDocument(const Json::Value& authenticationBlock);

// The reset document: "version", then `data` (which already holds the credentials) with one
// boolean per chosen group that the device offers.
Json::Value MakeResetDocument(Json::Value data, const OfferedResetGroups& offered,
                              const HttpResetGroups& groups);

// The panel's reset document, written member by member because the device reads them in this
// order: "version", then `data` with the authentication block and one boolean per ticked group
// that the device offers (no storage member; "except_network_param" is the panel's tick).
std::string MakePanelResetText(const Json::Value& authenticationBlock,
                               const OfferedResetGroups& offered, const PanelResetGroups& groups);

// A reply that carries a "result" member other than "success" is the device refusing.
bool RepliesRefusal(const Json::Value& reply);

// The request documents of the first password and of the recovery switches (all off).
Json::Value MakeFirstPasswordDocument(const Json::Value& passwordBlock);
Json::Value MakeRecoverFlagsDocument();

// Fills the import record (zeroed first) with the file's name less its last four characters
// (the ".txt") and its bytes. Nothing is cut: a file that does not fit is refused and the record
// stays zero.
ImportRecordError FillImportRecord(const QString& fileName, const QByteArray& data,
                                   KQNetImportRecord& record);
