// A SIGSEGV sent to the running program leaves a dump in its program folder, and the program
// dies by that signal. Runs inside a network namespace of its own (the program searches the
// network as soon as it is up).
#include "tests/support/ChildProcess.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True once the process catches SIGSEGV (the dump writer is armed) and has loaded its Qt
// platform plugin (the application object exists).
bool ProgramIsUp(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string status = ReadFile(proc + "/status");
    const std::size_t caught = status.find("SigCgt:");
    if (caught == std::string::npos) {
        return false;
    }
    const unsigned long long mask = std::stoull(status.substr(caught + 7), nullptr, 16);
    const bool armed = (mask >> (SIGSEGV - 1)) & 1ULL;
    return armed && ReadFile(proc + "/maps").find("libqoffscreen") != std::string::npos;
}

}  // namespace

TEST(UnitLocatorCrash, KillBySegvLeavesADumpInTheProgramFolder)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString folder = base.filePath("program");
    const QString appData = base.filePath("appdata");
    ASSERT_TRUE(kq_test::CopyProgramFolder(folder));
    ASSERT_TRUE(QDir().mkpath(appData));

    kq_test::ChildOptions options;
    options.environment = {"APPDATA=" + appData.toStdString(), "QT_QPA_PLATFORM=offscreen"};
    options.errorFile = base.filePath("stderr.txt").toStdString();
    options.noCoreFile = true;
    kq_test::ChildProcess program;
    ASSERT_TRUE(program.Start({QDir(folder).filePath("UnitLocator").toStdString()}, options))
        << program.Error();

    // The program says nothing when it is up: its signal mask and loaded modules tell.
    bool up = false;
    kq_test::WaitUntil(
        [&] {
            up = ProgramIsUp(program.Pid());
            return up || !program.Running();
        },
        kq_test::kWaitLimit, std::chrono::milliseconds(50));
    ASSERT_TRUE(up) << "UnitLocator did not come up within " << kq_test::kWaitLimit.count()
                    << " ms:\n"
                    << program.Wait().errorOutput;

    ASSERT_EQ(::kill(program.Pid(), SIGSEGV), 0);
    const kq_test::ChildEnd end = program.Wait();
    EXPECT_TRUE(end.signaled) << "exit code " << end.exitCode;
    EXPECT_EQ(end.signal, SIGSEGV);

    const QStringList dumps = QDir(folder).entryList({"UnitLocator_*.dmp"}, QDir::Files);
    ASSERT_EQ(dumps.size(), 1) << end.errorOutput;
    EXPECT_TRUE(QRegularExpression(R"(^UnitLocator_\d{4}_\d\d_\d\d_\d\d_\d\d_\d\d\.dmp$)")
                    .match(dumps.front())
                    .hasMatch())
        << dumps.front().toStdString();
    const std::string report = ReadFile(QDir(folder).filePath(dumps.front()).toStdString());
    for (const std::string& text :
         {std::string("Signal: 11 (SIGSEGV)\n"), std::string("Code: 0 (SI_USER)\n"),
          "Sent by: process " + std::to_string(::getpid()) + ",", std::string("\nBacktrace:\n"),
          std::string("libQt5Widgets")}) {
        EXPECT_NE(report.find(text), std::string::npos) << "missing: " << text << "\n" << report;
    }
}
