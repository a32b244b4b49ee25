// The stream and OSD pages on the HTTP JSON road against simulated devices: what a query leaves,
// what a set and a clock setting deliver to every checked device, and how each batch ends (the
// idle check after the last logout, or the completion when every login fails). The simulator
// runs inside the test's network namespace.

#include "access/OsdApi.h"
#include "base/pool/WorkThreadPool.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "pages/frame/PageClock.h"
#include "pages/osd/OSDConfig.h"
#include "pages/osd/OSDConfigForm.h"
#include "pages/stream/StreamConfigFrame.h"
#include "pages/stream/StreamConfigFrameForm.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/PageRig.h"
#include "tests/support/RecordBuilder.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include <json/value.h>

#include <algorithm>
#include <memory>
#include <vector>

using kq_test::IdleAtFirstTickAfterLogout;
using kq_test::PageRig;
using kq_test::RowTexts;

namespace {

constexpr int kNeverElapses = 3600 * 1000;
constexpr const char* kLogin = "P4ssw0rdS3cr3t";
constexpr int kSimDeviceCount = 3;

void FillHttp(int i, Json::Value& http)
{
    http["password"] = kLogin;
    // Each device streams and shows its own settings.
    Json::Value& main = http["streams"]["MainStream"];
    main["resolution"] = i % 2 ? "1280*720" : "2560*1440";
    main["fps"] = 11 + i;
    main["video_encode_type"] = i % 2 ? "H265" : "H264";
    main["bitrate_mode"] = "UserDefined";
    main["bitrate"] = 1500 + 100 * i;
    main["custom_bitrate"] = 1500 + 100 * i;
    Json::Value& osd = http["osd"]["CH1"];
    osd["name"] = "door" + std::to_string(i);
    osd["name_pos"].append(10 + i);
    osd["name_pos"].append(20 + i);
    osd["date_pos"].append(300 + i);
    osd["date_pos"].append(40 + i);
}

const kq_test::SimDevices kSims{"so", "127.0.3.", "00:11:22:33:55:0", kSimDeviceCount, FillHttp};

constexpr const char* kMainStreamGet = "/API/StreamConfig/MainStream/Get";
// How long the slow device of a query keeps its answer back.
constexpr double kSlowAnswerSeconds = 1.5;

// A main stream that only device i answers with.
Json::Value OwnMainStream(int i)
{
    Json::Value stream;
    stream["resolution"] = i % 2 ? "1280*720" : "1920*1080";
    stream["fps"] = 12 + 13 * i;
    stream["video_encode_type"] = i % 2 ? "H265" : "H264";
    stream["bitrate_mode"] = "UserDefined";
    stream["bitrate"] = 3000 + 500 * i;
    stream["custom_bitrate"] = 3000 + 500 * i;
    return stream;
}

// Every simulated device has the settings of OwnMainStream (earlier tests may have made the
// devices' streams alike).
bool GiveOwnMainStreams()
{
    for (int i = 0; i < kSimDeviceCount; ++i) {
        Json::Value reply;
        reply["result"] = "success";
        reply["data"]["channel_info"]["CH1"] = OwnMainStream(i);
        if (!kSims.Simulator().SetReply(kSims.Id(i), kMainStreamGet, reply)) {
            return false;
        }
    }
    return true;
}

// Empty when device i holds the main stream `expected`; otherwise what it holds.
QString MainStreamMismatch(int i, const Json::Value& expected)
{
    const Json::Value stream = kSims.State(i)["streams"]["MainStream"];
    for (const char* member :
         {"resolution", "fps", "video_encode_type", "bitrate_mode", "bitrate", "custom_bitrate"}) {
        if (stream[member] != expected[member]) {
            return QString("device %1: %2 differs in %3")
                .arg(i)
                .arg(QString::fromStdString(stream.toStyledString()))
                .arg(member);
        }
    }
    return {};
}

// True when the device `slow` answered the last stream query after every other device: each
// other one was asked after it and answers at once, so it must have been asked no later than
// the slow device's answer went out.
bool AnsweredLast(int slow)
{
    double slowAsked = -1;
    QList<double> othersAsked;
    for (const Json::Value& entry : kSims.Simulator().LogOf("http")) {
        if (entry["target"].asString() != kMainStreamGet) {
            continue;
        }
        if (entry["device"].asString() == kSims.Id(slow)) {
            slowAsked = entry["time"].asDouble();
        } else {
            othersAsked << entry["time"].asDouble();
        }
    }
    if (slowAsked < 0 || othersAsked.size() != kSimDeviceCount - 1) {
        return false;
    }
    // A generous bound on how long the other devices take to answer.
    const double slowAnswered = slowAsked + kSlowAnswerSeconds;
    return std::all_of(othersAsked.begin(), othersAsked.end(),
                       [slowAnswered](double asked) { return asked + 0.25 < slowAnswered; });
}

// The device in the table's top row.
DeviceInfo* TopDevice(BatchPage* page)
{
    return page->Model()->DeviceAt(page->View()->model()->index(0, 3));
}

// Clicks the device's row as a user picks the source of a set; false when it is not shown.
bool ClickRowOf(BatchPage* page, DeviceInfo* device)
{
    QAbstractItemModel* shown = page->View()->model();
    for (int row = 0; row < shown->rowCount(); ++row) {
        if (page->Model()->DeviceAt(shown->index(row, 3)) == device) {
            page->onClickTableView(shown->index(row, 3));
            return true;
        }
    }
    return false;
}

// Every simulated device, of one type, with one channel.
std::vector<SearchDevRsp> OneChannelRecords()
{
    std::vector<SearchDevRsp> records;
    for (int i = 0; i < kSims.Count(); ++i) {
        records.push_back(kSims.Record(i).Type("IPC-S2").Channels(1));
    }
    return records;
}

}  // namespace

class StreamOsdSimTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void streamQueryThenSetCopiesOneQueriedDevice();
    void streamSetCopiesTheDeviceOnTop_data();
    void streamSetCopiesTheDeviceOnTop();
    void streamSetWithoutTheSourcesSettingsShows193_data();
    void streamSetWithoutTheSourcesSettingsShows193();
    void subStreamQueryThenMainStreamSetShows193();
    void streamBatchWhoseLoginsAllFailEndsByCompletion();
    void streamRowsShowOnlyWhatDevicesAnswered();
    void setTimeWritesTheTimeEachRequestLeaves();
    void osdQueryFillsColumnsAndSetSendsEdits();
    void osdQueryShowsAMegabyteNameCutToItsWidth();

private:
    // A stream page over every listed device, checked, with the given login, idle only when told.
    StreamConfigFrame* MakeStreamPage(const char* password);
    // Queries the checked devices and waits until the batch has ended and reported.
    static bool Query(StreamConfigFrame* page, const QList<DeviceInfo*>& checked);
    // Presses Set, which must refuse with message 193 and send nothing to any device.
    void ExpectSetRefusedWith193(StreamConfigFrame* page);

    std::unique_ptr<PageRig> m_rig;
    QList<DeviceInfo*> m_devices;
};

namespace {

// A stream or OSD page over the devices, all checked, with the given login, idle only when told.
template <class Page>
Page* MakeCheckedPage(PageRig& rig, const QList<DeviceInfo*>& devices, const char* password)
{
    auto* page = rig.MakePage<Page>();
    page->SetIdlePeriod(kNeverElapses);
    page->Form()->m_pEditUserName->setText("admin");
    page->Form()->m_pEditPassword->setText(password);
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    return page;
}

}  // namespace

StreamConfigFrame* StreamOsdSimTest::MakeStreamPage(const char* password)
{
    return MakeCheckedPage<StreamConfigFrame>(*m_rig, m_devices, password);
}

bool StreamOsdSimTest::Query(StreamConfigFrame* page, const QList<DeviceInfo*>& checked)
{
    page->Form()->m_pBtnQuery->click();
    if (!IdleAtFirstTickAfterLogout(page, checked)) {
        return false;
    }
    QCoreApplication::sendPostedEvents(page);
    return true;
}

void StreamOsdSimTest::ExpectSetRefusedWith193(StreamConfigFrame* page)
{
    std::vector<Json::Value> mainStreams;
    QList<int> statuses;
    for (int i = 0; i < kSimDeviceCount; ++i) {
        mainStreams.push_back(kSims.State(i)["streams"]["MainStream"]);
        statuses << m_devices.at(i)->Status();
    }
    kSims.Simulator().ClearLog();
    kq_test::SeenBox seen;
    {
        auto answer = kq_test::AnswerBox(seen);
        page->Form()->m_pBtnSet->click();
    }
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QString("T6"));
    QVERIFY2(seen.texts.contains("T193"), qPrintable(seen.texts.join('|')));
    QVERIFY(!page->IsBusy());
    for (int i = 0; i < kSimDeviceCount; ++i) {
        QCOMPARE(m_devices.at(i)->WorkCount(), 0);
        QCOMPARE(m_devices.at(i)->Status(), statuses.at(i));
        QVERIFY(kSims.State(i)["streams"]["MainStream"] == mainStreams.at(i));
    }
    QCOMPARE(kSims.Simulator().LogOf("http").size(), 0u);
}

void StreamOsdSimTest::initTestCase()
{
    QVERIFY2(kSims.Simulator().IsRunning(), kSims.Simulator().Error().c_str());
}

void StreamOsdSimTest::init()
{
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->IsValid());
    QVERIFY(m_rig->UseProtocol(0));
    m_devices = m_rig->ListDevices(OneChannelRecords());
}

void StreamOsdSimTest::cleanup()
{
    WorkThreadPool* pool = WorkThreadPool::Instance();
    QTRY_COMPARE(pool->IdleThreadCount(), pool->ThreadCount());
    for (DeviceInfo* device : DeviceInfoMng::Instance()->LanDevices()) {
        QTRY_COMPARE(device->WorkCount(), 0);
    }
    m_rig.reset();
    SetPageClock(nullptr);
    QVERIFY(kSims.Simulator().Reset());
}

void StreamOsdSimTest::streamQueryThenSetCopiesOneQueriedDevice()
{
    auto* page = MakeStreamPage(kLogin);

    page->Form()->m_pBtnQuery->click();
    QVERIFY(IdleAtFirstTickAfterLogout(page, m_devices));
    QCoreApplication::sendPostedEvents(page);
    for (DeviceInfo* device : m_devices) {
        QCOMPARE(device->Status(), int(StatusQueryDone));
    }
    // The template is the settings the device on top answered.
    const StreamConfigFrame::Template queried = page->StreamTemplate();
    QCOMPARE(queried.stream, 0);
    const int source = queried.frameRate.toInt() - 11;
    QVERIFY2(source >= 0 && source < kSimDeviceCount, qPrintable(queried.frameRate));
    const Json::Value sourceStream = kSims.State(source)["streams"]["MainStream"];

    page->Form()->m_pBtnSet->click();
    QVERIFY(IdleAtFirstTickAfterLogout(page, m_devices));
    for (int i = 0; i < kSimDeviceCount; ++i) {
        QCOMPARE(m_devices.at(i)->Status(), int(StatusDone));
        const Json::Value stream = kSims.State(i)["streams"]["MainStream"];
        QCOMPARE(stream["fps"].asInt(), sourceStream["fps"].asInt());
        QCOMPARE(stream["resolution"].asString(), sourceStream["resolution"].asString());
        QCOMPARE(stream["video_encode_type"].asString(),
                 sourceStream["video_encode_type"].asString());
        QCOMPARE(stream["bitrate"].asInt(), sourceStream["bitrate"].asInt());
    }
}

void StreamOsdSimTest::streamSetCopiesTheDeviceOnTop_data()
{
    QTest::addColumn<int>("clickedBeforeQuery");  // -1: no click
    QTest::addColumn<int>("clickedAfterQuery");   // -1: no click
    QTest::addColumn<int>("slow");                // answers the query last
    QTest::addColumn<int>("source");              // on top when the set starts

    QTest::newRow("click after query on the first") << -1 << 0 << 2 << 0;
    QTest::newRow("click after query on the second") << -1 << 1 << 2 << 1;
    QTest::newRow("click after query on the third") << -1 << 2 << 0 << 2;
    QTest::newRow("click before query on the second") << 1 << -1 << 2 << 1;
    QTest::newRow("click before query on the third") << 2 << -1 << 1 << 2;
    QTest::newRow("no click") << -1 << -1 << 2 << 0;
}

// Queried devices of one type, each with settings of its own, one of them slow to answer: the
// set copies the settings of the device on top (the clicked one, before or after the query, or
// without a click the first checked one) into every checked device, whichever device answered
// last and whichever the regrouping moved last.
void StreamOsdSimTest::streamSetCopiesTheDeviceOnTop()
{
    QFETCH(int, clickedBeforeQuery);
    QFETCH(int, clickedAfterQuery);
    QFETCH(int, slow);
    QFETCH(int, source);
    auto* page = MakeStreamPage(kLogin);
    QVERIFY(GiveOwnMainStreams());
    Json::Value late;
    late["http_delay"] = kSlowAnswerSeconds;
    late["http_paths"].append(kMainStreamGet);
    QVERIFY(kSims.Simulator().SetFaults(kSims.Id(slow), late));

    if (clickedBeforeQuery >= 0) {
        QVERIFY(ClickRowOf(page, m_devices.at(clickedBeforeQuery)));
    }
    kSims.Simulator().ClearLog();
    QVERIFY(Query(page, m_devices));
    QVERIFY(AnsweredLast(slow));
    if (clickedAfterQuery >= 0) {
        QVERIFY(ClickRowOf(page, m_devices.at(clickedAfterQuery)));
    }
    QCOMPARE(TopDevice(page), m_devices.at(source));
    const Json::Value expected = OwnMainStream(source);
    QCOMPARE(page->StreamTemplate().frameRate, QString::number(expected["fps"].asInt()));

    page->Form()->m_pBtnSet->click();
    QVERIFY(IdleAtFirstTickAfterLogout(page, m_devices));
    for (int i = 0; i < kSimDeviceCount; ++i) {
        QCOMPARE(m_devices.at(i)->Status(), int(StatusDone));
        const QString mismatch = MainStreamMismatch(i, expected);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
}

void StreamOsdSimTest::streamSetWithoutTheSourcesSettingsShows193_data()
{
    QTest::addColumn<int>("clicked");    // -1: no click
    QTest::addColumn<int>("failing");    // refuses a second query; -1: none
    QTest::addColumn<int>("unqueried");  // checked only after the query; -1: none

    QTest::newRow("query of the top device failed") << -1 << 0 << -1;
    QTest::newRow("query of the clicked device failed") << 1 << 1 << -1;
    QTest::newRow("top device not queried") << -1 << -1 << 0;
}

// The device on top has not told this page its settings, or its last query failed: the set
// copies nothing, not even what another device answered or what the top device answered before.
void StreamOsdSimTest::streamSetWithoutTheSourcesSettingsShows193()
{
    QFETCH(int, clicked);
    QFETCH(int, failing);
    QFETCH(int, unqueried);
    auto* page = MakeStreamPage(kLogin);
    QVERIFY(GiveOwnMainStreams());
    if (clicked >= 0) {
        QVERIFY(ClickRowOf(page, m_devices.at(clicked)));
    }
    QList<DeviceInfo*> queried = m_devices;
    if (unqueried >= 0) {
        queried.removeAt(unqueried);
    }
    PageRig::Check(page->Model(), queried);
    QVERIFY(Query(page, queried));
    if (failing >= 0) {
        Json::Value refuse;
        refuse["http_status"] = 500;
        refuse["http_paths"].append(kMainStreamGet);
        QVERIFY(kSims.Simulator().SetFaults(kSims.Id(failing), refuse));
        QVERIFY(Query(page, queried));
        QCOMPARE(m_devices.at(failing)->Status(), int(StatusQueryFailed));
    }
    PageRig::Check(page->Model(), m_devices);
    QCOMPARE(TopDevice(page), m_devices.at(clicked >= 0 ? clicked : 0));
    QCOMPARE(page->StreamTemplate().stream, -1);

    ExpectSetRefusedWith193(page);
}

void StreamOsdSimTest::subStreamQueryThenMainStreamSetShows193()
{
    auto* page = MakeStreamPage(kLogin);

    QComboBox* streams = page->Form()->m_pStreamComBox;
    streams->setCurrentIndex(1);
    page->Form()->m_pBtnQuery->click();
    QVERIFY(IdleAtFirstTickAfterLogout(page, m_devices));
    QCoreApplication::sendPostedEvents(page);
    for (DeviceInfo* device : m_devices) {
        QCOMPARE(device->Status(), int(StatusQueryDone));
    }
    // The devices answered with their sub stream, which is now the template.
    QCOMPARE(page->StreamTemplate().stream, 1);
    QCOMPARE(page->StreamTemplate().frameRate,
             QString::number(kSims.State(0)["streams"]["SubStream"]["fps"].asInt()));

    // The main stream is chosen: the sub stream's settings must not reach it.
    std::vector<Json::Value> mainStreams;
    for (int i = 0; i < kSimDeviceCount; ++i) {
        mainStreams.push_back(kSims.State(i)["streams"]["MainStream"]);
    }
    streams->setCurrentIndex(0);
    ExpectSetRefusedWith193(page);
    if (QTest::currentTestFailed()) {
        return;
    }

    // Back on the sub stream the same template is taken and delivered.
    streams->setCurrentIndex(1);
    page->Form()->m_pBtnSet->click();
    QVERIFY(IdleAtFirstTickAfterLogout(page, m_devices));
    QStringList setTargets;
    for (const Json::Value& entry : kSims.Simulator().LogOf("http")) {
        if (entry["target"].asString().find("/Set") != std::string::npos) {
            setTargets << QString::fromStdString(entry["target"].asString());
        }
    }
    QCOMPARE(setTargets.size(), kSimDeviceCount);
    for (int i = 0; i < kSimDeviceCount; ++i) {
        QCOMPARE(m_devices.at(i)->Status(), int(StatusDone));
        QCOMPARE(setTargets.at(i), QString("/API/StreamConfig/SubStream/Set"));
        QVERIFY(kSims.State(i)["streams"]["MainStream"] == mainStreams.at(i));
    }
}

void StreamOsdSimTest::streamBatchWhoseLoginsAllFailEndsByCompletion()
{
    auto* page = MakeStreamPage("wrong");

    page->Form()->m_pBtnQuery->click();
    QVERIFY(page->IsBusy());
    // No idle tick is driven: only the completion can end the batch.
    QTRY_VERIFY(!page->IsBusy());
    for (DeviceInfo* device : m_devices) {
        QVERIFY(device->Status() != StatusQueryDone);
        QVERIFY(device->Status() != StatusInWork);
    }
}

void StreamOsdSimTest::streamRowsShowOnlyWhatDevicesAnswered()
{
    auto* page = MakeStreamPage(kLogin);
    // The stream columns: resolution, frame rate, codec, bit rate.
    const auto columns = [page](DeviceInfo* device) {
        const QStringList row = RowTexts(page, device);
        QStringList texts;
        for (int label : {175, 176, 177, 181}) {
            const int column = page->Model()->LabelNumbers().indexOf(label);
            texts << (column < 0 || column >= row.size() ? QStringLiteral("?") : row.at(column));
        }
        return texts;
    };
    // Each device answers with a main stream of its own (earlier tests may have made the
    // simulated devices' streams alike).
    const auto answer = [](int i, bool fixed) {
        Json::Value command;
        command["cmd"] = "http_set_reply";
        command["device"] = kSims.Id(i);
        command["path"] = "/API/StreamConfig/MainStream/Get";
        if (fixed) {
            Json::Value& channel = command["reply"]["data"]["channel_info"]["CH1"];
            channel["resolution"] = i % 2 ? "1280*720" : "2560*1440";
            channel["fps"] = 41 + i;
            channel["video_encode_type"] = i % 2 ? "H265" : "H264";
            channel["bitrate_mode"] = "UserDefined";
            channel["bitrate"] = 2100 + 100 * i;
            channel["custom_bitrate"] = 2100 + 100 * i;
        } else {
            command["reply"] = Json::Value();
        }
        kSims.Simulator().Call(command);
    };
    const auto held = [](int i) {
        return QStringList{i % 2 ? "1280*720" : "2560*1440", QString::number(41 + i),
                           i % 2 ? "H265" : "H264", QString::number(2100 + 100 * i)};
    };
    for (int i = 0; i < kSimDeviceCount; ++i) {
        answer(i, true);
    }
    const QStringList nothing{QString(), QString(), QString(), QString()};
    for (DeviceInfo* device : m_devices) {
        QCOMPARE(columns(device), nothing);
    }

    page->Form()->m_pBtnQuery->click();
    QVERIFY(IdleAtFirstTickAfterLogout(page, m_devices));
    QCoreApplication::sendPostedEvents();
    for (int i = 0; i < kSimDeviceCount; ++i) {
        QCOMPARE(columns(m_devices.at(i)), held(i));
    }
    for (int i = 0; i < kSimDeviceCount; ++i) {
        answer(i, false);
    }
    // The template is one device's stream; every other device holds a stream of its own.
    const int source = page->StreamTemplate().frameRate.toInt() - 41;
    QVERIFY(source >= 0 && source < kSimDeviceCount);

    // A set whose logins all fail: the copied values reach no device and no row.
    page->Form()->m_pEditPassword->setText("wr0ng-S3cr3t");
    page->Form()->m_pBtnSet->click();
    QTRY_VERIFY(!page->IsBusy());
    QCoreApplication::sendPostedEvents();
    for (int i = 0; i < kSimDeviceCount; ++i) {
        DeviceInfo* device = m_devices.at(i);
        QVERIFY(device->Status() != StatusDone && device->Status() != StatusInWork);
        QCOMPARE(columns(device), held(i));
        if (i != source) {
            QVERIFY(columns(device) != held(source));
        }
        QVERIFY2(RowTexts(page, device).contains(device->GetStatusText()),
                 qPrintable(RowTexts(page, device).join('|')));
    }
    // The template is still the top device's own stream: a refused set leaves it as it was.
    const QString rate = page->StreamTemplate().frameRate;
    QVERIFY2(rate.toInt() >= 41 && rate.toInt() < 41 + kSimDeviceCount, qPrintable(rate));
}

void StreamOsdSimTest::setTimeWritesTheTimeEachRequestLeaves()
{
    const QDateTime fixed(QDate(2031, 4, 6), QTime(5, 7, 9), Qt::OffsetFromUTC, 2 * 3600);
    SetPageClock([fixed] { return fixed; });
    // One device answers its login and its clock query 2 s late each, so its clock setting
    // leaves at least 4 s after the click, while the others' leave at once. Its answer to the
    // setting itself comes on time: a late one would change nothing the device stores.
    constexpr int kSlow = 1;
    Json::Value faults;
    faults["http_delay"] = 2;
    faults["http_paths"].append("/API/Web/Login");
    faults["http_paths"].append("/API/SystemConfig/DateTime/Get");
    QVERIFY(kSims.Simulator().SetFaults(kSims.Id(kSlow), faults));
    auto* page = MakeStreamPage(kLogin);

    page->Form()->m_pBtnSetTime->click();
    QVERIFY(IdleAtFirstTickAfterLogout(page, m_devices));
    for (int i = 0; i < kSimDeviceCount; ++i) {
        QCOMPARE(m_devices.at(i)->Status(), int(StatusDone));
        QCOMPARE(m_devices.at(i)->TimeToSet(), fixed);
        const Json::Value clock = kSims.State(i)["date_time"];
        QCOMPARE(QString::fromStdString(clock["time_zone"].asString()), QString("GMT+2:00"));
        QDateTime stored = QDateTime::fromString(
            QString::fromStdString(clock["date"].asString() + " " + clock["time"].asString()),
            "dd/MM/yyyy hh:mm:ss");
        QVERIFY2(stored.isValid(), clock.toStyledString().c_str());
        stored.setOffsetFromUtc(2 * 3600);
        const QString seen =
            QString("device %1 stores %2").arg(i).arg(stored.toString(Qt::ISODate));
        if (i == kSlow) {
            QVERIFY2(stored >= fixed.addSecs(4), qPrintable(seen));
        } else {
            QVERIFY2(stored >= fixed && stored <= fixed.addSecs(1), qPrintable(seen));
        }
    }
}

void StreamOsdSimTest::osdQueryFillsColumnsAndSetSendsEdits()
{
    auto* page = MakeCheckedPage<OSDConfig>(*m_rig, m_devices, kLogin);
    Ui_OSDConfig* form = page->Form();

    form->m_pBtnQuery->click();
    QVERIFY(IdleAtFirstTickAfterLogout(page, m_devices));
    QCoreApplication::sendPostedEvents(page);
    for (int i = 0; i < kSimDeviceCount; ++i) {
        DeviceInfo* device = m_devices.at(i);
        QCOMPARE(device->Status(), int(StatusQueryDone));
        const QStringList row = RowTexts(page, device);
        const QString n = QString::number(i);
        QVERIFY2(row.contains("door" + n), qPrintable(row.join('|')));
        QVERIFY2(row.contains(QString("%1,%2").arg(10 + i).arg(20 + i)), qPrintable(row.join('|')));
        QVERIFY2(row.contains(QString("%1,%2").arg(300 + i).arg(40 + i)),
                 qPrintable(row.join('|')));
    }

    // The edits say what goes out; a slider moved afterwards by the program does not count.
    form->m_pEditXvalue->setText("120");
    form->m_pEditYValue->setText("300");
    form->m_pEditDateXvalue->setText("7");
    form->m_pEditdateYValue->setText("551");
    form->m_pEditChnName->setText(QString::fromUtf8("\u95e8gate"));
    form->m_pBtnSet->click();
    QVERIFY(IdleAtFirstTickAfterLogout(page, m_devices));
    for (int i = 0; i < kSimDeviceCount; ++i) {
        QCOMPARE(m_devices.at(i)->Status(), int(StatusDone));
        const Json::Value osd = kSims.State(i)["osd"]["CH1"];
        QCOMPARE(QString::fromStdString(osd["name"].asString()), QString::fromUtf8("\u95e8gate"));
        QCOMPARE(osd["name_pos"][0].asInt(), 120);
        QCOMPARE(osd["name_pos"][1].asInt(), 300);
        QCOMPARE(osd["date_pos"][0].asInt(), 7);
        QCOMPARE(osd["date_pos"][1].asInt(), 551);
    }

    // The page hands an empty name on like any other (no check of its own); the HTTP road's
    // set then refuses it per device, and the devices keep their names.
    form->m_pEditChnName->clear();
    form->m_pBtnSet->click();
    QVERIFY(page->IsBusy());
    for (DeviceInfo* device : m_devices) {
        QCOMPARE(device->OsdChannelName(), QString());
    }
    QVERIFY(IdleAtFirstTickAfterLogout(page, m_devices));
    for (int i = 0; i < kSimDeviceCount; ++i) {
        QCOMPARE(m_devices.at(i)->Status(), int(StatusFailed));
        QCOMPARE(QString::fromStdString(kSims.State(i)["osd"]["CH1"]["name"].asString()),
                 QString::fromUtf8("\u95e8gate"));
    }
}

void StreamOsdSimTest::osdQueryShowsAMegabyteNameCutToItsWidth()
{
    // Device 0 answers a channel name of 1 MB (three-byte characters); the others their own.
    const QString longName(1024 * 1024 / 3, QChar(0x95E8));
    Json::Value reply;
    reply["result"] = "success";
    Json::Value& name = reply["data"]["channel_info"]["CH1"]["name"];
    name["text"] = longName.toStdString();
    name["pos"]["x"] = 10;
    name["pos"]["y"] = 20;
    QVERIFY(kSims.Simulator().SetReply(kSims.Id(0), "/API/ChannelConfig/OSD/Get", reply));

    auto* page = MakeCheckedPage<OSDConfig>(*m_rig, m_devices, kLogin);
    page->Form()->m_pBtnQuery->click();
    QVERIFY(IdleAtFirstTickAfterLogout(page, m_devices));
    QCoreApplication::sendPostedEvents(page);

    const QString shown = longName.left(int(kOsdNameTextWidth));
    QCOMPARE(m_devices.at(0)->Status(), int(StatusQueryDone));
    QCOMPARE(m_devices.at(0)->OsdChannelName(), shown);
    const QStringList row = RowTexts(page, m_devices.at(0));
    QVERIFY(row.contains(shown));
    QVERIFY(row.contains("10,20"));
    for (const QString& cell : row) {
        QVERIFY2(cell.size() <= int(kOsdNameTextWidth), qPrintable(cell.left(40)));
    }
    for (int i = 1; i < kSimDeviceCount; ++i) {
        QVERIFY(RowTexts(page, m_devices.at(i)).contains("door" + QString::number(i)));
    }
    // The table lays out and paints the row as any other.
    page->View()->resizeColumnsToContents();
    QVERIFY(!page->View()->grab().isNull());
}

QTEST_MAIN(StreamOsdSimTest)
#include "tst_StreamOsdSim.moc"
