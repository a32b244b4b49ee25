/*
 * Turns an edition number into the tool bar's layout by looking it up in four tables: the button
 * row, the buttons visible at start together with the protocol chooser, the size limits, and what
 * a protocol change shows or hides. Each lookup takes the first entry that lists the edition and
 * stops, and an edition in none keeps that table's fallback. Buttons are gathered into bitsets by
 * MakePageButtonSet, indexed by the enum's declaration order. The remaining flags come from direct
 * tests on the edition number.
 */
#include "base/edition/ToolBarEdition.h"

#include "base/edition/EditionList.h"

namespace {

using P = PageButton;

// Page buttons of the row, left to right.
struct RowEntry
{
    std::initializer_list<int> editions;
    std::initializer_list<PageButton> row;
};
// The order within an entry is the on-screen order; editions 0 and 23 differ only in where
// ChangePassword and RebootDevice sit.
const RowEntry kRows[] = {
    {{0, 8, 29},
     {P::Search, P::Upgrade, P::Config, P::StreamConfig, P::OSDConfig, P::RecoveryDevice,
      P::ImportExport, P::RebootDevice, P::ChangePassword, P::ExtranetSearch}},
    {{23, 34},
     {P::Search, P::Upgrade, P::Config, P::StreamConfig, P::OSDConfig, P::RecoveryDevice,
      P::ImportExport, P::ChangePassword, P::RebootDevice, P::ExtranetSearch}},
    {{5, 16}, {P::Search, P::Upgrade, P::Config, P::ImportExport, P::ExtranetSearch}},
    {{13, 36}, {P::Search, P::Upgrade, P::Config, P::DeviceInfo, P::ExtranetSearch}},
    {{22}, {P::Search, P::Upgrade, P::Config, P::DeviceInfo, P::ExtranetSearch, P::StreamConfig}},
    {{37}, {P::Search, P::Upgrade, P::Config, P::ExportExcel, P::ExtranetSearch}},
    {{38, 39},
     {P::Search, P::Upgrade, P::Config, P::ExportExcel, P::StreamConfig, P::OSDConfig,
      P::ChangePassword, P::ExtranetSearch}},
    {{40}, {P::Search, P::Upgrade, P::Config, P::RecoveryDevice, P::ChangeDevice}},
    {{43, 44},
     {P::Search, P::Upgrade, P::Config, P::ChangePassword, P::ExportExcel, P::ImportExport,
      P::OSDConfig, P::StreamConfig, P::InitialDevice, P::RebootDevice, P::ExtranetSearch}},
    {{45},
     {P::Search, P::Upgrade, P::Config, P::StreamConfig, P::OSDConfig, P::RecoveryDevice,
      P::ImportExport, P::ChangePassword, P::ExtranetSearch}},
    {{46},
     {P::Search, P::Upgrade, P::Config, P::InitialDevice, P::StreamConfig, P::OSDConfig,
      P::RecoveryDevice, P::ImportExport, P::RebootDevice, P::ChangePassword, P::ExtranetSearch}},
};
const std::initializer_list<PageButton> kDefaultRow = {P::Search, P::Upgrade, P::Config,
                                                       P::ExtranetSearch};

// Page buttons visible at the start besides search, upgrade and config, and whether the
// protocol chooser is shown.
struct ShownEntry
{
    std::initializer_list<int> editions;
    std::initializer_list<PageButton> buttons;
    bool protocolShown;
};
// Listed buttons are added to search, upgrade and config and never replace them. Edition 26 adds
// nothing yet shows the protocol chooser.
const ShownEntry kShown[] = {
    {{0, 8, 23, 29},
     {P::ImportExport, P::ChangePassword, P::StreamConfig, P::OSDConfig, P::RecoveryDevice,
      P::RebootDevice},
     false},
    {{5, 16}, {P::ImportExport}, false},
    {{13, 36}, {P::DeviceInfo}, true},
    {{20, 42}, {P::ExtranetSearch}, true},
    {{22}, {P::DeviceInfo, P::StreamConfig}, false},
    {{26}, {}, true},
    {{34},
     {P::ImportExport, P::ChangePassword, P::StreamConfig, P::OSDConfig, P::RecoveryDevice,
      P::RebootDevice},
     true},
    {{37}, {P::ExportExcel}, true},
    {{38, 39}, {P::ChangePassword, P::ExportExcel, P::StreamConfig, P::OSDConfig}, true},
    {{40}, {P::RecoveryDevice, P::ChangeDevice}, false},
    {{43, 44},
     {P::ImportExport, P::ChangePassword, P::ExportExcel, P::ExtranetSearch, P::StreamConfig,
      P::OSDConfig, P::InitialDevice, P::RebootDevice},
     false},
    {{45},
     {P::ImportExport, P::ChangePassword, P::StreamConfig, P::OSDConfig, P::RecoveryDevice},
     false},
    {{46},
     {P::ImportExport, P::ChangePassword, P::StreamConfig, P::OSDConfig, P::RecoveryDevice,
      P::InitialDevice, P::RebootDevice},
     false},
};

// Size limits of the page buttons (height 38 everywhere).
struct SizeEntry
{
    std::initializer_list<int> editions;
    std::initializer_list<PageButton> buttons;  // empty: all fifteen
    std::initializer_list<PageButton> allBut;   // used when buttons is empty
    int minimumWidth;
    int maximumWidth;
};
// Edition 46 uses the allBut form, so thirteen buttons, every one but ExportExcel and
// ExtranetSearch, get 85 to 110. Edition 45 lists its eight buttons, so only those get 108 to 160.
const SizeEntry kSizes[] = {
    {{45},
     {P::Search, P::Upgrade, P::Config, P::RecoveryDevice, P::ImportExport, P::ChangePassword,
      P::StreamConfig, P::OSDConfig},
     {},
     108,
     160},
    {{38},
     {P::Search, P::Upgrade, P::Config, P::ChangePassword, P::StreamConfig, P::OSDConfig,
      P::ExportExcel},
     {},
     95,
     122},
    {{46}, {}, {P::ExportExcel, P::ExtranetSearch}, 85, 110},
    {{23}, {}, {P::ExportExcel, P::ExtranetSearch, P::InitialDevice}, 101, 130},
    {{0, 8, 29, 34}, {}, {P::ExportExcel, P::ExtranetSearch, P::InitialDevice}, 85, 110},
    {{43, 44},
     {P::Search, P::Upgrade, P::Config, P::DeviceInfo, P::ImportExport, P::ChangePassword,
      P::ExportExcel, P::ExtranetSearch, P::StreamConfig, P::OSDConfig, P::InitialDevice,
      P::RebootDevice},
     {},
     85,
     100},
};
// When no size entry matches, the minimum and maximum are both 120, which fixes every button at
// 120 by 38.
constexpr int kDefaultButtonWidth = 120;
constexpr int kButtonHeight = 38;

// What a protocol change does to the page buttons (only editions with the protocol chooser).
struct ProtocolEntry
{
    std::initializer_list<int> editions;
    std::initializer_list<PageButton> follow;
    std::initializer_list<PageButton> hidden;
};
// Editions absent here leave both sets empty, so a protocol change moves none of their page
// buttons.
const ProtocolEntry kProtocolButtons[] = {
    {{13, 36},
     {P::DeviceInfo},
     {P::ImportExport, P::ChangePassword, P::ExportExcel, P::StreamConfig, P::OSDConfig,
      P::DeveloperPage}},
    {{20, 26, 42},
     {},
     {P::DeviceInfo, P::ImportExport, P::ChangePassword, P::ExportExcel, P::StreamConfig,
      P::OSDConfig, P::DeveloperPage}},
    {{34},
     {P::ImportExport, P::ChangePassword, P::StreamConfig, P::OSDConfig, P::RecoveryDevice,
      P::RebootDevice},
     {P::DeviceInfo, P::ExportExcel}},
    {{37},
     {P::ExportExcel},
     {P::DeviceInfo, P::ImportExport, P::ChangePassword, P::StreamConfig, P::OSDConfig,
      P::DeveloperPage}},
    {{38, 39},
     {P::ChangePassword, P::ExportExcel, P::StreamConfig, P::OSDConfig},
     {P::DeviceInfo, P::ImportExport, P::RecoveryDevice, P::InitialDevice, P::DeveloperPage}},
};

}  // namespace

// Each button sets the bit at its enum position, not at the page stack index the header names, so
// ChangePassword is bit 5. A repeated button sets the same bit again, and an empty list gives an
// empty set.
PageButtonSet MakePageButtonSet(std::initializer_list<PageButton> buttons)
{
    PageButtonSet set;
    for (PageButton b : buttons) {
        set.set(static_cast<size_t>(b));
    }
    return set;
}

ToolBarEdition ToolBarEditionFor(int edition)
{
    ToolBarEdition t;

    // An unlisted edition, such as 7, gets search, upgrade, config and extranet search.
    std::initializer_list<PageButton> row = kDefaultRow;
    for (const RowEntry& entry : kRows) {
        if (EditionIn(entry.editions, edition)) {
            row = entry.row;
            break;
        }
    }
    t.row = QVector<PageButton>(row);
    // Edition 22's row ends with StreamConfig, which is drawn without the usual spacing before it.
    if (edition == 22) {
        t.noSpacingBefore = MakePageButtonSet({P::StreamConfig});
    }
    t.trailingSpacing = edition == 40;

    t.shown = MakePageButtonSet({P::Search, P::Upgrade, P::Config});
    for (const ShownEntry& entry : kShown) {
        if (EditionIn(entry.editions, edition)) {
            t.shown |= MakePageButtonSet(entry.buttons);
            // protocolShown is set only here, so it stays false for an edition with no entry.
            t.protocolShown = entry.protocolShown;
            break;
        }
    }

    // By default every bit is set, so all fifteen buttons get the fixed 120 by 38 size unless a
    // size entry narrows the set.
    t.sized.set();
    t.minimumSize = t.maximumSize = QSize(kDefaultButtonWidth, kButtonHeight);
    for (const SizeEntry& entry : kSizes) {
        if (EditionIn(entry.editions, edition)) {
            if (entry.buttons.size() > 0) {
                t.sized = MakePageButtonSet(entry.buttons);
            } else {
                // Complementing flips all fifteen bits. For edition 23, for example, the three
                // listed buttons drop out and the other twelve get 101 to 130.
                t.sized = ~MakePageButtonSet(entry.allBut);
            }
            t.minimumSize = QSize(entry.minimumWidth, kButtonHeight);
            t.maximumSize = QSize(entry.maximumWidth, kButtonHeight);
            break;
        }
    }

    for (const ProtocolEntry& entry : kProtocolButtons) {
        if (EditionIn(entry.editions, edition)) {
            t.followProtocol = MakePageButtonSet(entry.follow);
            t.hiddenOnProtocol = MakePageButtonSet(entry.hidden);
            break;
        }
    }

    // Editions 43 and 44 drop the media port from the filter list and read filter column 2 as
    // model column 3. Edition 40 drops the channel count.
    t.filterOffersMediaPort = !EditionIn({43, 44}, edition);
    t.filterOffersChannelCount = edition != 40;
    t.filterColumn2Is3 = EditionIn({43, 44}, edition);
    // Each of these looks belongs to single editions: a language-dependent protocol box width for
    // 20 and 42, bold main buttons for 40, and named filter widgets for 10.
    t.protocolWidthByLanguage = EditionIn({20, 42}, edition);
    t.boldMainButtons = edition == 40;
    t.namedFilter = edition == 10;
    return t;
}
