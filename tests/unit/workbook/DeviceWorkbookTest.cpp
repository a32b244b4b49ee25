// The device workbook read back by real readers: openpyxl for every case, LibreOffice once.

#include "core/device/DeviceInfo.h"
#include "pages/export/DeviceWorkbook.h"
#include "tests/support/CoreApp.h"
#include "tests/support/LanguageFixture.h"
#include "tests/support/RecordBuilder.h"
#include "tests/support/SharedEdition.h"
#include "tests/support/TempAppFolders.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

using kq_test::NumberedText;
using kq_test::RecordBuilder;

// The header texts of the full column set and of the set without the media port.
const QStringList kTwelveHeaders = {"T32", "T33", "T42", "T34", "T60", "T35",
                                    "T36", "T37", "T38", "T39", "T43", "T127"};
const QStringList kElevenHeaders = {"T32", "T42", "T34", "T60", "T35", "T36",
                                    "T37", "T38", "T39", "T43", "T127"};

// What one device row holds, in the twelve-column order.
struct DeviceRow
{
    std::string ip;
    int mediaPort;
    int webPort;
    int channels;
    std::string name;  // UTF-8
    std::string type;
    std::string version;
    std::string netmask;
    std::string gateway;
    std::string mac;
    int networkMode;
    std::string p2pId;

    SearchDevRsp Record() const
    {
        return RecordBuilder(ip)
            .MediaPort(mediaPort)
            .WebPort(webPort)
            .Channels(channels)
            .Name(name)
            .Type(type)
            .Version(version)
            .Netmask(netmask)
            .Gateway(gateway)
            .Mac(mac)
            .NetworkMode(networkMode)
            .P2pId(p2pId);
    }

    // The cells the workbook must hold, as the readers give them.
    QVariantList Cells(bool withMediaPort) const
    {
        static const char* const kModeTexts[] = {"T56", "T57", "T58"};
        QVariantList cells = {QString::fromStdString(ip),
                              mediaPort,
                              webPort,
                              channels,
                              QString::fromUtf8(name.c_str()),
                              QString::fromStdString(type),
                              QString::fromStdString(version),
                              QString::fromStdString(netmask),
                              QString::fromStdString(gateway),
                              QString::fromStdString(mac),
                              QString::fromLatin1(kModeTexts[networkMode]),
                              QString::fromStdString(p2pId)};
        if (!withMediaPort) {
            cells.removeAt(1);
        }
        return cells;
    }
};

// Three devices in an order that no sort of the table would give.
const std::vector<DeviceRow> kThreeDevices = {
    {"192.168.1.30", 9000, 80, 4, "Gate", "IPC-4", "V5.1.2", "255.255.255.0", "192.168.1.1",
     "00:11:22:33:44:30", 2, "P2P30"},
    {"192.168.1.4", 9010, 8080, 16, "Hall NVR", "NVR-16", "V2.0", "255.255.0.0", "192.168.0.1",
     "00:11:22:33:44:04", 0, "P2P04"},
    {"192.168.1.100", 37777, 443, 1, "Yard", "IPC-1", "V1.0.7", "255.255.255.128", "192.168.1.126",
     "00:11:22:33:44:64", 1, "P2P100"},
};

// Device names as the network may send them: markup, a non-ASCII letter (UTF-8 in the record),
// a control character and a name that fills its field (35 bytes and the terminator).
const std::vector<std::string> kSpecialNames = {"<b>&amp;</b> <&>", "Caf\xc3\xa9 \xc3\xa9",
                                                "Tab\x01le", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678"};

// What a cell holding `expected` may read back as: a control character either as itself or as
// the format's escape (_xHHHH_).
bool SameText(const QString& got, const QString& expected)
{
    if (got == expected) {
        return true;
    }
    QString escaped;
    for (const QChar c : expected) {
        escaped += c.unicode() < 0x20
                       ? QStringLiteral("_x%1_").arg(c.unicode(), 4, 16, QLatin1Char('0'))
                       : QString(c);
    }
    return got.compare(escaped, Qt::CaseInsensitive) == 0;
}

// Runs a reader and returns its JSON; fails the test when it does not run or does not succeed.
QJsonObject RunReader(const QString& mode, const QString& path)
{
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {kq_test::SourceDir() + QStringLiteral("/tests/unit/workbook/read_workbook.py"),
                  mode, path});
    if (!reader.waitForFinished(120000)) {
        ADD_FAILURE() << "the reader did not finish: " << reader.errorString().toStdString();
        reader.kill();
        reader.waitForFinished();
        return {};
    }
    const QByteArray errors = reader.readAllStandardError();
    EXPECT_EQ(reader.exitCode(), 0)
        << "reader failed on " << path.toStdString() << ": " << errors.toStdString();
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

// Everything under `folder`, each entry with its size (a folder as -1).
QStringList Listing(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries
            << QStringLiteral("%1 %2").arg(info.filePath()).arg(info.isDir() ? -1 : info.size());
    }
    entries.sort();
    return entries;
}

class DeviceWorkbookTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { kq_test::LoadEditionSettings(0); }

    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    // Devices made from the rows, kept by the test.
    QVector<const DeviceInfo*> MakeDevices(const std::vector<DeviceRow>& rows)
    {
        QVector<const DeviceInfo*> devices;
        for (const DeviceRow& row : rows) {
            m_devices.push_back(std::make_unique<DeviceInfo>());
            const SearchDevRsp record = row.Record();
            m_devices.back()->SetSearchInfo(&record, false);
            devices << m_devices.back().get();
        }
        return devices;
    }

    QString Path(const QString& name) const { return m_folder.filePath(name); }

    QTemporaryDir m_folder;
    std::vector<std::unique_ptr<DeviceInfo>> m_devices;
};

QJsonArray OnlySheetRows(const QJsonObject& book)
{
    const QJsonArray sheets = book.value("sheets").toArray();
    EXPECT_EQ(sheets.size(), 1);
    return sheets.first().toObject().value("rows").toArray();
}

QStringList RowValues(const QJsonArray& row)
{
    QStringList values;
    for (const QJsonValue cell : row) {
        values << cell.toObject().value("value").toVariant().toString();
    }
    return values;
}

void ExpectDeviceRow(const QJsonArray& row, const QVariantList& expected, int rowNumber)
{
    ASSERT_EQ(row.size(), expected.size()) << "row " << rowNumber;
    for (int column = 0; column < expected.size(); ++column) {
        const QJsonObject cell = row.at(column).toObject();
        const bool number = expected.at(column).type() == QVariant::Int;
        EXPECT_EQ(cell.value("number").toBool(), number)
            << "row " << rowNumber << " column " << column + 1;
        if (number) {
            EXPECT_EQ(cell.value("value").toInt(-1), expected.at(column).toInt())
                << "row " << rowNumber << " column " << column + 1;
        } else {
            const QString got = cell.value("value").toString();
            EXPECT_TRUE(SameText(got, expected.at(column).toString()))
                << "row " << rowNumber << " column " << column + 1 << ": " << got.toStdString()
                << " instead of " << expected.at(column).toString().toStdString();
        }
    }
}

// Three checked devices: one sheet, the header row and the devices in the list's order, ports
// and channel count as numbers, the table's widths, every written cell centred both ways.
TEST_F(DeviceWorkbookTest, ThreeDevicesReadBackInListOrder)
{
    const QString path = Path("devices.xlsx");
    const DeviceWorkbookOutcome outcome =
        WriteDeviceWorkbook(path, MakeDevices(kThreeDevices), 0, 0);
    ASSERT_TRUE(outcome.written) << outcome.reason.toStdString();
    EXPECT_TRUE(outcome.reason.isEmpty());

    const QJsonObject book = RunReader("xlsx", path);
    const QJsonArray rows = OnlySheetRows(book);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(RowValues(rows.at(0).toArray()), kTwelveHeaders);
    for (int device = 0; device < 3; ++device) {
        ExpectDeviceRow(rows.at(device + 1).toArray(), kThreeDevices[device].Cells(true),
                        device + 2);
    }

    for (int row = 0; row < rows.size(); ++row) {
        const QJsonArray cells = rows.at(row).toArray();
        for (int column = 0; column < cells.size(); ++column) {
            const QJsonObject cell = cells.at(column).toObject();
            EXPECT_EQ(cell.value("horizontal").toString(), "center")
                << "row " << row + 1 << " column " << column + 1;
            EXPECT_EQ(cell.value("vertical").toString(), "center")
                << "row " << row + 1 << " column " << column + 1;
        }
    }

    const QJsonObject widths =
        book.value("sheets").toArray().first().toObject().value("widths").toObject();
    for (int column = 1; column <= 12; ++column) {
        const QJsonValue width = widths.value(QString::number(column));
        ASSERT_TRUE(width.isDouble()) << "column " << column << " has no width";
        EXPECT_NEAR(width.toDouble(), kDeviceWorkbookWidths[column - 1], 1.0)
            << "column " << column;
    }
}

// The media port is left out only for editions 43 and 44 on the network SDK road; the other
// columns move left and keep their values, and network mode 2 reads text 58 in the mode column.
TEST_F(DeviceWorkbookTest, ColumnsFollowEditionAndProtocol)
{
    struct Case
    {
        int edition;
        int protocol;
        bool withMediaPort;
    };
    const Case cases[] = {{0, 0, true},  {0, 1, true},   {43, 0, true}, {43, 1, false},
                          {44, 0, true}, {44, 1, false}, {42, 1, true}};
    const QVector<const DeviceInfo*> devices = MakeDevices({kThreeDevices[0]});
    ASSERT_EQ(kThreeDevices[0].networkMode, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "edition " << c.edition << " protocol " << c.protocol);
        const QString path = Path(QStringLiteral("e%1-p%2.xlsx").arg(c.edition).arg(c.protocol));
        ASSERT_TRUE(WriteDeviceWorkbook(path, devices, c.edition, c.protocol).written);
        const QJsonArray rows = OnlySheetRows(RunReader("xlsx", path));
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(RowValues(rows.at(0).toArray()),
                  c.withMediaPort ? kTwelveHeaders : kElevenHeaders);
        ExpectDeviceRow(rows.at(1).toArray(), kThreeDevices[0].Cells(c.withMediaPort), 2);
        const QJsonArray cells = rows.at(1).toArray();
        EXPECT_EQ(cells.at(c.withMediaPort ? 2 : 1).toObject().value("value").toInt(), 80)
            << "web port column";
        EXPECT_EQ(cells.at(c.withMediaPort ? 10 : 9).toObject().value("value").toString(),
                  NumberedText(58))
            << "network mode column";
    }
}

// One workbook of ordinary and awkward device texts, opened by LibreOffice (its CSV export, with
// a profile of its own) and by openpyxl: both give every value the devices hold.
TEST_F(DeviceWorkbookTest, LibreOfficeAndOpenpyxlReadTheSameValues)
{
    std::vector<DeviceRow> rows = kThreeDevices;
    for (const std::string& name : kSpecialNames) {
        DeviceRow row = kThreeDevices[1];
        row.name = name;
        rows.push_back(row);
    }
    const QString path = Path("devices.xlsx");
    ASSERT_TRUE(WriteDeviceWorkbook(path, MakeDevices(rows), 0, 0).written);

    const QJsonArray fromOpenpyxl = OnlySheetRows(RunReader("xlsx", path));
    ASSERT_EQ(fromOpenpyxl.size(), int(rows.size()) + 1);
    for (std::size_t device = 0; device < rows.size(); ++device) {
        ExpectDeviceRow(fromOpenpyxl.at(int(device) + 1).toArray(), rows[device].Cells(true),
                        int(device) + 2);
    }

    QTemporaryDir profile;
    QTemporaryDir out;
    ASSERT_TRUE(profile.isValid() && out.isValid());
    QProcess office;
    office.start(QStringLiteral("soffice"),
                 {QStringLiteral("-env:UserInstallation=file://") + profile.path(),
                  QStringLiteral("--headless"), QStringLiteral("--norestore"),
                  QStringLiteral("--convert-to"),
                  QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"),
                  QStringLiteral("--outdir"), out.path(), path});
    ASSERT_TRUE(office.waitForStarted()) << "soffice: " << office.errorString().toStdString();
    ASSERT_TRUE(office.waitForFinished(240000)) << "soffice did not finish";
    const QString csvPath = out.filePath("devices.csv");
    ASSERT_TRUE(QFileInfo::exists(csvPath))
        << "soffice wrote no CSV: " << office.readAllStandardOutput().toStdString()
        << office.readAllStandardError().toStdString();

    const QJsonArray fromOffice = RunReader("csv", csvPath).value("rows").toArray();
    ASSERT_EQ(fromOffice.size(), int(rows.size()) + 1);
    EXPECT_EQ(fromOffice.at(0).toVariant().toStringList(), kTwelveHeaders);
    for (std::size_t device = 0; device < rows.size(); ++device) {
        const QStringList got = fromOffice.at(int(device) + 1).toVariant().toStringList();
        const QVariantList expected = rows[device].Cells(true);
        ASSERT_EQ(got.size(), expected.size()) << "row " << device + 2;
        for (int column = 0; column < expected.size(); ++column) {
            EXPECT_TRUE(SameText(got.at(column), expected.at(column).toString()))
                << "row " << device + 2 << " column " << column + 1 << ": "
                << got.at(column).toStdString();
        }
    }
}

// A chosen file that exists is replaced whole, keeps its permissions, and a name outside ASCII
// is the name on disk; nothing else is left in the folder.
TEST_F(DeviceWorkbookTest, ReplacesAnExistingFileUnderItsOwnName)
{
    const QString path = Path(QString::fromUtf8("Ger\xc3\xa4te \xe8\xae\xbe\xe5\xa4\x87.xlsx"));
    ASSERT_TRUE(kq_test::WriteFileBytes(path, QByteArray(20000, 'x')));
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                     QFile::WriteUser | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path, owner));

    const DeviceWorkbookOutcome outcome =
        WriteDeviceWorkbook(path, MakeDevices({kThreeDevices[2]}), 0, 0);
    ASSERT_TRUE(outcome.written) << outcome.reason.toStdString();

    EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(path).fileName()});
    EXPECT_EQ(QFile::permissions(path), owner);
    const QJsonArray rows = OnlySheetRows(RunReader("xlsx", path));
    ASSERT_EQ(rows.size(), 2);
    ExpectDeviceRow(rows.at(1).toArray(), kThreeDevices[2].Cells(true), 2);
}

// Targets that cannot be written: each is reported with a reason, leaves no partial file and
// changes nothing that was there. The process runs as root in CI, so permission bits stop
// nothing; a file size limit stands in for a full disk.
TEST_F(DeviceWorkbookTest, UnwritableTargetsAreReportedAndChangeNothing)
{
    struct Case
    {
        const char* what;
        std::function<QString(const QString& root)> prepare;  // returns the target
        bool limitFileSize;
    };
    const Case cases[] = {
        {"folder is a regular file",
         [](const QString& root) {
             kq_test::WriteFileBytes(root + "/plain", "not a folder");
             return root + "/plain/devices.xlsx";
         },
         false},
        {"target is a folder",
         [](const QString& root) {
             QDir(root).mkpath("devices.xlsx");
             kq_test::WriteFileBytes(root + "/devices.xlsx/inside.txt", "kept");
             return root + "/devices.xlsx";
         },
         false},
        {"folder does not exist", [](const QString& root) { return root + "/none/devices.xlsx"; },
         false},
        {"existing target, disk full",
         [](const QString& root) {
             QByteArray old(30000, '\0');
             for (int i = 0; i < old.size(); ++i) {
                 old[i] = char(i * 7);
             }
             kq_test::WriteFileBytes(root + "/devices.xlsx", old);
             return root + "/devices.xlsx";
         },
         true},
    };
    const QVector<const DeviceInfo*> devices = MakeDevices(kThreeDevices);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString target = c.prepare(root.path());
        const QStringList before = Listing(root.path());
        const QByteArray oldBytes = kq_test::ReadFileBytes(target);

        DeviceWorkbookOutcome outcome;
        if (c.limitFileSize) {
            // Writes past 4 KiB fail (EFBIG) instead of raising SIGXFSZ.
            rlimit saved{};
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
            const auto previous = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limited = saved;
            limited.rlim_cur = 4096;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
            outcome = WriteDeviceWorkbook(target, devices, 0, 0);
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previous);
        } else {
            outcome = WriteDeviceWorkbook(target, devices, 0, 0);
        }

        EXPECT_FALSE(outcome.written);
        EXPECT_FALSE(outcome.reason.isEmpty());
        EXPECT_EQ(Listing(root.path()), before);
        EXPECT_EQ(kq_test::ReadFileBytes(target), oldBytes);
    }
}

}  // namespace
