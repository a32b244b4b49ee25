#pragma once

#include <QSize>
#include <QVector>

#include <bitset>
#include <initializer_list>

// The tool bar's page buttons, in member order. The comment names the page stack index.
enum class PageButton : int {
    Search,          // 0
    Upgrade,         // 1
    Config,          // 2
    DeviceInfo,      // 3
    ImportExport,    // 4
    ChangePassword,  // 7
    ExportExcel,     // 5
    ExtranetSearch,  // 6
    StreamConfig,    // 8
    OSDConfig,       // 9
    RecoveryDevice,  // 10
    InitialDevice,   // 11
    RebootDevice,    // 12
    ChangeDevice,    // 13
    DeveloperPage,   // 14
};
constexpr int kPageButtonCount = 15;

using PageButtonSet = std::bitset<kPageButtonCount>;
PageButtonSet MakePageButtonSet(std::initializer_list<PageButton> buttons);

// What an OEM edition shows in the tool bar.
struct ToolBarEdition
{
    QVector<PageButton> row;        // page buttons of the row, left to right
    PageButtonSet noSpacingBefore;  // row buttons not preceded by the usual 10-pixel spacing
    bool trailingSpacing = false;   // one more 10-pixel spacing after the row's buttons
    PageButtonSet shown;            // page buttons visible at the start
    bool protocolShown = false;     // the protocol label and box (the main window follows it)
    PageButtonSet sized;            // buttons that get the size limits below
    QSize minimumSize;
    QSize maximumSize;
    PageButtonSet followProtocol;          // shown with the normal protocol, hidden with ONVIF
    PageButtonSet hiddenOnProtocol;        // hidden on every protocol change
    bool filterOffersMediaPort = true;     // the filter list offers the media port (text 33)
    bool filterOffersChannelCount = true;  // the filter list offers the channel count (text 34)
    bool filterColumn2Is3 = false;         // column 2 of the filter means model column 3
    bool protocolWidthByLanguage = false;  // protocol box 120 wide for language 2, else 105
    bool boldMainButtons = false;          // bold search, upgrade, config, recovery, change device
    bool namedFilter = false;              // filter edit "ToolBarEdit", filter box "ToolBarCombox"
};

ToolBarEdition ToolBarEditionFor(int edition);
