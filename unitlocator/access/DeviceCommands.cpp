/*
 * Sends each device command with a client of its own. Reboot and the user change first run
 * PrepareProtectionBlocks for the blocks they need. Both resets go through PostReset, which
 * fetches the salt keys, lets a writer build the document text, posts it and reads the verdict.
 * The range query posts an empty body and reads only the reply. Documents and the batch password
 * bytes sit in strings bound to kq_crypto::WipeString guards for as long as they live.
 */
#include "access/DeviceCommands.h"

#include "access/ApiClient.h"
#include "access/DeviceNameApi.h"
#include "access/JsonReply.h"
#include "access/MaintenanceApi.h"
#include "access/PasswordBlocks.h"
#include "access/UserPasswordApi.h"
#include "base/crypto/WipeString.h"

#include <functional>
#include <string>

namespace {

// Writes the reset document for the fetched keys; false when nothing may go.
using ResetWriter = std::function<bool(const DeviceKeys& keys, std::string& documentText)>;

// The order of the checks picks the outcome: failed key fetch or refused writer gives NotSent, a
// failed POST gives PostFailed, an unparsable reply or one without "result" gives NoVerdict, and
// only then Accepted or Refused.
ResetOutcome PostReset(const ApiEndpoint& endpoint, const ResetWriter& write)
{
    ApiClient client(endpoint);
    DeviceKeys keys;
    if (FetchDeviceKeys(client, KeyRequest::Salt, keys) != KeyExchangeError::None) {
        return ResetOutcome::NotSent;
    }
    std::string document;
    // The guard is declared after `document`, so it is destroyed first, while the text it covers
    // still exists.
    kq_crypto::WipeString wipeDocument{document};
    if (!write(keys, document)) {
        return ResetOutcome::NotSent;
    }
    if (!client.PostText(kResetPath, document)) {
        return ResetOutcome::PostFailed;
    }
    Json::Value reply;
    if (!client.ParseLastResponse(reply) || !reply.isMember("result")) {
        return ResetOutcome::NoVerdict;
    }
    return IsSuccessResult(reply) ? ResetOutcome::Accepted : ResetOutcome::Refused;
}

}  // namespace

RebootOutcome SendReboot(const ApiEndpoint& endpoint, const QString& loginPassword)
{
    ApiClient client(endpoint);
    ProtectionBlocks blocks;
    if (PrepareProtectionBlocks(client, KeyRequest::Salt, QString(), loginPassword, blocks) !=
        ProtectionError::None) {
        return RebootOutcome::RequestFailed;
    }
    // The POST's own result is not read; a failed transfer leaves no parsable reply, so it ends as
    // RequestFailed at the parse below.
    client.Post(kRebootPath, MakeAuthenticatedDocument(blocks.authentication));
    Json::Value reply;
    if (!client.ParseLastResponse(reply)) {
        return RebootOutcome::RequestFailed;
    }
    return IsSuccessResult(reply) ? RebootOutcome::Rebooting : RebootOutcome::Refused;
}

bool FetchResetRange(const ApiEndpoint& endpoint, std::array<bool, kResetRangeGroupCount>& offered)
{
    ApiClient client(endpoint);
    // Only the reply counts: a failed request leaves no readable reply.
    client.Post(kResetRangePath);
    return ReadResetRangeReply(client.LastResponse(), offered);
}

ResetOutcome SendReset(const ApiEndpoint& endpoint, const QString& loginPassword,
                       const BatchResetRequest& request)
{
    std::string password;
    kq_crypto::WipeString wipe{password};
    // A login password that cannot go out as typed: nothing is sent.
    if (!PasswordBytes(loginPassword, password)) {
        return ResetOutcome::NotSent;
    }
    return PostReset(endpoint, [&](const DeviceKeys& keys, std::string& text) {
        Json::Value data(Json::objectValue);
        // With clearPassword the plain login password goes in "secondary_authentication" even
        // though PostReset has already fetched the keys. Otherwise the block built from those keys
        // goes in "base_secondary_authentication", and a failure to build it makes the reset
        // NotSent.
        if (request.clearPassword) {
            data["secondary_authentication"] = loginPassword.toStdString();
        } else {
            Json::Value block;
            if (!MakeAuthenticationBlock(keys, loginPassword, block)) {
                return false;
            }
            data["base_secondary_authentication"] = block;
        }
        text = CompactJson(MakeResetDocument(data, request.offered, request.groups));
        return true;
    });
}

ResetOutcome SendReset(const ApiEndpoint& endpoint, const QString& loginPassword,
                       const PanelResetRequest& request)
{
    return PostReset(endpoint, [&](const DeviceKeys& keys, std::string& text) {
        Json::Value authentication;
        if (!MakeAuthenticationBlock(keys, loginPassword, authentication)) {
            return false;
        }
        // The panel's text comes from MakePanelResetText, not CompactJson, so its member order is
        // the panel's own.
        text = MakePanelResetText(authentication, request.offered, request.groups);
        return true;
    });
}

bool SendUserChange(const ApiEndpoint& endpoint, const UserChangeRequest& request)
{
    ApiClient client(endpoint);
    ProtectionBlocks blocks;
    // The public key is fetched as well because both the new-password block and the authentication
    // block are needed; a null block of either sends nothing.
    if (PrepareProtectionBlocks(client, KeyRequest::SaltAndPublicKey, request.newPassword,
                                request.loginPassword, blocks) != ProtectionError::None ||
        blocks.password.isNull() || blocks.authentication.isNull()) {
        return false;
    }
    Json::Value document = MakeUserDocument(request.userName, request.switches.userSwitch,
                                            request.switches.passwordSwitch, blocks);
    if (request.emptyFlagFollowsPassword) {
        // Without the flag, "password_empty" stays as MakeUserDocument wrote it.
        document["data"]["user_info"]["ADMIN"]["password_empty"] = request.newPassword.isEmpty();
    }
    client.Post(kUserSetPath, document);
    const std::string& reply = client.LastResponse();
    // The verdict is read from the raw reply bytes, so a failed POST still passes in whatever
    // LastResponse holds, possibly zero bytes.
    return IsUserChangeAccepted(reply.data(), reply.size());
}
