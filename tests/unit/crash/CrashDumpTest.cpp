// Runs the crasher program from a copy of the program folder for every way of crashing and
// checks what it leaves behind: one dump with the expected name and contents, and a death by
// the signal rather than a clean exit.
#include "tests/support/ChildProcess.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

using kq_test::ChildEnd;

namespace {

// Local time in the children is UTC+8, so a dump named in UTC would show.
const char* const kZone = "TZ=UTC-8";
constexpr long kZoneOffset = 8 * 3600;
const char* const kCrasher = "kq_crasher";

struct CrashRun
{
    QTemporaryDir base;
    std::string folder;
    std::time_t startedAt = 0;
    std::time_t endedAt = 0;
    ChildEnd end;
};

bool PrepareFolder(CrashRun& run, bool withProgramFiles)
{
    if (!run.base.isValid()) {
        return false;
    }
    const QString folder = run.base.filePath("program");
    run.folder = folder.toStdString();
    const QString crasher = QDir(kq_test::TestBinDir()).filePath(kCrasher);
    const QString copy = QDir(folder).filePath(kCrasher);
    const bool filled =
        withProgramFiles ? kq_test::CopyProgramFolder(folder) : QDir().mkpath(folder);
    return filled && QFile::copy(crasher, copy) &&
           QFile(copy).setPermissions(QFile(crasher).permissions());
}

// `withProgramFiles` false: the folder holds the crasher alone.
void RunCrasher(CrashRun& run, const std::string& mode, bool withProgramFiles = true)
{
    ASSERT_TRUE(PrepareFolder(run, withProgramFiles));
    run.startedAt = std::time(nullptr);
    kq_test::ChildOptions options;
    options.environment = {kZone};
    options.errorFile = run.base.filePath("stderr.txt").toStdString();
    options.noCoreFile = true;
    run.end = kq_test::RunToEnd({run.folder + "/" + kCrasher, mode}, options);
    run.endedAt = std::time(nullptr);
}

std::vector<std::string> DumpFiles(const std::string& folder)
{
    std::vector<std::string> names;
    for (const QString& name :
         QDir(QString::fromStdString(folder)).entryList({"*.dmp"}, QDir::Files)) {
        names.push_back(name.toStdString());
    }
    return names;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The name is "<program>_YYYY_MM_DD_hh_mm_ss.dmp" for a local second of the run.
void ExpectNameFromRunTime(const std::string& name, const CrashRun& run)
{
    const std::regex pattern(std::string(kCrasher) +
                             R"(_(\d{4})_(\d\d)_(\d\d)_(\d\d)_(\d\d)_(\d\d)\.dmp)");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(name, parts, pattern)) << name;
    bool matched = false;
    for (std::time_t t = run.startedAt; t <= run.endedAt && !matched; ++t) {
        const std::time_t local = t + kZoneOffset;
        std::tm tm{};
        gmtime_r(&local, &tm);
        char expected[64];
        std::snprintf(expected, sizeof(expected), "%s_%4d_%02d_%02d_%02d_%02d_%02d.dmp", kCrasher,
                      tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                      tm.tm_sec);
        matched = name == expected;
    }
    EXPECT_TRUE(matched) << name << " is not a local time of the run";
}

struct CrashCase
{
    const char* mode;
    int signal;
    std::vector<std::string> reportHas;
    std::vector<std::string> reportLacks;
};

class CrasherDumps : public ::testing::TestWithParam<CrashCase>
{
};

TEST_P(CrasherDumps, OneDumpNamedByTimeAndDeathBySignal)
{
    const CrashCase& c = GetParam();
    CrashRun run;
    RunCrasher(run, c.mode);

    EXPECT_TRUE(run.end.signaled) << "exit code " << run.end.exitCode << "\n"
                                  << run.end.errorOutput;
    EXPECT_EQ(run.end.signal, c.signal) << run.end.errorOutput;

    const std::vector<std::string> dumps = DumpFiles(run.folder);
    ASSERT_EQ(dumps.size(), 1u) << run.end.errorOutput;
    ExpectNameFromRunTime(dumps.front(), run);

    const std::string report = ReadFile(run.folder + "/" + dumps.front());
    EXPECT_NE(report.find("Program: " + run.folder + "/" + kCrasher + "\n"), std::string::npos);
    for (const std::string& text : c.reportHas) {
        EXPECT_NE(report.find(text), std::string::npos) << "missing: " << text << "\n" << report;
    }
    for (const std::string& text : c.reportLacks) {
        EXPECT_EQ(report.find(text), std::string::npos) << "unexpected: " << text;
    }
    const std::size_t trace = report.find("\nBacktrace:\n");
    const std::size_t map = report.find("\nMemory map:\n");
    ASSERT_NE(trace, std::string::npos);
    ASSERT_NE(map, std::string::npos);
    EXPECT_NE(report.substr(trace, map - trace).find(kCrasher), std::string::npos)
        << "backtrace has no frame of the program:\n"
        << report;
    EXPECT_NE(report.find("[stack]", map), std::string::npos);
    // A dump is no reason for a message; only a dump that could not be written is.
    EXPECT_EQ(run.end.errorOutput.find("MiniDumper"), std::string::npos) << run.end.errorOutput;
}

INSTANTIATE_TEST_SUITE_P(
    Crash, CrasherDumps,
    ::testing::Values(
        CrashCase{"segv",
                  SIGSEGV,
                  {"Signal: 11 (SIGSEGV)\n", "Code: 1 (SEGV_MAPERR)\n",
                   "Fault address: 0x0000000000000000\n", "(main thread)\n"},
                  {"Sent by:"}},
        CrashCase{"abort",
                  SIGABRT,
                  {"Signal: 6 (SIGABRT)\n", "(SI_TKILL)\n", "Sent by: process ", "(main thread)\n"},
                  {"Fault address:", "Cause:"}},
        CrashCase{"exception",
                  SIGABRT,
                  {"Signal: 6 (SIGABRT)\n",
                   "Cause: uncaught exception of type std::runtime_error: crash test\n"},
                  {}},
        CrashCase{"fpe", SIGFPE, {"Signal: 8 (SIGFPE)\n", "(FPE_INTDIV)\n", "Instruction: 0x"}, {}},
        CrashCase{"ill", SIGILL, {"Signal: 4 (SIGILL)\n", "(ILL_ILLOPN)\n"}, {}},
        CrashCase{
            "bus", SIGBUS, {"Signal: 7 (SIGBUS)\n", "(BUS_ADRERR)\n", "Fault address: 0x"}, {}},
        // Handled on the alternate stack, since the thread's own stack is used up.
        CrashCase{"stack-overflow", SIGSEGV, {"Signal: 11 (SIGSEGV)\n", "Fault address: 0x"}, {}},
        // Both threads fault at once; one writes the dump, the other waits for the end.
        CrashCase{"two-threads", SIGSEGV, {"Signal: 11 (SIGSEGV)\n"}, {"(main thread)"}}),
    [](const ::testing::TestParamInfo<CrashCase>& info) {
        std::string name = info.param.mode;
        for (char& ch : name) {
            if (ch == '-') {
                ch = '_';
            }
        }
        return name;
    });

TEST(CrasherDumps, UncaughtExceptionKeepsTheStandardMessage)
{
    CrashRun run;
    RunCrasher(run, "exception");
    EXPECT_NE(run.end.errorOutput.find("terminate called after throwing an instance of "
                                       "'std::runtime_error'"),
              std::string::npos)
        << run.end.errorOutput;
}

TEST(CrasherDumps, NoDumpOnCleanExit)
{
    CrashRun run;
    RunCrasher(run, "exit");
    EXPECT_FALSE(run.end.signaled);
    EXPECT_EQ(run.end.exitCode, 0) << run.end.errorOutput;
    EXPECT_TRUE(DumpFiles(run.folder).empty());
}

TEST(CrasherDumps, AfterReleaseACrashIsHandledAsWithoutTheWriter)
{
    // Without the writer a fault takes the handling that was there before: the default
    // action, or a sanitizer's report when the build has one.
    CrashRun without;
    RunCrasher(without, "segv-no-writer");
    CrashRun released;
    RunCrasher(released, "segv-after-release");

    EXPECT_TRUE(DumpFiles(released.folder).empty());
    EXPECT_EQ(released.end.signaled, without.end.signaled);
    EXPECT_EQ(released.end.signal, without.end.signal);
    EXPECT_EQ(released.end.exitCode, without.end.exitCode);
    EXPECT_NE(released.end.exitCode, 0);
    EXPECT_EQ(released.end.errorOutput.find("MiniDumper"), std::string::npos);
}

TEST(CrasherDumps, FolderThatIsGoneIsReportedOnStderrAndStillACrash)
{
    CrashRun run;
    // The crasher removes itself and its folder, which must be empty for that.
    RunCrasher(run, "segv-no-folder", false);
    ASSERT_FALSE(QDir(QString::fromStdString(run.folder)).exists());
    EXPECT_TRUE(run.end.signaled);
    EXPECT_EQ(run.end.signal, SIGSEGV);

    const std::regex message("-----------MiniDumper-----------\n"
                             "Failed to create the mini-dump file '" +
                             run.folder + "/" + kCrasher +
                             R"(_\d{4}_\d\d_\d\d_\d\d_\d\d_\d\d\.dmp' \(error 2\))"
                             "\n");
    EXPECT_TRUE(std::regex_search(run.end.errorOutput, message)) << run.end.errorOutput;
}

}  // namespace
