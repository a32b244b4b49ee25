// Parameter export and import on both roads: the file the user names and what it holds, what
// the simulated device and the stand-in receive, the statuses of refusals and failures, and the
// export callback that the stand-in delivers on its own thread.

#include "MaintenanceTestSupport.h"
#include "access/MaintenanceApi.h"
#include "access/ParamFileText.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/ExportFileChooser.h"
#include "core/device/ExportFileSync.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/CoreApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <json/reader.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include <sys/resource.h>

using namespace handler_test;
using namespace maintenance_test;

namespace {

// Stands in for the save dialog: answers with a path in the test's folder (or cancels) and
// records what it was asked and on which thread.
struct Chooser
{
    std::mutex mutex;
    QString answer;
    int calls = 0;
    QString caption;
    QString proposed;
    QString filter;
    QThread* thread = nullptr;
};

class ParamFiles : public HandlerTest
{
protected:
    void SetUp() override
    {
        kq_test::EnsureCoreApplication();
        HandlerTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        SetExportFileChooser(
            [this](const QString& caption, const QString& proposed, const QString& filter) {
                std::lock_guard<std::mutex> lock(m_chooser.mutex);
                ++m_chooser.calls;
                m_chooser.caption = caption;
                m_chooser.proposed = proposed;
                m_chooser.filter = filter;
                m_chooser.thread = QThread::currentThread();
                return m_chooser.answer;
            });
    }
    void TearDown() override
    {
        SetExportFileChooser(nullptr);
        SetExportFileSync(nullptr);
    }

    QString PathOf(const QString& name) const { return m_dir.filePath(name); }
    void Answer(const QString& path)
    {
        std::lock_guard<std::mutex> lock(m_chooser.mutex);
        m_chooser.answer = path;
    }
    int ChooserCalls()
    {
        std::lock_guard<std::mutex> lock(m_chooser.mutex);
        return m_chooser.calls;
    }
    QStringList Files() const { return QDir(m_dir.path()).entryList(QDir::Files); }

    QTemporaryDir m_dir;
    Chooser m_chooser;
};

// While it lives this process writes no file past `bytes`, as a full disk would stop a write;
// the write then fails (EFBIG) instead of ending the process (SIGXFSZ).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_read = getrlimit(RLIMIT_FSIZE, &m_before) == 0;
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = std::min(bytes, m_before.rlim_max);
        m_set = m_read && m_handler != SIG_ERR && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_read) {
            setrlimit(RLIMIT_FSIZE, &m_before);
        }
        if (m_handler != SIG_ERR) {
            std::signal(SIGXFSZ, m_handler);
        }
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool IsSet() const { return m_set; }

private:
    rlimit m_before{};
    bool m_read = false;
    bool m_set = false;
    void (*m_handler)(int) = SIG_ERR;
};

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

Json::Value ParamReply(const std::string& param)
{
    Json::Value reply;
    reply["result"] = "success";
    reply["data"]["param"] = param;
    return reply;
}

// A successful reply whose "param" is this value (null: no "param" at all).
Json::Value ParamReplyWith(const Json::Value& param)
{
    Json::Value reply;
    reply["result"] = "success";
    reply["data"] = Json::Value(Json::objectValue);
    if (!param.isNull()) {
        reply["data"]["param"] = param;
    }
    return reply;
}

Json::Value Fail()
{
    Json::Value reply;
    reply["result"] = "fail";
    return reply;
}

// Imports the file into the device: the import fails, the page is told once and the device is
// logged out.
void ExpectImportFailsTold(DeviceInfo& device, const QString& path)
{
    device.SetImportFilePath(path);
    HookRecorder hooks;
    hooks.Observe(device, {TableImportExport});
    DeviceInfo::ImportParams(&device);
    EXPECT_EQ(device.Status(), StatusImportFailed);
    EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"page3:0"}));
    EXPECT_FALSE(device.IsConnected());
}

std::unique_ptr<DeviceInfo> NamedDevice(const char* name)
{
    auto device = MakeLoggedInDevice();
    device->ChangeRecord([name](SearchDevRsp& record) {
        std::strncpy(record.szDeviceName, name, sizeof record.szDeviceName - 1);
    });
    return device;
}

TEST_F(ParamFiles, ExportAndImportTakeTheRoadOfEditionAndProtocol)
{
    const struct
    {
        int edition;
        int protocol;
        bool kqnet;
    } cases[] = {{43, 0, false}, {44, 0, false}, {0, 0, false}, {0, 1, true}, {20, 1, true}};
    ASSERT_TRUE(WriteFile(PathOf("in.txt"), "cfg"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.edition) + "/" + std::to_string(c.protocol));
        ResetSimulator();
        kqnet_testing::Reset();
        ASSERT_TRUE(UseEdition(c.edition, c.protocol));
        auto device = ConnectedDevice();
        ASSERT_NE(device, nullptr);
        Answer(PathOf("out.txt"));
        device->ExportParams();
        EXPECT_EQ(device->Status(), StatusExported);
        device->SetImportFilePath(PathOf("in.txt"));
        DeviceInfo::ImportParams(device.get());
        EXPECT_EQ(device->Status(), StatusImported);
        EXPECT_EQ(kqnet_testing::CallsTo("KQNetExportBackupNew").size(), c.kqnet ? 1u : 0u);
        EXPECT_EQ(kqnet_testing::CallsTo("KQNetRemoteParamImportNew").size(), c.kqnet ? 1u : 0u);
        EXPECT_EQ(Requests(kParamGetPath).size(), c.kqnet ? 0u : 1u);
        EXPECT_EQ(Requests(kParamSetPath).size(), c.kqnet ? 0u : 1u);
    }
}

// ---- HTTP export ----

TEST_F(ParamFiles, HttpExportSavesTheParamTextAsTheDeviceHoldsIt)
{
    ASSERT_TRUE(UseEdition(43, 0));
    // Spaces, tabs, line ends, a DEL, and the UTF-8 bytes of "é" and "相".
    const char* param = "<a b>\t1\r\n2 \xC3\xA9x\x7F y \xE7\x9B\xB8\n";
    SetReply("dev", kParamGetPath, ParamReply(param));
    auto device = NamedDevice("Gate");
    Answer(PathOf("gate.txt"));
    device->ExportParams();

    EXPECT_EQ(device->Status(), StatusExported);
    EXPECT_EQ(ReadFile(PathOf("gate.txt")), QByteArray(param));
    EXPECT_EQ(m_chooser.proposed, QDir::current().absoluteFilePath("Gate.txt"));
    EXPECT_EQ(m_chooser.caption, KQAppSetting::GetText(115));
    EXPECT_EQ(m_chooser.filter, "Export File (*.txt)");
    const auto sent = Requests(kParamGetPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(RequestDocument(sent[0])["version"].asString(), "1.0");
    EXPECT_TRUE(DeviceState("dev")["auth_blocks"][0]["ok"].asBool());

    // An existing file is replaced whole.
    SetReply("dev", kParamGetPath, ParamReply("short"));
    device->ExportParams();
    EXPECT_EQ(ReadFile(PathOf("gate.txt")), QByteArray("short"));
}

// A device's name is its own text (its search answer, or what anyone typed on its web page): the
// save dialog is offered one plain file name in the working folder, never a path that would open
// another folder, nor a hidden file that the program's own dialogs would not list. The network
// SDK road proposes the name its import record can carry back, and it comes back byte for byte.
TEST_F(ParamFiles, ExportProposesAPlainNameInTheWorkingFolder)
{
    const struct
    {
        const char* name;
        bool kqnet;
        const char* deviceName;
        const char* proposed;
    } cases[] = {
        {"up two folders", false, "../../x", "___.._x.txt"},
        {"up four folders", false, "../../../../x", "___.._.._.._x.txt"},
        {"a hidden name", false, ".cam", "_cam.txt"},
        {"absolute", false, "/abs/x", "_abs_x.txt"},
        {"a folder", false, "a/b", "a_b.txt"},
        {"a backslash", false, "a\\b", "a_b.txt"},
        {"a drive colon", false, "cam:1", "cam_1.txt"},
        {"signs Windows refuses", false, "cam:1/2 <a>|b?*\"", "cam_1_2 _a__b___.txt"},
        {"controls and DEL", false, "a\tb\x7F\nc", "a_b__c.txt"},
        {"empty", false, "", "127.0.0.2.txt"},
        {"a dot", false, ".", "127.0.0.2.txt"},
        {"two dots", false, "..", "127.0.0.2.txt"},
        {"dots and separators only", false, "../..", "127.0.0.2.txt"},
        {"Chinese", false, "\xE6\x91\x84\xE5\x83\x8F\xE6\x9C\xBA\xE4\xB8\x80\xE5\x8F\xB7",
         "\xE6\x91\x84\xE5\x83\x8F\xE6\x9C\xBA\xE4\xB8\x80\xE5\x8F\xB7.txt"},
        {"Latin-1 and a dot inside", false,
         "Entr\xC3\xA9"
         "e v1.2",
         "Entr\xC3\xA9"
         "e v1.2.txt"},
        {"network SDK, up two folders", true, "../../x", "___.._x.txt"},
        {"network SDK, up four folders", true, "../../../../x", "___.._.._.._x.txt"},
        {"network SDK, a hidden name", true, ".cam", "_cam.txt"},
        {"network SDK, a dot", true, ".", "127.0.0.2.txt"},
        {"network SDK, two dots", true, "..", "127.0.0.2.txt"},
        {"network SDK, Chinese", true,
         "\xE6\x91\x84\xE5\x83\x8F\xE6\x9C\xBA\xE4\xB8\x80\xE5\x8F\xB7", "127.0.0.2.txt"},
        {"network SDK, Latin-1", true,
         "Entr\xC3\xA9"
         "e v1.2",
         "Entr_e v1.2.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        kqnet_testing::Reset();
        std::unique_ptr<DeviceInfo> device;
        if (c.kqnet) {
            ASSERT_TRUE(UseEdition(0, 1));
            device = ConnectedDevice();
        } else {
            ASSERT_TRUE(UseEdition(43, 0));
            SetReply("dev", kParamGetPath, ParamReply("cfg"));
            device = MakeLoggedInDevice();
        }
        ASSERT_NE(device, nullptr);
        device->ChangeRecord([&c](SearchDevRsp& record) {
            std::memset(record.szDeviceName, 0, sizeof record.szDeviceName);
            std::strncpy(record.szDeviceName, c.deviceName, sizeof record.szDeviceName - 1);
        });
        ASSERT_EQ(device->GetDeviceName(), QString::fromUtf8(c.deviceName));
        const QString proposed = QString::fromUtf8(c.proposed);
        // Saved under the proposed name (in the test's folder).
        Answer(PathOf(proposed));
        device->ExportParams();
        EXPECT_EQ(device->Status(), StatusExported);
        EXPECT_EQ(m_chooser.proposed, QDir::current().absoluteFilePath(proposed));
        const QFileInfo offered(m_chooser.proposed);
        EXPECT_EQ(offered.fileName(), proposed);
        EXPECT_FALSE(offered.fileName().startsWith(QLatin1Char('.'))) << "a hidden file";
        EXPECT_EQ(QDir(offered.absolutePath()).canonicalPath(), QDir::current().canonicalPath())
            << "the working folder";
        if (c.kqnet) {
            // Imported back, the record carries the name the file was saved under.
            auto back = ConnectedDevice();
            ASSERT_NE(back, nullptr);
            back->SetImportFilePath(PathOf(proposed));
            DeviceInfo::ImportParams(back.get());
            EXPECT_EQ(back->Status(), StatusImported);
            const auto imported = kqnet_testing::FindDevice(kDeviceIp);
            ASSERT_TRUE(imported.has_value());
            EXPECT_EQ(imported->importedName, proposed.chopped(4).toStdString());
        }
        ASSERT_TRUE(QFile::remove(PathOf(proposed)));
    }
}

TEST_F(ParamFiles, HttpExportFailuresWriteNoFile)
{
    const struct
    {
        const char* name;
        const char* path;
        Json::Value reply;
        bool chosen;  // the dialog was shown
    } cases[] = {
        {"cancelled", nullptr, Json::Value(), true},
        {"refused", kParamGetPath, Fail(), false},
        {"reply not json", kParamGetPath, Text("param"), false},
        {"reply 500", kParamGetPath, Text("{}", 500), false},
        {"salt not json", kSaltPath, Text("busy"), false},
        {"no param", kParamGetPath, ParamReplyWith(Json::Value()), false},
        {"param not a text", kParamGetPath, ParamReplyWith(Json::Value(17)), false},
        {"param empty", kParamGetPath, ParamReply(""), false},
    };
    ASSERT_TRUE(UseEdition(44, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        if (c.path != nullptr) {
            SetReply("dev", c.path, c.reply);
        }
        Answer(c.path == nullptr ? QString() : PathOf("never.txt"));
        const int before = ChooserCalls();
        auto device = MakeLoggedInDevice();
        device->ExportParams();
        EXPECT_EQ(device->Status(), StatusExportFailed);
        EXPECT_EQ(ChooserCalls() - before, c.chosen ? 1 : 0);
        EXPECT_TRUE(Files().isEmpty());
    }
}

TEST_F(ParamFiles, HttpExportIntoAFolderThatIsGoneFails)
{
    ASSERT_TRUE(UseEdition(43, 0));
    Answer(PathOf("missing/folder.txt"));
    auto device = MakeLoggedInDevice();
    device->ExportParams();
    EXPECT_EQ(device->Status(), StatusExportFailed);
}

// A file that cannot be written whole is not left behind, and a file of that name from before
// keeps what it held, on both roads: the export failed. An export larger than Qt's write buffer
// fails in its write; a smaller one reaches only the buffer there and fails when it is flushed
// (the disk full, as the size limit stands in for it). A file written and flushed whole whose
// data the disk does not make durable (the sync fails, as on an I/O error) failed as well.
TEST_F(ParamFiles, ExportThatCannotWriteTheWholeFileLeavesNoPartBehind)
{
    constexpr rlim_t kWritable = 4096;
    const struct
    {
        const char* name;
        int edition;
        int protocol;
        bool older;      // a file of that name is there before
        int size;        // the exported bytes
        bool syncFails;  // no size limit: every byte is written and flushed, the sync fails
    } cases[] = {
        {"http, a new file", 43, 0, false, 64 * 1024, false},
        {"http, over an older file", 43, 0, true, 64 * 1024, false},
        {"network SDK, a new file", 0, 1, false, 64 * 1024, false},
        {"network SDK, over an older file", 0, 1, true, 64 * 1024, false},
        {"http, within the write buffer, a new file", 43, 0, false, 12000, false},
        {"http, within the write buffer, over an older file", 43, 0, true, 12000, false},
        {"network SDK, within the write buffer, a new file", 0, 1, false, 12000, false},
        {"network SDK, within the write buffer, over an older file", 0, 1, true, 12000, false},
        {"http, the sync fails, a new file", 43, 0, false, 12000, true},
        {"http, the sync fails, over an older file", 43, 0, true, 12000, true},
        {"network SDK, the sync fails, over an older file", 0, 1, true, 64 * 1024, true},
    };
    const QByteArray older("older backup \x00\xFF of the camera", 29);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string large(std::size_t(c.size), 'p');
        ResetSimulator();
        kqnet_testing::Reset();
        ASSERT_TRUE(UseEdition(c.edition, c.protocol));
        std::unique_ptr<DeviceInfo> device;
        if (c.protocol == 0) {
            SetReply("dev", kParamGetPath, ParamReply(large));
            device = MakeLoggedInDevice();
        } else {
            kqnet_testing::SimDevice simulated = kqnet_testing::MakeDevice("10.1.1.20", kPassword);
            simulated.exportData.assign(large.begin(), large.end());
            kqnet_testing::AddDevice(simulated);
            device = ConnectedDevice("10.1.1.20");
        }
        ASSERT_NE(device, nullptr);
        const QString path = PathOf("whole.txt");
        QFile::remove(path);
        if (c.older) {
            ASSERT_TRUE(WriteFile(path, older));
        }
        Answer(path);
        std::atomic<int> syncs{0};
        if (c.syncFails) {
            SetExportFileSync([&syncs](int descriptor) {
                ++syncs;
                EXPECT_GE(descriptor, 0);
                errno = EIO;
                return -1;
            });
        }
        {
            FileSizeLimit limit(c.syncFails ? RLIM_INFINITY : kWritable);
            ASSERT_TRUE(limit.IsSet());
            device->ExportParams();
        }
        SetExportFileSync(nullptr);
        EXPECT_EQ(syncs.load(), c.syncFails ? 1 : 0);
        EXPECT_EQ(device->Status(), StatusExportFailed);
        // No file of its own left beside it either.
        EXPECT_EQ(Files(), c.older ? QStringList{QStringLiteral("whole.txt")} : QStringList());
        if (c.older) {
            EXPECT_EQ(ReadFile(path), older);
        }
        // Within the limit the same export is saved whole.
        Answer(path);
        device->ExportParams();
        EXPECT_EQ(device->Status(), StatusExported);
        EXPECT_EQ(ReadFile(path), QByteArray::fromStdString(large));
        ASSERT_TRUE(QFile::remove(path));
    }
}

// ---- HTTP import ----

TEST_F(ParamFiles, NonAsciiFileNameRoundTripsAndTheDeviceGetsTheFileExactly)
{
    ASSERT_TRUE(UseEdition(43, 0));
    const QString name = QString::fromUtf8("Конфиг é 1.txt");
    SetReply("dev", kParamGetPath, ParamReply("{\"x\": \"a\\\\b\"} <tag k='v'/>"));
    auto device = MakeLoggedInDevice();
    Answer(PathOf(name));
    device->ExportParams();
    ASSERT_EQ(device->Status(), StatusExported);
    const QByteArray saved = ReadFile(PathOf(name));
    EXPECT_EQ(saved, QByteArray("{\"x\": \"a\\\\b\"} <tag k='v'/>"));

    HookRecorder hooks;
    hooks.Observe(*device, {TableImportExport});
    device->SetImportFilePath(PathOf(name));
    device->SetConnected(true);
    DeviceInfo::ImportParams(device.get());
    EXPECT_EQ(device->Status(), StatusImported);
    EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"page3:0"}));
    EXPECT_FALSE(device->IsConnected());
    EXPECT_EQ(QByteArray::fromStdString(DeviceState("dev")["param"].asString()), saved);
    const auto sent = Requests(kParamSetPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(QByteArray::fromStdString(RequestDocument(sent[0])["data"]["param"].asString()),
              saved);
}

TEST_F(ParamFiles, HttpImportStatuses)
{
    const QByteArray content("line one\nline two \t{}\"\\ end");
    const struct
    {
        const char* name;
        const char* path;  // null: nothing replaced
        Json::Value reply;
        const char* file;  // null: the file is deleted after it was chosen
        int status;
        bool sent;
    } cases[] = {
        {"imported", nullptr, Json::Value(), "cfg.txt", StatusImported, true},
        {"file deleted after it was chosen", nullptr, Json::Value(), nullptr, StatusImportFailed,
         false},
        {"refused", kParamSetPath, Fail(), "cfg.txt", StatusImportFailed, true},
        {"200 without result", kParamSetPath, Text("done"), "cfg.txt", StatusImported, true},
        {"500", kParamSetPath, Text("{\"result\":\"success\"}", 500), "cfg.txt", StatusImportFailed,
         true},
        {"salt not json", kSaltPath, Text("busy"), "cfg.txt", StatusImportFailed, false},
    };
    ASSERT_TRUE(UseEdition(43, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        if (c.path != nullptr) {
            SetReply("dev", c.path, c.reply);
        }
        ASSERT_TRUE(WriteFile(PathOf("cfg.txt"), content));
        if (c.file == nullptr) {
            ASSERT_TRUE(QFile::remove(PathOf("cfg.txt")));
        }
        auto device = MakeLoggedInDevice();
        device->SetImportFilePath(PathOf("cfg.txt"));
        HookRecorder hooks;
        hooks.Observe(*device, {TableImportExport});
        DeviceInfo::ImportParams(device.get());
        EXPECT_EQ(device->Status(), c.status);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"page3:0"}));
        EXPECT_FALSE(device->IsConnected());
        EXPECT_EQ(Requests(kParamSetPath).size(), c.sent ? 1u : 0u);
        if (c.file == nullptr) {
            EXPECT_TRUE(Requests().empty()) << "nothing goes out for a file that is gone";
        }
        // Only the device's own endpoint stores the text; a replaced reply stores nothing.
        const bool stored = c.path == nullptr && c.file != nullptr;
        EXPECT_EQ(QByteArray::fromStdString(DeviceState("dev")["param"].asString()) == content,
                  stored);
    }
}

TEST_F(ParamFiles, HttpImportOfAFileThatIsNotUtf8SendsNothing)
{
    ASSERT_TRUE(UseEdition(43, 0));
    ASSERT_TRUE(WriteFile(PathOf("latin1.txt"), QByteArray("caf\xE9")));
    auto device = MakeLoggedInDevice();
    device->SetImportFilePath(PathOf("latin1.txt"));
    DeviceInfo::ImportParams(device.get());
    EXPECT_EQ(device->Status(), StatusImportFailed);
    EXPECT_TRUE(Requests().empty());
}

// The device gets the file's text: a leading byte-order mark (a common editor default) is
// allowed and is no part of it; a mark further in is a character of the text.
TEST_F(ParamFiles, HttpImportSendsTheTextAfterAByteOrderMark)
{
    const struct
    {
        const char* name;
        QByteArray file;
        QByteArray sent;
    } cases[] = {
        {"a mark, then text", QByteArray("\xEF\xBB\xBF<config>caf\xC3\xA9</config>"),
         QByteArray("<config>caf\xC3\xA9</config>")},
        {"two marks: the second is text", QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF{}"),
         QByteArray("\xEF\xBB\xBF{}")},
        {"a mark after the start", QByteArray("{\xEF\xBB\xBF}"), QByteArray("{\xEF\xBB\xBF}")},
    };
    ASSERT_TRUE(UseEdition(43, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        ASSERT_TRUE(WriteFile(PathOf("marked.txt"), c.file));
        auto device = MakeLoggedInDevice();
        device->SetImportFilePath(PathOf("marked.txt"));
        DeviceInfo::ImportParams(device.get());
        EXPECT_EQ(device->Status(), StatusImported);
        const auto sent = Requests(kParamSetPath);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(QByteArray::fromStdString(RequestDocument(sent[0])["data"]["param"].asString()),
                  c.sent);
        EXPECT_EQ(QByteArray::fromStdString(DeviceState("dev")["param"].asString()), c.sent);
    }
}

// A file with no text (nothing, or on the HTTP road a byte-order mark alone) would become the
// device's whole configuration, and one with more text than a device's reply may carry would not
// come back: each fails with nothing sent, not even the key exchange, and the page is told.
TEST_F(ParamFiles, ImportOfAFileWithNoTextOrTooMuchSendsNothing)
{
    const struct
    {
        const char* name;
        int edition;
        int protocol;
        QByteArray bytes;
        qint64 sparseSize;  // > 0: a file of this many zero bytes instead
    } cases[] = {
        {"http, 0 bytes", 43, 0, QByteArray(), 0},
        {"http, a byte-order mark alone", 43, 0, QByteArray("\xEF\xBB\xBF"), 0},
        {"http, one byte over the largest text", 43, 0, QByteArray(),
         qint64(kMaxParamTextBytes) + 1},
        {"network SDK, 0 bytes", 20, 1, QByteArray(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        kqnet_testing::Reset();
        ASSERT_TRUE(UseEdition(c.edition, c.protocol));
        const QString path = PathOf("empty.txt");
        ASSERT_TRUE(WriteFile(path, c.bytes));
        if (c.sparseSize > 0) {
            ASSERT_TRUE(QFile::resize(path, c.sparseSize));
        }
        auto device = c.protocol == 0 ? MakeLoggedInDevice() : ConnectedDevice("10.1.1.20");
        ASSERT_NE(device, nullptr);
        ExpectImportFailsTold(*device, path);
        EXPECT_TRUE(Requests().empty());
        EXPECT_TRUE(kqnet_testing::CallsTo("KQNetRemoteParamImportNew").empty());
        ASSERT_TRUE(QFile::remove(path));
    }
}

// ---- Network SDK road ----

TEST_F(ParamFiles, NetworkSdkImportSendsTheBaseNameAndTheBytes)
{
    QByteArray largest(KQNET_IMPORT_DATA_MAX, '\0');
    for (int i = 0; i < largest.size(); ++i) {
        largest[i] = char(i * 7);
    }
    const struct
    {
        const char* name;
        QString file;
        QByteArray bytes;
        int status;
        const char* sentName;  // null: nothing sent
    } cases[] = {
        {"name without .txt", QStringLiteral("site-A.txt"), QByteArray("\x00\x01\xFFparams", 9),
         StatusImported, "site-A"},
        {"largest file", QStringLiteral("big.txt"), largest, StatusImported, "big"},
        {"one byte too many", QStringLiteral("big.txt"), largest + QByteArray("x"),
         StatusImportFailed, nullptr},
        {"32-byte base name", QString(32, QChar('n')) + ".txt", QByteArray("p"), StatusImported,
         "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
        {"33-byte base name", QString(33, QChar('n')) + ".txt", QByteArray("p"), StatusImportFailed,
         nullptr},
        {"Latin-1 name", QString::fromUtf8("caf\xC3\xA9.txt"), QByteArray("p"), StatusImported,
         "caf\xE9"},
        {"name outside Latin-1", QString::fromUtf8("Конфиг.txt"), QByteArray("p"),
         StatusImportFailed, nullptr},
        // A record named after a folder, or a hidden one: the leading dots go as "_", the rest
        // of the name as it is.
        {"name of two dots", QStringLiteral("...txt"), QByteArray("p"), StatusImported, "__"},
        {"name of one dot", QStringLiteral("..txt"), QByteArray("p"), StatusImported, "_"},
        {"hidden name", QStringLiteral(".cam.v1.txt"), QByteArray("p"), StatusImported, "_cam.v1"},
        {"leading _ kept", QStringLiteral("___.._x.txt"), QByteArray("p"), StatusImported,
         "___.._x"},
    };
    ASSERT_TRUE(UseEdition(20, 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kqnet_testing::Reset();
        ASSERT_TRUE(WriteFile(PathOf(c.file), c.bytes));
        auto device = ConnectedDevice("10.1.1.20");
        ASSERT_NE(device, nullptr);
        device->SetImportFilePath(PathOf(c.file));
        HookRecorder hooks;
        hooks.Observe(*device, {TableImportExport});
        DeviceInfo::ImportParams(device.get());
        EXPECT_EQ(device->Status(), c.status);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"page3:0"}));
        EXPECT_FALSE(device->IsConnected());
        EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
        const auto calls = kqnet_testing::CallsTo("KQNetRemoteParamImportNew");
        if (c.sentName == nullptr) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        const auto changed = kqnet_testing::FindDevice("10.1.1.20");
        EXPECT_EQ(changed->importedName, c.sentName);
        EXPECT_EQ(changed->importedData, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    }
    EXPECT_TRUE(Requests().empty());
}

// The name an export on this road proposes: what the import record can carry back.
TEST(ImportableBackupFileName, KeepsPrintableAsciiAndFallsBackToTheAddress)
{
    const struct
    {
        const char* name;
        QString deviceName;
        const char* proposed;
    } cases[] = {
        {"printable ASCII kept", QStringLiteral("Lobby cam #2 (east) ~"),
         "Lobby cam #2 (east) ~.txt"},
        {"controls, DEL and signs Windows refuses", QStringLiteral("a\tb\x7F\\/:*?\"<>|c"),
         "a_b__________c.txt"},
        {"31 characters stay whole", QString(31, QChar('x')),
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.txt"},
        {"32 are cut to 31", QString(32, QChar('y')), "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy.txt"},
        {"an empty name", QString(), "10.1.1.20.txt"},
        {"nothing but _ already", QStringLiteral("___"), "10.1.1.20.txt"},
        {"nothing but replaced characters", QString::fromUtf8("\xE5\xA4\xA7\xE9\x97\xA8/"),
         "10.1.1.20.txt"},
        {"nothing but dots", QStringLiteral("..."), "10.1.1.20.txt"},
        {"leading dots", QStringLiteral("..cam.v1."), "__cam.v1..txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString proposed =
            ImportableBackupFileName(c.deviceName, QStringLiteral("10.1.1.20"));
        EXPECT_EQ(proposed, QString::fromLatin1(c.proposed));
        EXPECT_EQ(CheckImportRecordFit(proposed, 1), ImportRecordError::None);
    }
}

TEST_F(ParamFiles, NetworkSdkImportFailures)
{
    ASSERT_TRUE(UseEdition(20, 1));
    ASSERT_TRUE(WriteFile(PathOf("cfg.txt"), "p"));
    for (int result : {0, 2, -1}) {
        SCOPED_TRACE(result);
        kqnet_testing::Reset();
        auto device = ConnectedDevice("10.1.1.20");
        ASSERT_NE(device, nullptr);
        kqnet_testing::SetResult("KQNetRemoteParamImportNew", result);
        device->SetImportFilePath(PathOf("cfg.txt"));
        DeviceInfo::ImportParams(device.get());
        EXPECT_EQ(device->Status(), StatusImportFailed);
    }
    // A file deleted after it was chosen: nothing sent, the page told, logged out.
    kqnet_testing::Reset();
    auto device = ConnectedDevice("10.1.1.20");
    ASSERT_NE(device, nullptr);
    ExpectImportFailsTold(*device, PathOf("gone.txt"));
    EXPECT_TRUE(kqnet_testing::CallsTo("KQNetRemoteParamImportNew").empty());
}

TEST_F(ParamFiles, NetworkSdkExportWritesTheBytesUnchanged)
{
    ASSERT_TRUE(UseEdition(0, 1));
    kqnet_testing::SimDevice simulated = kqnet_testing::MakeDevice("10.1.1.20", kPassword);
    const std::vector<uint8_t> exported = {'a', ' ', 0, 0xFF, '\n', 0x80, 'z'};
    simulated.exportData = exported;
    kqnet_testing::AddDevice(simulated);
    auto device = ConnectedDevice("10.1.1.20");
    ASSERT_NE(device, nullptr);
    device->SetStatus(StatusLoggedIn);
    Answer(PathOf("sdk.bin"));
    device->ExportParams();
    EXPECT_EQ(device->Status(), StatusExported);
    EXPECT_EQ(ReadFile(PathOf("sdk.bin")),
              QByteArray(reinterpret_cast<const char*>(exported.data()), int(exported.size())));
    const auto calls = kqnet_testing::CallsTo("KQNetExportBackupNew");
    ASSERT_EQ(calls.size(), 1u);
    KQNetExportRecord record;
    ASSERT_TRUE(calls[0].As(record));
    EXPECT_EQ(record.pUser, device.get());
    EXPECT_EQ(record.pfnData, &DeviceInfo::OnExportData);

    // Cancelled: the export failed and no file is written.
    ASSERT_TRUE(QFile::remove(PathOf("sdk.bin")));
    Answer(QString());
    device->SetStatus(StatusLoggedIn);
    device->ExportParams();
    EXPECT_EQ(device->Status(), StatusExportFailed);
    EXPECT_TRUE(Files().isEmpty());
    EXPECT_TRUE(Requests().empty());
}

// The SDK delivers the bytes from its own thread before its export call returns: they are kept,
// and the save dialog and the file follow the call's return on the device's thread, inside the
// export's step (the step's end tells the page). Once the call has returned the export has
// ended: bytes that come later, from the SDK's thread, are dropped, for a live device or one
// deleted before anything could handle them.
TEST_F(ParamFiles, ExportCallbackFromTheSdkThreadIsSavedAfterTheCallOnTheDeviceThread)
{
    ASSERT_TRUE(UseEdition(0, 1));
    kqnet_testing::SimDevice simulated = kqnet_testing::MakeDevice("10.1.1.20", kPassword);
    simulated.exportData = {'c', 'f', 'g', 0};
    kqnet_testing::AddDevice(simulated);
    kqnet_testing::SetExportCallbackOnOwnThread(true);
    auto device = ConnectedDevice("10.1.1.20");
    ASSERT_NE(device, nullptr);
    HookRecorder hooks;
    hooks.Observe(*device, {TableImportExport});
    device->SetStatus(StatusLoggedIn);
    Answer(PathOf("threaded.txt"));
    device->ExportParams();
    EXPECT_EQ(device->Status(), StatusExported);
    EXPECT_EQ(ChooserCalls(), 1);
    EXPECT_EQ(m_chooser.thread, device->thread());
    EXPECT_EQ(ReadFile(PathOf("threaded.txt")), QByteArray("cfg\0", 4));
    kq_test::DeliverPostedEvents();
    EXPECT_EQ(ChooserCalls(), 1) << "saved once";
    EXPECT_TRUE(hooks.Calls().empty()) << "the step's end tells the page";

    // The call returns before its bytes come: the export failed, and the bytes the SDK hands
    // over afterwards on its thread are neither asked for nor saved.
    kqnet_testing::HoldExportCallbacks();
    Answer(PathOf("after.txt"));
    device->ExportParams();
    EXPECT_EQ(device->Status(), StatusExportFailed);
    ASSERT_EQ(kqnet_testing::ReleaseExportCallbacks(), 1);
    kq_test::DeliverPostedEvents();
    EXPECT_EQ(ChooserCalls(), 1);
    EXPECT_FALSE(QFile::exists(PathOf("after.txt")));
    EXPECT_EQ(device->Status(), StatusExportFailed);
    EXPECT_TRUE(hooks.Calls().empty());

    // Bytes after the call, for a device deleted before they are handled: dropped.
    Answer(PathOf("late.txt"));
    auto doomed = ConnectedDevice("10.1.1.20");
    ASSERT_NE(doomed, nullptr);
    DeviceInfo* target = doomed.get();
    std::thread([target] { DeviceInfo::OnExportData("late", 4, target); }).join();
    doomed->Logout(0);
    doomed.reset();
    kq_test::DeliverPostedEvents();
    EXPECT_FALSE(QFile::exists(PathOf("late.txt")));
}

}  // namespace
