#pragma once

// A batch page as the main window holds it, for widget tests: the settings of one edition (texts
// read "T<n>"), a window with the real tool bar, the real worker pool, and devices listed in
// DeviceInfoMng's LAN list as a search leaves them, from the network SDK stand-in
// (kqnet_testing) or at the addresses of the device simulator (kq_test::DeviceSimulator).
//
//   kq_test::PageRig rig(20);
//   QVERIFY(rig.IsValid());
//   auto* page = rig.MakePage<ChangePassword>();
//   const QList<DeviceInfo*> devices = rig.ListKQNetDevices({"10.0.0.1", "10.0.0.2"}, "pw");
//   page->RefreshDeviceTable();
//   kq_test::PageRig::Check(page->Model(), devices);
//
// The rig empties the stand-in's table and the LAN list when it is made and when it goes; a
// test lets its batches end (or the pool drain) before that.

#include "sdk/common/SearchDevRsp.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordBuilder.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <json/value.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class BatchPage;
class CheckBoxTableModel;
class DeviceInfo;
class ToolBarFrame;

namespace kq_test {

class DeviceSimulator;

// What a page's message box showed.
struct SeenBox
{
    bool shown = false;
    QString title;       // the dialog's title
    QStringList texts;   // the texts of its labels
    int buttons = 0;     // visible buttons
    QString styleSheet;  // the dialog's own style sheet
};

// Answers the next modal message box by clicking its button that reads `buttonText` (numbered
// texts: 4 OK, 5 Cancel), noting what it showed.
std::unique_ptr<ModalAnswer> AnswerBox(SeenBox& seen, int buttonText = 4);

class PageRig
{
public:
    explicit PageRig(int edition);
    ~PageRig();

    PageRig(const PageRig&) = delete;
    PageRig& operator=(const PageRig&) = delete;

    bool IsValid() const { return m_settings.IsValid(); }
    EditionSettings& Settings() { return m_settings; }
    // Chooses the device protocol (0 HTTP JSON road, 1 network SDK road) as the title bar's menu
    // would; false when the edition does not offer it.
    bool UseProtocol(int protocol);

    QWidget* Window() const { return m_window.get(); }
    ToolBarFrame* ToolBar() const { return m_toolBar; }
    // The tool bar as a busy page leaves it (false) or an idle one (true).
    bool ToolBarEnabled() const;

    // A page on the window (further constructor arguments after the parent), handed the tool
    // bar as the main window does.
    template <class Page, class... Args>
    Page* MakePage(Args&&... args)
    {
        auto* page = new Page(m_window.get(), std::forward<Args>(args)...);
        page->SetToolBar(m_toolBar);
        return page;
    }

    // Adds stand-in devices (user "admin", the password) and lists them, in this order.
    QList<DeviceInfo*> ListKQNetDevices(const std::vector<std::string>& ips,
                                        const std::string& password);
    // Lists devices found with these records (e.g. the simulator's addresses and web ports).
    QList<DeviceInfo*> ListDevices(const std::vector<SearchDevRsp>& records);

    // Checks exactly the given devices in the model (the view's header follows).
    static void Check(CheckBoxTableModel* model, const QList<DeviceInfo*>& devices);

private:
    EditionSettings m_settings;
    std::unique_ptr<QWidget> m_window;
    ToolBarFrame* m_toolBar = nullptr;
};

// The simulated HTTP devices of a page test program. Device i has the id `<idPrefix><i>`, the
// address `<ipBase><i + 1>` and the MAC `<macBase><i>`; it logs in as "admin", and `fill` sets
// the rest of its "http" section (password, streams...). The simulator is the one the program
// shares, started with this configuration on first use.
//
//   void Fill(int i, Json::Value& http) { http["password"] = kLogin; }
//   const kq_test::SimDevices kSims{"pw", "127.0.3.", "00:11:22:33:44:0", 3, Fill};
//   rig.ListDevices(kSims.Records(2));
//   QCOMPARE(kSims.State(0)["password"].asString(), ...);
class SimDevices
{
public:
    using FillHttp = void (*)(int i, Json::Value& http);

    SimDevices(std::string idPrefix, std::string ipBase, std::string macBase, int count,
               FillHttp fill);

    std::string Id(int i) const { return m_idPrefix + std::to_string(i); }
    std::string Ip(int i) const { return m_ipBase + std::to_string(i + 1); }
    int Count() const { return m_count; }
    Json::Value Config() const;

    DeviceSimulator& Simulator() const;
    // What the simulator holds for device i (its "http_state").
    Json::Value State(int i) const;
    // The search record of device i (media port 9000, web port 80), for further settings.
    RecordBuilder Record(int i) const;
    // The records of the first `count` devices.
    std::vector<SearchDevRsp> Records(int count) const;

private:
    std::string m_idPrefix;
    std::string m_ipBase;
    std::string m_macBase;
    int m_count;
    FillHttp m_fill;
};

// True while one of the devices still has work queued or a login open.
bool InWork(const QList<DeviceInfo*>& devices);
// Drives the page's idle check until it leaves busy mode (at most about 30 s).
bool TickUntilIdle(BatchPage* page);
// Waits for every device to log out (at most about 30 s), then drives one idle tick, which must
// end the batch.
bool IdleAtFirstTickAfterLogout(BatchPage* page, const QList<DeviceInfo*>& devices);
// The text the page's table shows in the device's row, cell by cell (empty: no such row).
QStringList RowTexts(BatchPage* page, DeviceInfo* device);

}  // namespace kq_test
