// The panel's defaults page: which parameter groups the logged-in device offers, which the user
// ticked, and the reset of the ticked groups on both roads.

#include "access/DeviceCommands.h"
#include "access/PanelDeviceInfo.h"
#include "base/edition/PanelEdition.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceEndpoint.h"
#include "core/device/DeviceRoad.h"
#include "core/device/KQDevice.h"
#include "pages/deviceconfig/ConfigPages.h"
#include "pages/frame/PageTexts.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

using pagetexts::kReady;

// Text numbers for KQAppSetting::GetText: Validate's refusal, the two network radios and the
// reset-all box.
constexpr int kNothingChosenText = 82;
constexpr int kExceptNetworkText = 86;
constexpr int kWholeNetworkText = 87;
constexpr int kAllText = 219;

// Texts of the eight group boxes: display, record, advanced, intel, alarm, network, device,
// system; set A for the network SDK's devices, set B for the others.
constexpr int kTextsA[8] = {69, 71, 66, 85, 67, 70, 68, 72};
// Set B differs from set A only in the display, advanced and intel texts. The other five groups
// share their texts.
constexpr int kTextsB[8] = {34, 71, 194, 195, 67, 70, 68, 72};

const KQDevice::DeviceInformation& InfoOf(const KQDevice& device)
{
    return device.DeviceInfoBlock();
}

// Maps a box to the 0 or 1 byte the KQNet defaults block takes for each group.
uint8_t Ticked(const QCheckBox* box)
{
    return box->isChecked() ? 1 : 0;
}

}  // namespace

Default::~Default() = default;

void Default::BuildForm()
{
    resize(400, 300);
    auto* row = new QHBoxLayout(this);
    row->setObjectName("horizontalLayout_2");
    auto* column = new QVBoxLayout;
    column->setObjectName("verticalLayout");
    auto makeBox = [this](const char* name) {
        auto* box = new QCheckBox(this);
        box->setObjectName(name);
        return box;
    };
    m_pChkDisplay = makeBox("m_pChkDisplay");
    m_pChkRecord = makeBox("m_pChkRecord");
    m_pChkAdvanced = makeBox("m_pChkAdvanced");
    m_pChkIntel = makeBox("m_pChkIntel");
    m_pChkAlarm = makeBox("m_pChkAlarm");
    for (QCheckBox* box : {m_pChkDisplay, m_pChkRecord, m_pChkAdvanced, m_pChkIntel, m_pChkAlarm}) {
        column->addWidget(box);
    }
    auto* network = new QHBoxLayout;
    network->setObjectName("horizontalLayout");
    m_pChkNetWork = makeBox("m_pChkNetWork");
    m_pChkNetWork_2 = new QRadioButton(this);
    m_pChkNetWork_2->setObjectName("m_pChkNetWork_2");
    m_pChkNetWork_3 = new QRadioButton(this);
    m_pChkNetWork_3->setObjectName("m_pChkNetWork_3");
    network->addWidget(m_pChkNetWork);
    network->addWidget(m_pChkNetWork_2);
    network->addWidget(m_pChkNetWork_3);
    column->addLayout(network);
    m_pChkDevice = makeBox("m_pChkDevice");
    m_pChkSystem = makeBox("m_pChkSystem");
    m_pChkAll = makeBox("m_pChkAll");
    column->addWidget(m_pChkDevice);
    column->addWidget(m_pChkSystem);
    column->addWidget(m_pChkAll);
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    row->addLayout(column);
    row->addItem(new QSpacerItem(144, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    // Runs only after every box exists, because ApplyTextSet writes to all eight of them. The
    // radios start hidden, with the except-network radio (_2) pre-chosen, until the network box is
    // ticked on a kind-4 device.
    RetranslateUi();
    m_pChkNetWork_2->hide();
    m_pChkNetWork_3->hide();
    m_pChkNetWork_2->setChecked(true);
    // A programmatic setChecked does not emit clicked, so OnCherck ticking the network box does
    // not run the network handler and leaves the radios' visibility as it was.
    connect(m_pChkAll, &QCheckBox::clicked, this, &Default::OnCherck);
    connect(m_pChkNetWork, &QCheckBox::clicked, this, &Default::on_m_pChkNetWork_clicked);
}

void Default::ApplyTextSet(bool setB)
{
    // The boxes array is in the same order as the text tables (display, record, advanced, intel,
    // alarm, network, device, system), so index i pairs each box with its text.
    const int* texts = setB ? kTextsB : kTextsA;
    QCheckBox* boxes[8] = {m_pChkDisplay, m_pChkRecord,  m_pChkAdvanced, m_pChkIntel,
                           m_pChkAlarm,   m_pChkNetWork, m_pChkDevice,   m_pChkSystem};
    for (int i = 0; i < 8; ++i) {
        boxes[i]->setText(KQAppSetting::GetText(texts[i]));
    }
    m_pChkNetWork_2->setText(KQAppSetting::GetText(kExceptNetworkText));
    m_pChkNetWork_3->setText(KQAppSetting::GetText(kWholeNetworkText));
}

void Default::RetranslateUi()
{
    KQAppSetting* settings = KQAppSetting::Instance();
    // customEvent reacts to KQAppSetting's language and protocol events by calling back into this
    // method.
    settings->AddListener(this);
    const PanelEdition edition = PanelEditionFor(settings->EditionId());
    // Set A is used only when the edition does not ask for the JSON devices' texts and the
    // protocol setting is nonzero. For example, with groupTextsForJsonDevices false and protocol
    // 1, setA is true and kTextsA applies. With protocol 0, set B applies.
    const bool setA = !edition.groupTextsForJsonDevices && settings->DeviceProtocol() != 0;
    ApplyTextSet(!setA);
    // Where the edition does not offer reset-all, the box is hidden, and Validate ignores it under
    // the same edition test.
    if (edition.offersResetAll) {
        m_pChkAll->setText(KQAppSetting::GetText(kAllText));
    } else {
        m_pChkAll->hide();
    }
}

void Default::customEvent(QEvent* event)
{
    const int type = event->type();
    if (type == KQAppSetting::LanguageChangedEvent || type == KQAppSetting::ProtocolChangedEvent) {
        RetranslateUi();
    }
}

// Any one ticked group box is enough. The radios are never consulted. Boxes hidden by UpdateItems
// or SyncAllBox were unticked as they were hidden, so they cannot count here unless ticked again
// afterwards.
int Default::Validate() const
{
    for (const QCheckBox* box : {m_pChkDisplay, m_pChkRecord, m_pChkAdvanced, m_pChkIntel,
                                 m_pChkAlarm, m_pChkNetWork, m_pChkDevice, m_pChkSystem}) {
        if (box->isChecked()) {
            return kReady;
        }
    }
    if (PanelEditionFor(KQAppSetting::Instance()->EditionId()).offersResetAll &&
        m_pChkAll->isChecked()) {
        return kReady;
    }
    return kNothingChosenText;
}

bool Default::Offered(std::size_t group) const
{
    // An index past the end of m_offered counts as not offered, so the box for such a group is
    // hidden rather than read past the array.
    return group < m_offered.size() && m_offered[group];
}

bool Default::QueryResetRange()
{
    KQDevice* device = Device();
    // The reset range is known only on the HTTP road. On KQNet, or without a device, m_offered
    // stays as it was.
    if (device == nullptr || IsKQNetRoad()) {
        return false;
    }
    std::array<bool, kResetRangeGroupCount> offered{};
    if (!FetchResetRange(EndpointOf(*device), offered)) {
        return false;
    }
    // The fetch goes into a local array, so a failed fetch leaves the previous m_offered
    // untouched.
    m_offered = offered;
    return true;
}

bool Default::IsNetworkKind4() const
{
    const KQDevice* device = Device();
    if (device == nullptr) {
        return false;
    }
    const auto& info = InfoOf(*device);
    // The same value 4 is read from different fields per road: NetworkKind on KQNet,
    // HttpDeviceType on HTTP. Without a device the answer is false, which keeps the radios from
    // being shown.
    if (IsKQNetRoad()) {
        return panel_info::NetworkKind(info.data(), info.size()) == 4;
    }
    return panel_info::HttpDeviceType(info.data(), info.size()) == 4;
}

void Default::UpdateItems()
{
    KQDevice* device = Device();
    if (device == nullptr) {
        return;
    }
    const auto& info = InfoOf(*device);
    const int resetKind = panel_info::ResetKind(info.data(), info.size());
    const bool splitAlarm = resetKind == panel_info::kResetKindSplitAlarm;
    // The device's reset kind overrides the text set RetranslateUi chose, until the next language
    // or protocol change reapplies that choice.
    ApplyTextSet(splitAlarm);

    // On split-alarm devices the device's analysis flag is not read. The edition can then override
    // either way: only FromDevice keeps the device's answer, Always forces the intel box shown,
    // and any other value forces it hidden.
    bool analysis = splitAlarm ? false : panel_info::HasAnalysis(info.data(), info.size());
    const PanelEdition edition = PanelEditionFor(KQAppSetting::Instance()->EditionId());
    if (edition.analysis != PanelEdition::Analysis::FromDevice) {
        analysis = edition.analysis == PanelEdition::Analysis::Always;
    }
    // The advanced box is hidden only on a split-alarm device whose edition sets neither advanced
    // flag. It is unticked first, so a tick the user cannot see is never sent.
    if (edition.advancedAlwaysShown || !splitAlarm || edition.advancedShownOnSplitReset) {
        m_pChkAdvanced->show();
    } else {
        m_pChkAdvanced->setChecked(false);
        m_pChkAdvanced->hide();
    }
    if (analysis) {
        m_pChkIntel->show();
    } else {
        m_pChkIntel->setChecked(false);
        m_pChkIntel->hide();
    }
    // The alarm box is always hidden and cleared here. On the HTTP road, SyncAllBox shows it again
    // when the device offers the alarm group.
    m_pChkAlarm->setChecked(false);
    m_pChkAlarm->hide();

    const bool radios = m_pChkNetWork->isChecked() && IsNetworkKind4();
    m_pChkNetWork_2->setVisible(radios);
    m_pChkNetWork_3->setVisible(radios);

    // On the HTTP road, visibility is then decided again from m_offered. That makes
    // QueryResetRange the call to run first for the current device, or an earlier device's range
    // decides.
    if (!IsKQNetRoad()) {
        SyncAllBox();
    }
}

void Default::SyncAllBox()
{
    // On this road the radios follow whether the network group is offered, not the kind-4 test.
    const bool radios = Offered(OfferedNetwork) && m_pChkNetWork->isChecked();
    m_pChkNetWork_2->setVisible(radios);
    m_pChkNetWork_3->setVisible(radios);
    const std::pair<QCheckBox*, std::size_t> boxes[] = {
        {m_pChkAdvanced, OfferedEvent}, {m_pChkIntel, OfferedAi},
        {m_pChkRecord, OfferedRecord},  {m_pChkDisplay, OfferedChannel},
        {m_pChkDevice, OfferedDevice},  {m_pChkSystem, OfferedSystem},
        {m_pChkAlarm, OfferedAlarm},
    };
    // The pairs map display to the channel group, advanced to event and intel to AI. Unoffered
    // boxes are unticked before hiding so their ticks are not sent.
    for (const auto& [box, group] : boxes) {
        if (Offered(group)) {
            box->show();
        } else {
            box->setChecked(false);
            box->hide();
        }
    }
    // The network box stays visible even where the network group is not offered. Only its radios
    // depend on the offer.
    m_pChkNetWork->show();
}

void Default::on_m_pChkNetWork_clicked(bool checked)
{
    // On a device that is not kind 4, clicking the network box never shows or hides the radios.
    if (Device() == nullptr || !IsNetworkKind4()) {
        return;
    }
    m_pChkNetWork_2->setVisible(checked);
    m_pChkNetWork_3->setVisible(checked);
}

void Default::OnCherck()
{
    const bool all = m_pChkAll->isChecked();
    for (QCheckBox* box : {m_pChkDisplay, m_pChkRecord, m_pChkAdvanced, m_pChkIntel, m_pChkAlarm,
                           m_pChkNetWork, m_pChkDevice, m_pChkSystem}) {
        box->setChecked(all);
    }
    // Ticking "all" also picks the whole-network radio (_3). This touches only the radios' checked
    // state, not their visibility.
    if (all) {
        m_pChkNetWork_3->setChecked(true);
    } else {
        m_pChkNetWork_2->setChecked(false);
        m_pChkNetWork_3->setChecked(false);
    }
}

bool Default::RestoreDefaults()
{
    if (Device() == nullptr) {
        return false;
    }
    return IsKQNetRoad() ? RestoreOverKQNet() : RestoreOverHttp();
}

bool Default::RestoreOverKQNet()
{
    const KQDevice& device = *Device();
    const auto& info = InfoOf(device);
    // Worked out again here rather than kept from UpdateItems, so the block always matches the
    // device's current information.
    const bool splitAlarm =
        panel_info::ResetKind(info.data(), info.size()) == panel_info::kResetKindSplitAlarm;
    KQNetDefaultsBlock block{};
    block.nLength = int32_t(sizeof block);
    block.byDisplay = Ticked(m_pChkDisplay);
    block.byRecord = Ticked(m_pChkRecord);
    // With the radios shown, the network byte is 2 for except-network, 1 for whole network and 0
    // for neither. With them hidden, it is the plain 0 or 1 of the network box.
    if (!m_pChkNetWork_2->isHidden()) {
        block.byNetwork = m_pChkNetWork_2->isChecked() ? 2 : m_pChkNetWork_3->isChecked() ? 1 : 0;
    } else {
        block.byNetwork = Ticked(m_pChkNetWork);
    }
    // The condition binds as (splitAlarm && advanced ticked). For example, on a split-alarm device
    // with advanced ticked, byAlarm is 1 even though the alarm box is hidden and clear. Otherwise
    // the alarm box alone decides.
    block.byAlarm = splitAlarm && m_pChkAdvanced->isChecked() ? 1 : Ticked(m_pChkAlarm);
    block.byDevice = Ticked(m_pChkDevice);
    block.bySystem = Ticked(m_pChkSystem);
    block.byAdvanced = Ticked(m_pChkAdvanced);
    block.byIntelligent = Ticked(m_pChkIntel);
    KQNetSetRecord request{};
    request.nType = KQNET_PARAM_DEFAULTS;
    request.pBlock = &block;
    return KQNetSetParam(device.ConnectionHandle(), &request) != 0;
}

bool Default::RestoreOverHttp()
{
    const KQDevice& device = *Device();
    PanelResetRequest request;
    // The device's offered groups travel with the ticks, taken from the last successful
    // QueryResetRange.
    request.offered = m_offered;
    PanelResetGroups& groups = request.groups;
    groups.channel = m_pChkDisplay->isChecked();
    groups.record = m_pChkRecord->isChecked();
    groups.event = m_pChkAdvanced->isChecked();
    groups.alarm = m_pChkAlarm->isChecked();
    groups.ai = m_pChkIntel->isChecked();
    groups.network = m_pChkNetWork->isChecked();
    groups.exceptNetwork = m_pChkNetWork->isChecked() && m_pChkNetWork_2->isChecked();
    groups.device = m_pChkDevice->isChecked();
    groups.system = m_pChkSystem->isChecked();
    // Only an Accepted outcome counts as success. Every other outcome of SendReset makes the reset
    // report failure.
    return SendReset(EndpointOf(device), device.Password(), request) == ResetOutcome::Accepted;
}
