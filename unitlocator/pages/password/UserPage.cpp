// The panel's password page: the checks before a change and the change itself on both roads.
// The new password goes out exactly as typed or not at all: one that does not fit the field it
// would travel in, or that the login edits of the batch pages could not hold or log in with (an
// empty one, one with a control character), is refused by Validate before anything is sent, and
// the edits keep it.

#include "access/DeviceCommands.h"
#include "access/PanelDeviceInfo.h"
#include "access/PasswordText.h"
#include "access/UserPasswordApi.h"
#include "base/crypto/WipeString.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceEndpoint.h"
#include "core/device/DeviceRoad.h"
#include "core/device/KQDevice.h"
#include "pages/deviceconfig/ConfigPages.h"
#include "pages/frame/LoginEditFit.h"
#include "pages/frame/PageTexts.h"

#include <QLineEdit>

#include <cstring>

namespace {

using pagetexts::FitsLoginEdits;
using pagetexts::HoldsControlCharacter;
using pagetexts::kControlCharacterText;
using pagetexts::kEmptyNewPasswordText;
using pagetexts::kLongerThanLoginEditsText;
using pagetexts::kReady;

constexpr int kUserPasswordMismatchText = 227;
constexpr int kUserPasswordTooLongText = kPasswordTooLong;  // 252
constexpr int kNotEncodableText = kSpecialNotListed;        // 257

static_assert(User::kRecordBytes == kUserRecordBytes, "user record layout");

bool UsesLongFields(const KQDevice& device)
{
    const KQDevice::DeviceInformation& block = device.DeviceInfoBlock();
    return panel_info::LongUserFields(block.data(), block.size());
}

}  // namespace

int User::Validate() const
{
    const QString password = m_pEdtNewPwd->text();
    if (password != m_pEdtConfirmPwd->text()) {
        return kUserPasswordMismatchText;
    }
    if (password.isEmpty()) {
        return kEmptyNewPasswordText;
    }
    std::string bytes;
    kq_crypto::WipeString wipe{bytes};
    if (!PasswordBytes(password, bytes)) {
        return kNotEncodableText;
    }
    if (HoldsControlCharacter(password)) {
        return kControlCharacterText;
    }
    std::size_t field = kMaxSealedPasswordBytes;
    if (IsKQNetRoad()) {
        const bool longFields = Device() != nullptr && UsesLongFields(*Device());
        field = longFields ? kLongUserFieldBytes : kShortUserFieldBytes;
    }
    // The device's own limit first: where it is the narrower one, it is the one to tell.
    if (bytes.size() > field) {
        return kUserPasswordTooLongText;
    }
    return FitsLoginEdits(password) ? kReady : kLongerThanLoginEditsText;
}

int User::CheckPasswordRules()
{
    KQDevice* device = Device();
    if (device == nullptr) {
        return kDeviceRequestFailed;
    }
    return ::CheckPasswordRules(EndpointOf(*device), KQAppSetting::Instance()->EditionId(),
                                device->User(), m_pEdtNewPwd->text());
}

int User::QueryUserRange()
{
    // A flag found for one device must not reach the next one.
    m_rangeFlags = UserRangeFlags();
    KQDevice* device = Device();
    if (device == nullptr) {
        return kDeviceRequestFailed;
    }
    const int result = ::QueryUserRange(EndpointOf(*device), IsKQNetRoad(), m_rangeFlags);
    return result == kUserRangeDone ? kReady : result;
}

bool User::ChangeUserPassword()
{
    if (Device() == nullptr) {
        return false;
    }
    const bool changed = IsKQNetRoad() ? ChangeOverKQNet() : ChangeOverHttp();
    if (changed) {
        Device()->Logout();
        m_newPassword = m_pEdtNewPwd->text();
    }
    return changed;
}

void KQ_CALL User::OnParamHeader(const void* data, void* user)
{
    auto* page = static_cast<User*>(user);
    if (page != nullptr && data != nullptr) {
        std::memcpy(page->m_header.data(), data, kParamHeaderBytes);
    }
}

void KQ_CALL User::OnUserRecord(const void* data, void* user)
{
    auto* page = static_cast<User*>(user);
    if (page != nullptr && data != nullptr) {
        std::array<uint8_t, kRecordBytes> record;
        std::memcpy(record.data(), data, kRecordBytes);
        page->m_records.push_back(record);
    }
}

bool User::ChangeOverKQNet()
{
    KQDevice& device = *Device();
    m_records.clear();
    KQNetQueryRecord query{};
    query.nType = KQNET_PARAM_USER;
    query.nHeaderLength = int32_t(kParamHeaderBytes);
    query.pfnHeader = &User::OnParamHeader;
    query.nRecordLength = int32_t(kRecordBytes);
    query.pfnRecord = &User::OnUserRecord;
    query.pUser = this;
    if (KQNetQueryParam(device.ConnectionHandle(), &query) == 0 || m_records.empty()) {
        return false;
    }
    UserRecordTexts texts;
    texts.newPassword = m_pEdtNewPwd->text();
    // The short layout's second field carries the login user, as does the long one's.
    texts.confirmPassword = device.User();
    texts.userName = device.User();
    std::array<uint8_t, kRecordBytes>& first = m_records.front();
    if (!WriteUserRecord(first.data(), first.size(), UsesLongFields(device), texts)) {
        return false;
    }
    KQNetSetRecord set{};
    set.nType = KQNET_PARAM_USER;
    set.pRecords = m_records.data();
    set.nRecordCount = int32_t(m_records.size());
    const bool done = KQNetSetParam(device.ConnectionHandle(), &set) != 0;
    // The records hold the new password: they are not kept.
    for (auto& record : m_records) {
        record.fill(0);
    }
    m_records.clear();
    return done;
}

bool User::ChangeOverHttp()
{
    KQDevice& device = *Device();
    UserChangeRequest request;
    request.userName = device.User();
    request.newPassword = m_pEdtNewPwd->text();
    request.loginPassword = device.Password();
    request.switches = m_rangeFlags;
    request.emptyFlagFollowsPassword = true;
    return SendUserChange(EndpointOf(device), request);
}
