// The stream page: the regrouping of the table by a clicked device (the order it leaves, also for
// devices that share one address), the stream chooser per edition, and the refusals of a set
// without a usable template.

#include "access/StreamApi.h"
#include "base/pool/WorkThreadPool.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "pages/frame/PageClock.h"
#include "pages/stream/StreamConfigFrame.h"
#include "pages/stream/StreamConfigFrameForm.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/PageRig.h"
#include "tests/support/RecordBuilder.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include <memory>

using kq_test::InWork;
using kq_test::PageRig;
using kq_test::TickUntilIdle;

namespace {

// One device per letter: its name is the letter, its type the given text. Devices whose address
// is given as "=" share the address of the device before them.
QList<DeviceInfo*> ListLettered(PageRig& rig, const QString& letters, const QStringList& types,
                                const QStringList& addresses = {})
{
    std::vector<SearchDevRsp> records;
    for (int i = 0; i < letters.size(); ++i) {
        const std::string ip =
            addresses.isEmpty() ? "10.0.7." + std::to_string(i + 1) : addresses.at(i).toStdString();
        records.push_back(kq_test::RecordBuilder(ip)
                              .Mac("00:11:22:33:77:0" + std::to_string(i))
                              .Name(QString(letters.at(i)).toStdString())
                              .Type(types.at(i).toStdString())
                              .Channels(1)
                              .WebPort(80));
    }
    return rig.ListDevices(records);
}

constexpr int kNeverElapses = 3600 * 1000;
constexpr const char* kLogin = "P4ssw0rdS3cr3t";

// A main-stream record of the stand-in with settings of its own per number.
kqnet_testing::Bytes StreamRecord(int n)
{
    kqnet_testing::Bytes record(DeviceInfo::kStreamRecordSize, 0);
    StreamRecordSettings settings;
    settings.frameRate = 10 + n;
    settings.codecIndex = n % 5;
    settings.bitrateMode = 1;
    settings.bitrate = 1000 + 100 * n;
    settings.resolution = n % 2 ? "1280*720" : "1920*1080";
    WriteStreamRecord(record.data(), record.size(), settings);
    return record;
}

// A main-stream record whose size table holds `sizes` (width "*" height), with the entry at
// `index` chosen and the other settings given (user-defined bit rate).
kqnet_testing::Bytes SizedStreamRecord(const QStringList& sizes, int index, int frameRate,
                                       int codec, int bitrate)
{
    kqnet_testing::Bytes record(DeviceInfo::kStreamRecordSize, 0);
    for (int i = 0; i < sizes.size(); ++i) {
        const QStringList parts = sizes.at(i).split('*');
        uint8_t* entry = record.data() + kStreamSizeTableOffset + kStreamSizeEntryBytes * i;
        for (int half = 0; half < 2; ++half) {
            const int value = parts.at(half).toInt();
            entry[2 * half] = uint8_t(value & 0xFF);
            entry[2 * half + 1] = uint8_t(value >> 8);
        }
    }
    StreamRecordSettings settings;
    settings.frameRate = frameRate;
    settings.codecIndex = codec;
    settings.bitrateMode = 1;
    settings.bitrate = bitrate;
    settings.resolution = sizes.at(index);
    WriteStreamRecord(record.data(), record.size(), settings);
    return record;
}

// What the stand-in device holds as its main stream.
StreamValues StoredStream(const std::string& ip)
{
    StreamValues values;
    const auto device = kqnet_testing::FindDevice(ip);
    if (device && device->records.count(KQNET_PARAM_MAIN_STREAM) &&
        !device->records.at(KQNET_PARAM_MAIN_STREAM).empty()) {
        const kqnet_testing::Bytes& record = device->records.at(KQNET_PARAM_MAIN_STREAM).front();
        ReadStreamRecord(record.data(), record.size(), 0, values);
    }
    return values;
}

// The cells of the device's row under the columns of these header texts, as the table shows
// them.
QStringList Cells(BatchPage* page, DeviceInfo* device, std::initializer_list<int> labels)
{
    QAbstractItemModel* shown = page->View()->model();
    for (int row = 0; row < shown->rowCount(); ++row) {
        if (page->Model()->DeviceAt(shown->index(row, 0)) != device) {
            continue;
        }
        QStringList texts;
        for (int label : labels) {
            const int column = page->Model()->LabelNumbers().indexOf(label);
            texts << (column < 0 ? QStringLiteral("?")
                                 : shown->index(row, column).data().toString());
        }
        return texts;
    }
    return {};
}

// The stream columns of the device's row: resolution, frame rate, codec, bit rate.
QStringList StreamColumns(BatchPage* page, DeviceInfo* device)
{
    return Cells(page, device, {175, 176, 177, 181});
}

// The status column of the device's row.
QString StatusCell(BatchPage* page, DeviceInfo* device)
{
    return Cells(page, device, {44}).value(0);
}

QStringList Columns(const StreamValues& values)
{
    return {values.resolution, values.frameRate, values.codec, QString::number(values.bitrate)};
}

QString Letters(const QList<DeviceInfo*>& devices)
{
    QString letters;
    for (const DeviceInfo* device : devices) {
        letters += device->GetDeviceName();
    }
    return letters;
}

}  // namespace

class StreamConfigTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void groupByClickedDevice_data();
    void groupByClickedDevice();
    void rowClickShowsCheckedClickedFirst_data();
    void rowClickShowsCheckedClickedFirst();
    void clickOnUncheckedDeviceKeepsOrderAndResetsStatus();
    void streamChooserPerEdition_data();
    void streamChooserPerEdition();
    void httpSetWithoutMatchingTemplateQueuesNothing();
    void kqnetSetCopiesFirstCheckedDevice_data();
    void kqnetSetCopiesFirstCheckedDevice();
    void kqnetSetTimeStoresFixedClock();
    void kqnetRowsShowOnlyWhatDevicesHold();
    void kqnetSetAcrossSizeTablesTellsAKeptResolution();

private:
    // A stream page on the network SDK road over stand-in devices at `ips`, each holding its
    // main-stream record, all checked, the login filled in; null when the rig cannot be made.
    StreamConfigFrame* PageOnKQNetDevices(const std::vector<std::string>& ips,
                                          const std::vector<kqnet_testing::Bytes>& records,
                                          QList<DeviceInfo*>& devices);

    std::unique_ptr<PageRig> m_rig;
};

void StreamConfigTest::cleanup()
{
    WorkThreadPool* pool = WorkThreadPool::Instance();
    QTRY_COMPARE(pool->IdleThreadCount(), pool->ThreadCount());
    m_rig.reset();
    SetPageClock(nullptr);
    kqnet_testing::Reset();
}

void StreamConfigTest::groupByClickedDevice_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("expected");

    // Same-type devices follow the clicked one, the last moved right behind it.
    QTest::newRow("P of type X among P Q R S T")
        << "PQRST" << QStringList{"X", "Y", "X", "X", "X"} << 0 << "PTSRQ";
    // Once R is at the front, Q stands at R's old index and is left where it is.
    QTest::newRow("R at row 2 skips what stands there")
        << "PQRS" << QStringList{"Y", "X", "X", "Y"} << 2 << "RPQS";
    QTest::newRow("last row, no other of its type")
        << "PQR" << QStringList{"X", "X", "Y"} << 2 << "RPQ";
    QTest::newRow("one device") << "P" << QStringList{"X"} << 0 << "P";
}

void StreamConfigTest::groupByClickedDevice()
{
    QFETCH(QString, letters);
    QFETCH(QStringList, types);
    QFETCH(int, row);
    QFETCH(QString, expected);

    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<StreamConfigFrame>();
    QList<DeviceInfo*> devices = ListLettered(*m_rig, letters, types);
    page->RefreshDeviceTable();

    page->GroupByClickedDevice(devices, row);
    QCOMPARE(Letters(devices), expected);
    QCOMPARE(Letters(page->Model()->Devices()), expected);
    QCOMPARE(page->GroupKey(), types.at(letters.indexOf(expected.at(0))));
}

void StreamConfigTest::rowClickShowsCheckedClickedFirst_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("expected");

    const QStringList fiveTypes{"X", "Y", "X", "X", "X"};
    // Every device checked: the visible rows are regrouped, then the checked ones again.
    QTest::newRow("all checked, P clicked")
        << "PQRST" << fiveTypes << QStringList() << "PQRST" << 0 << "PRSTQ";
    QTest::newRow("all checked, R at row 2 clicked")
        << "PQRS" << QStringList{"Y", "X", "X", "Y"} << QStringList() << "PQRS" << 2 << "RQPS";
    QTest::newRow("two of five checked, T clicked")
        << "PQRST" << fiveTypes << QStringList() << "RT" << 4 << "TR";
    // Factory-fresh devices share an address: the clicked one must go first, not the first
    // with that address.
    QTest::newRow("shared address, second clicked")
        << "ABC" << QStringList{"X", "X", "Y"}
        << QStringList{"192.168.1.10", "192.168.1.10", "192.168.1.11"} << "AB" << 1 << "BA";
    QTest::newRow("shared address, first clicked")
        << "ABC" << QStringList{"X", "X", "Y"}
        << QStringList{"192.168.1.10", "192.168.1.10", "192.168.1.11"} << "AB" << 0 << "AB";
    // The clicked device is not checked, its twin at the same address is: nothing is regrouped
    // by the twin, the table comes back as it was.
    QTest::newRow("shared address, unchecked one clicked")
        << "ABC" << QStringList{"X", "X", "Y"}
        << QStringList{"192.168.1.10", "192.168.1.10", "192.168.1.11"} << "A" << 1 << "ABC";
}

void StreamConfigTest::rowClickShowsCheckedClickedFirst()
{
    QFETCH(QString, letters);
    QFETCH(QStringList, types);
    QFETCH(QStringList, addresses);
    QFETCH(QString, checked);
    QFETCH(int, row);
    QFETCH(QString, expected);

    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<StreamConfigFrame>();
    const QList<DeviceInfo*> devices = ListLettered(*m_rig, letters, types, addresses);
    page->RefreshDeviceTable();
    QList<DeviceInfo*> toCheck;
    for (DeviceInfo* device : devices) {
        if (checked.contains(device->GetDeviceName())) {
            toCheck << device;
        }
    }
    PageRig::Check(page->Model(), toCheck);

    QAbstractItemModel* shown = page->View()->model();
    page->onClickTableView(shown->index(row, 3));

    QCOMPARE(Letters(page->Model()->Devices()), expected);
    QString expectedChecked;
    for (const QChar letter : expected) {
        if (checked.contains(letter)) {
            expectedChecked += letter;
        }
    }
    QCOMPARE(Letters(page->Model()->CheckedDevices()), expectedChecked);
    QCOMPARE(page->Model()->DeviceAt(shown->index(0, 3))->GetDeviceName(), expected.left(1));
}

void StreamConfigTest::clickOnUncheckedDeviceKeepsOrderAndResetsStatus()
{
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<StreamConfigFrame>();
    const QList<DeviceInfo*> devices =
        ListLettered(*m_rig, "PQRST", QStringList{"X", "Y", "X", "X", "X"});
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), {devices.at(0), devices.at(2)});
    for (DeviceInfo* device : devices) {
        device->SetStatus(5);
    }

    page->onClickTableView(page->View()->model()->index(3, 4));  // S, not checked

    QCOMPARE(Letters(page->Model()->Devices()), QString("PQRST"));
    for (DeviceInfo* device : devices) {
        QCOMPARE(device->Status(), -1);
    }
    // The columns before the device's own ones regroup nothing.
    page->onClickTableView(page->View()->model()->index(2, 0));
    QCOMPARE(Letters(page->Model()->Devices()), QString("PQRST"));
}

void StreamConfigTest::streamChooserPerEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("0") << 0 << QStringList{"T172", "T173"};
    QTest::newRow("20") << 20 << QStringList{"T172", "T173"};
    QTest::newRow("43") << 43 << QStringList{"T172", "T173", "T174"};
    QTest::newRow("44") << 44 << QStringList{"T172", "T173", "T174"};
    QTest::newRow("45") << 45 << QStringList{"T172", "T173"};
}

void StreamConfigTest::streamChooserPerEdition()
{
    QFETCH(int, edition);
    QFETCH(QStringList, items);

    m_rig = std::make_unique<PageRig>(edition);
    QVERIFY(m_rig->IsValid());
    auto* page = m_rig->MakePage<StreamConfigFrame>();
    QComboBox* streams = page->Form()->m_pStreamComBox;
    for (int change = 0; change < 3; ++change) {
        QStringList texts;
        for (int i = 0; i < streams->count(); ++i) {
            texts << streams->itemText(i);
            QCOMPARE(streams->itemData(i).toInt(), i);
        }
        QCOMPARE(texts, items);
        QCOMPARE(streams->currentIndex(), 0);
        streams->setCurrentIndex(1);
        QEvent languageChanged(static_cast<QEvent::Type>(KQAppSetting::LanguageChangedEvent));
        QCoreApplication::sendEvent(page, &languageChanged);
    }
}

void StreamConfigTest::httpSetWithoutMatchingTemplateQueuesNothing()
{
    m_rig = std::make_unique<PageRig>(0);
    QVERIFY(m_rig->IsValid());
    QVERIFY(m_rig->UseProtocol(0));
    auto* page = m_rig->MakePage<StreamConfigFrame>();
    const QList<DeviceInfo*> devices = ListLettered(*m_rig, "PQ", QStringList{"X", "X"});
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);

    auto setShows193 = [&] {
        kq_test::SeenBox seen;
        {
            auto answer = kq_test::AnswerBox(seen);
            page->Form()->m_pBtnSet->click();
        }
        QVERIFY(seen.shown);
        QCOMPARE(seen.title, QString("T6"));
        QVERIFY(seen.texts.contains("T193"));
        QVERIFY(!page->IsBusy());
        for (DeviceInfo* device : devices) {
            QCOMPARE(device->WorkCount(), 0);
            QCOMPARE(device->Status(), -1);
        }
    };
    // Before any query the template holds no stream.
    setShows193();
    QCOMPARE(page->StreamTemplate().stream, -1);

    // Values stored in a device for a set are not its settings, reported or not: they make no
    // template. (A real sub-stream answer followed by a main-stream set is tried against the
    // simulated devices.)
    devices.at(1)->SetOperationParams("admin", "pw", {}, {}, "25", "H.264", "1920x1080", 1, 0, 2048,
                                      0);
    page->OnDeviceFinished(devices.at(1), false);
    QCOMPARE(page->StreamTemplate().stream, -1);
    QVERIFY(page->StreamTemplate().frameRate.isEmpty());
    page->Form()->m_pStreamComBox->setCurrentIndex(1);
    setShows193();
}

StreamConfigFrame*
StreamConfigTest::PageOnKQNetDevices(const std::vector<std::string>& ips,
                                     const std::vector<kqnet_testing::Bytes>& records,
                                     QList<DeviceInfo*>& devices)
{
    m_rig = std::make_unique<PageRig>(20);
    if (!m_rig->IsValid() || !m_rig->UseProtocol(1)) {
        return nullptr;
    }
    devices = m_rig->ListKQNetDevices(ips, kLogin);
    for (std::size_t i = 0; i < ips.size(); ++i) {
        kqnet_testing::SimDevice sim = *kqnet_testing::FindDevice(ips[i]);
        sim.records[KQNET_PARAM_MAIN_STREAM] = {records.at(i)};
        kqnet_testing::AddDevice(sim);
    }
    auto* page = m_rig->MakePage<StreamConfigFrame>();
    page->SetIdlePeriod(kNeverElapses);
    page->Form()->m_pEditUserName->setText("admin");
    page->Form()->m_pEditPassword->setText(kLogin);
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);
    return page;
}

void StreamConfigTest::kqnetSetCopiesFirstCheckedDevice_data()
{
    QTest::addColumn<int>("clickedRow");  // -1: no click
    QTest::addColumn<int>("source");
    // The source's query fails after one that answered: its settings are no longer told.
    QTest::addColumn<bool>("requeryFails");
    QTest::newRow("first checked") << -1 << 0 << false;
    QTest::newRow("after a click on the third") << 2 << 2 << false;
    QTest::newRow("first checked, its next query failed") << -1 << 0 << true;
    QTest::newRow("third after a click, its next query failed") << 2 << 2 << true;
}

void StreamConfigTest::kqnetSetCopiesFirstCheckedDevice()
{
    QFETCH(int, clickedRow);
    QFETCH(int, source);
    QFETCH(bool, requeryFails);

    const std::vector<std::string> ips{"10.0.9.1", "10.0.9.2", "10.0.9.3"};
    QList<DeviceInfo*> devices;
    auto* page =
        PageOnKQNetDevices(ips, {StreamRecord(1), StreamRecord(2), StreamRecord(3)}, devices);
    QVERIFY(page);
    QList<StreamValues> before;
    for (const std::string& ip : ips) {
        before << StoredStream(ip);
    }
    // A set without a template that the source has told: message 193, nothing sent, every
    // device keeps its status and its own stream.
    const auto setIsRefused = [&] {
        QList<int> statuses;
        for (DeviceInfo* device : devices) {
            statuses << device->Status();
        }
        kqnet_testing::ClearCalls();
        kq_test::SeenBox seen;
        {
            auto answer = kq_test::AnswerBox(seen);
            page->Form()->m_pBtnSet->click();
        }
        QVERIFY(seen.shown);
        QVERIFY(seen.texts.contains("T193"));
        QVERIFY(!page->IsBusy());
        for (std::size_t i = 0; i < ips.size(); ++i) {
            QCOMPARE(devices.at(int(i))->WorkCount(), 0);
            QCOMPARE(devices.at(int(i))->Status(), statuses.at(int(i)));
            QCOMPARE(Columns(StoredStream(ips[i])), Columns(before.at(int(i))));
            QCOMPARE(StoredStream(ips[i]).bitrateMode, before.at(int(i)).bitrateMode);
        }
        QVERIFY(kqnet_testing::CallsTo("KQNetConnectionStartEx").empty());
    };

    // Before the first device has told its settings a set has nothing to copy.
    setIsRefused();
    if (QTest::currentTestFailed()) {
        return;
    }

    page->Form()->m_pBtnQuery->click();
    QVERIFY(TickUntilIdle(page));
    for (DeviceInfo* device : devices) {
        QCOMPARE(device->Status(), int(StatusQueryDone));
    }
    if (clickedRow >= 0) {
        page->onClickTableView(page->View()->model()->index(clickedRow, 3));
        QCOMPARE(page->Model()->Devices().first(), devices.at(source));
    }
    const StreamValues expected = StoredStream(ips[std::size_t(source)]);
    QCOMPARE(expected.frameRate, QString::number(10 + source + 1));

    if (requeryFails) {
        kqnet_testing::SimDevice sim = *kqnet_testing::FindDevice(ips[std::size_t(source)]);
        sim.results["KQNetQueryParam"] = 0;
        kqnet_testing::AddDevice(sim);
        page->Form()->m_pBtnQuery->click();
        QVERIFY(TickUntilIdle(page));
        for (int i = 0; i < devices.size(); ++i) {
            QCOMPARE(devices.at(i)->Status(),
                     int(i == source ? StatusQueryFailed : StatusQueryDone));
        }
        // What the source told before its failed query counts no more.
        setIsRefused();
        return;
    }

    page->Form()->m_pBtnSet->click();
    QVERIFY(TickUntilIdle(page));
    for (std::size_t i = 0; i < ips.size(); ++i) {
        QCOMPARE(devices.at(int(i))->Status(), int(StatusDone));
        const StreamValues stored = StoredStream(ips[i]);
        QCOMPARE(stored.frameRate, expected.frameRate);
        QCOMPARE(stored.codec, expected.codec);
        QCOMPARE(stored.resolution, expected.resolution);
        QCOMPARE(stored.bitrate, expected.bitrate);
        QCOMPARE(stored.bitrateMode, expected.bitrateMode);
    }
}

void StreamConfigTest::kqnetSetTimeStoresFixedClock()
{
    const QDateTime fixed(QDate(2031, 4, 6), QTime(5, 7, 9));
    SetPageClock([fixed] { return fixed; });
    m_rig = std::make_unique<PageRig>(20);
    QVERIFY(m_rig->IsValid());
    QVERIFY(m_rig->UseProtocol(1));
    const std::vector<std::string> ips{"10.0.9.4", "10.0.9.5"};
    const QList<DeviceInfo*> devices = m_rig->ListKQNetDevices(ips, kLogin);
    auto* page = m_rig->MakePage<StreamConfigFrame>();
    page->SetIdlePeriod(kNeverElapses);
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), devices);

    // Empty credentials are not checked: the devices are stamped and queued, the logins fail.
    page->Form()->m_pEditUserName->clear();
    page->Form()->m_pEditPassword->clear();
    page->Form()->m_pBtnSetTime->click();
    QVERIFY(page->IsBusy());
    for (DeviceInfo* device : devices) {
        QCOMPARE(device->TimeToSet(), fixed);
    }
    QVERIFY(TickUntilIdle(page));
    for (DeviceInfo* device : devices) {
        QVERIFY(device->Status() != StatusDone);
        QVERIFY(device->Status() != StatusInWork);
    }
    // The refused logins' logouts run on the pool after the page went idle; a device still in
    // that work refuses the next task.
    QVERIFY(QTest::qWaitFor([&devices] { return !InWork(devices); }, 30000));

    page->Form()->m_pEditUserName->setText("admin");
    page->Form()->m_pEditPassword->setText(kLogin);
    page->Form()->m_pBtnSetTime->click();
    QVERIFY(TickUntilIdle(page));
    for (std::size_t i = 0; i < ips.size(); ++i) {
        QCOMPARE(devices.at(int(i))->Status(), int(StatusDone));
        const kqnet_testing::Bytes general =
            kqnet_testing::FindDevice(ips[i])->blocks.at(KQNET_PARAM_GENERAL);
        QCOMPARE(int(general.at(8)) | int(general.at(9)) << 8, 31);
        const QList<int> clock{general.at(10), general.at(11), general.at(12), general.at(13),
                               general.at(14)};
        QCOMPARE(clock, (QList<int>{4, 6, 5, 7, 9}));
    }
}

void StreamConfigTest::kqnetRowsShowOnlyWhatDevicesHold()
{
    // A is the first checked device, whose stream a set copies; B refuses the login of the set
    // only, C every login; D takes the set.
    const std::vector<std::string> ips{"10.0.9.7", "10.0.9.8", "10.0.9.9", "10.0.9.10"};
    QList<DeviceInfo*> devices;
    auto* page = PageOnKQNetDevices(
        ips, {StreamRecord(1), StreamRecord(2), StreamRecord(3), StreamRecord(4)}, devices);
    QVERIFY(page);
    kqnet_testing::SimDevice simC = *kqnet_testing::FindDevice(ips[2]);
    simC.password = "0ther-S3cr3t";
    kqnet_testing::AddDevice(simC);
    DeviceInfo* a = devices.at(0);
    DeviceInfo* b = devices.at(1);
    DeviceInfo* c = devices.at(2);
    DeviceInfo* d = devices.at(3);
    const QStringList nothing{QString(), QString(), QString(), QString()};
    // Never queried: nothing shown, the bit rate empty rather than 0.
    for (DeviceInfo* device : devices) {
        QCOMPARE(StreamColumns(page, device), nothing);
    }

    page->Form()->m_pBtnQuery->click();
    QVERIFY(TickUntilIdle(page));
    QCoreApplication::sendPostedEvents();
    const StreamValues streamA = StoredStream(ips[0]);
    const StreamValues streamB = StoredStream(ips[1]);
    const StreamValues streamD = StoredStream(ips[3]);
    QVERIFY(Columns(streamA) != Columns(streamB) && Columns(streamA) != Columns(streamD));
    QCOMPARE(StreamColumns(page, a), Columns(streamA));
    QCOMPARE(StreamColumns(page, b), Columns(streamB));
    QCOMPARE(StreamColumns(page, c), nothing);
    QCOMPARE(StreamColumns(page, d), Columns(streamD));

    // B now refuses the set's login.
    kqnet_testing::SimDevice simB = *kqnet_testing::FindDevice(ips[1]);
    simB.password = "Chang3d-S3cr3t";
    kqnet_testing::AddDevice(simB);
    page->Form()->m_pBtnSet->click();
    QVERIFY(TickUntilIdle(page));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(a->Status(), int(StatusDone));
    QCOMPARE(d->Status(), int(StatusDone));
    QVERIFY(b->Status() != StatusDone && b->Status() != StatusInWork);
    QVERIFY(c->Status() != StatusDone && c->Status() != StatusInWork);
    QCOMPARE(Columns(StoredStream(ips[3])), Columns(streamA));
    // D shows the stream it took; the refused rows keep what they showed before: B its own
    // stream, C nothing, though A's values were stored in both for the set.
    QCOMPARE(StreamColumns(page, a), Columns(streamA));
    QCOMPARE(StreamColumns(page, d), Columns(streamA));
    QCOMPARE(StreamColumns(page, b), Columns(streamB));
    QCOMPARE(StreamColumns(page, c), nothing);
    QCOMPARE(Columns(StoredStream(ips[1])), Columns(streamB));
}

// The template's resolution is missing from one device's size table: that device takes the
// frame rate, codec and bit rate, keeps its own resolution, and its row says so; a device whose
// table has the resolution (at another entry) takes it and reads as done.
void StreamConfigTest::kqnetSetAcrossSizeTablesTellsAKeptResolution()
{
    const std::vector<std::string> ips{"10.0.9.11", "10.0.9.12", "10.0.9.13"};
    const QStringList large{"2560*1440", "1280*720", "640*360"};
    const QStringList small{"1920*1080", "1280*720", "640*360"};
    const QStringList wide{"1920*1080", "1280*720", "2560*1440"};
    QList<DeviceInfo*> devices;
    auto* page = PageOnKQNetDevices(ips,
                                    {
                                        // The template: 2560*1440, 20 fps, H265, 6000.
                                        SizedStreamRecord(large, 0, 20, 1, 6000),
                                        // Lacks 2560*1440.
                                        SizedStreamRecord(small, 0, 25, 0, 4000),
                                        // Has it as its third entry.
                                        SizedStreamRecord(wide, 1, 12, 0, 3000),
                                    },
                                    devices);
    QVERIFY(page);
    page->Form()->m_pBtnQuery->click();
    QVERIFY(TickUntilIdle(page));
    for (DeviceInfo* device : devices) {
        QCOMPARE(device->Status(), int(StatusQueryDone));
    }

    page->Form()->m_pBtnSet->click();
    QVERIFY(TickUntilIdle(page));
    QCoreApplication::sendPostedEvents();
    const QStringList copied{"20", "H265", "6000"};
    const QList<int> statuses{StatusDone, StatusSetKeptResolution, StatusDone};
    const QStringList rowTexts{"T20", "T308", "T20"};
    const QStringList resolutions{"2560*1440", "1920*1080", "2560*1440"};
    for (int i = 0; i < devices.size(); ++i) {
        DeviceInfo* device = devices.at(i);
        QCOMPARE(device->Status(), statuses.at(i));
        QCOMPARE(StatusCell(page, device), rowTexts.at(i));
        const StreamValues stored = StoredStream(ips[std::size_t(i)]);
        QCOMPARE(Columns(stored), QStringList{resolutions.at(i)} + copied);
        // The row's resolution is the one the device holds.
        QCOMPARE(StreamColumns(page, device), Columns(stored));
    }
}

QTEST_MAIN(StreamConfigTest)
#include "tst_StreamConfig.moc"
