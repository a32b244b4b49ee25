// What the signal handler uses, tested in-process: the signal-safe text builder, the
// calendar arithmetic that stands in for localtime, the dump file name and the report text.
#include "base/crash/CivilTime.h"
#include "base/crash/CrashReport.h"
#include "base/crash/CrashText.h"
#include "base/crash/DumpFileName.h"
#include "base/crash/SignalNames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <unistd.h>

using namespace kq_crash;

namespace {

// Formats one value through CrashText in a 64-byte stack buffer and returns a copy, so each case
// compares two std::string values; 64 bytes easily holds the 20 characters of LLONG_MIN plus the
// terminator.
std::string Decimal(long long value, int width, char pad)
{
    char buffer[64];
    CrashText text(buffer, sizeof(buffer));
    text.AppendDecimal(value, width, pad);
    return text.Data();
}

// The reference output: snprintf with the same 64-byte limit, where width and pad are spelled in
// the format string instead of passed as arguments.
std::string Printf(const char* format, long long value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), format, value);
    return buffer;
}

}  // namespace

// AppendDecimal must agree with printf on padding, sign and width. {-5, 4, '0'} must give "-005",
// with the zeros after the sign, while {-5, 4, ' '} gives "  -5". {12345, 4} gives "12345" because
// width is a minimum and never cuts digits. LLONG_MIN is the one value whose magnitude has no
// positive long long, so it must still print all 20 characters.
TEST(CrashText, DecimalMatchesPrintf)
{
    struct Case
    {
        long long value;
        int width;
        char pad;
        const char* format;
    };
    const Case cases[] = {
        {0, 0, ' ', "%lld"},         {7, 2, '0', "%02lld"},       {12, 2, '0', "%02lld"},
        {123, 2, '0', "%02lld"},     {2024, 4, ' ', "%4lld"},     {99, 4, ' ', "%4lld"},
        {-5, 4, ' ', "%4lld"},       {-5, 4, '0', "%04lld"},      {12345, 4, ' ', "%4lld"},
        {LLONG_MIN, 0, ' ', "%lld"}, {LLONG_MAX, 0, ' ', "%lld"},
    };
    // The failure message streams the value because the strings alone would not show which case
    // failed.
    for (const Case& c : cases) {
        EXPECT_EQ(Decimal(c.value, c.width, c.pad), Printf(c.format, c.value)) << c.value;
    }
}

// AppendHex with no width writes just "0x0", and a width of 16 zero-fills the digits after "0x".
// Append returns the builder, which lets the calls chain. The 22 characters fit in 32 bytes, so
// nothing is cut.
TEST(CrashText, HexAndCutting)
{
    char buffer[32];
    CrashText text(buffer, sizeof(buffer));
    text.AppendHex(0).Append(' ').AppendHex(0xdeadbeef, 16);
    EXPECT_STREQ(text.Data(), "0x0 0x00000000deadbeef");
    EXPECT_FALSE(text.WasCut());

    char small[8];
    // Ten characters go into 8 bytes: the builder keeps 7, counts only those in Size(), and
    // records the loss in WasCut() instead of failing.
    CrashText cut(small, sizeof(small));
    cut.Append("abcdefghij");
    EXPECT_STREQ(cut.Data(), "abcdefg");  // one byte stays for the terminator
    EXPECT_EQ(cut.Size(), 7u);
    EXPECT_TRUE(cut.WasCut());
}

// The step is 86400 * 7 + 3671 = 608471 seconds, a week plus 1 h 1 min 11 s, so the time of day
// drifts by 3671 s each step. That is about 15,450 iterations over the range. ASSERT stops at the
// first mismatch, which keeps one bug from flooding the output.
TEST(CivilTime, MatchesGmtimeOverCenturies)
{
    // From 1901 to 2199 in steps that hit every time of day and both sides of leap days.
    for (std::int64_t s = -2145916800LL; s < 7258118400LL; s += 86400 * 7 + 3671) {
        const std::time_t t = static_cast<std::time_t>(s);
        std::tm expected{};
        // gmtime_r is the reference, so CivilTimeFromSeconds must produce UTC fields for the
        // seconds given.
        ASSERT_NE(gmtime_r(&t, &expected), nullptr);
        const CivilTime got = CivilTimeFromSeconds(s);
        // tm_year counts from 1900 and tm_mon from 0, while CivilTime holds the full year and a
        // month from 1 to 12.
        ASSERT_EQ(got.year, expected.tm_year + 1900) << s;
        ASSERT_EQ(got.month, expected.tm_mon + 1) << s;
        ASSERT_EQ(got.day, expected.tm_mday) << s;
        ASSERT_EQ(got.hour, expected.tm_hour) << s;
        ASSERT_EQ(got.minute, expected.tm_min) << s;
        ASSERT_EQ(got.second, expected.tm_sec) << s;
    }
}

TEST(CivilTime, DaysAroundLeapDaysAndTheEpoch)
{
    struct Case
    {
        std::int64_t seconds;
        int y, mo, d, h, mi, s;
    };
    // -1 must land on the last second of 1969, so negative seconds round down to the previous day
    // rather than toward zero. 1709197199 is the last second of an hour on a leap day.
    const Case cases[] = {
        {0, 1970, 1, 1, 0, 0, 0},
        {-1, 1969, 12, 31, 23, 59, 59},
        {951782400, 2000, 2, 29, 0, 0, 0},  // a leap century
        {4107542400, 2100, 3, 1, 0, 0, 0},  // 2100 is no leap year
        {1709197199, 2024, 2, 29, 8, 59, 59},
        {1709629623, 2024, 3, 5, 9, 7, 3},
    };
    for (const Case& c : cases) {
        const CivilTime t = CivilTimeFromSeconds(c.seconds);
        // Both sides are built as one "y-m-d h:mi:s" string, so a failure shows the whole date in
        // one message instead of six separate checks.
        EXPECT_EQ((std::to_string(t.year) + "-" + std::to_string(t.month) + "-" +
                   std::to_string(t.day) + " " + std::to_string(t.hour) + ":" +
                   std::to_string(t.minute) + ":" + std::to_string(t.second)),
                  (std::to_string(c.y) + "-" + std::to_string(c.mo) + "-" + std::to_string(c.d) +
                   " " + std::to_string(c.h) + ":" + std::to_string(c.mi) + ":" +
                   std::to_string(c.s)))
            << c.seconds;
    }
}

// Only a dot in the last path component starts an extension, and only the last such dot:
// "unit.locator.bin" keeps "unit.locator" and "v1.2" in the folder is untouched. A name that
// starts with a dot keeps it. A path without a slash, or an empty one, gives an empty prefix.
TEST(DumpFileName, PrefixIsFolderAndNameWithoutExtension)
{
    const struct
    {
        const char* path;
        const char* prefix;
    } cases[] = {
        {"/opt/tools/UnitLocator", "/opt/tools/UnitLocator"},
        {"/opt/tools/UnitLocator.exe", "/opt/tools/UnitLocator"},
        {"/opt/tools/unit.locator.bin", "/opt/tools/unit.locator"},
        {"/opt/v1.2/UnitLocator", "/opt/v1.2/UnitLocator"},
        {"/opt/.hidden", "/opt/.hidden"},
        {"/UnitLocator", "/UnitLocator"},
        {"UnitLocator", ""},  // no folder: never the current directory
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DumpPrefixFromProgramPath(c.path), c.prefix) << c.path;
    }
}

// The name is prefix, "_", the year padded to 4 with spaces, then month, day, hour, minute and
// second padded to 2 with zeros, each joined by "_", then ".dmp". Year 999 becomes " 999", which
// shows the year field pads with a space, not a zero.
TEST(DumpFileName, PatternWithPaddedFields)
{
    const struct
    {
        CivilTime time;
        const char* name;
    } cases[] = {
        {{2024, 3, 5, 9, 7, 3}, "/opt/tools/UnitLocator_2024_03_05_09_07_03.dmp"},
        {{2031, 12, 31, 23, 59, 59}, "/opt/tools/UnitLocator_2031_12_31_23_59_59.dmp"},
        {{999, 1, 1, 0, 0, 0}, "/opt/tools/UnitLocator_ 999_01_01_00_00_00.dmp"},
    };
    for (const auto& c : cases) {
        char buffer[128];
        CrashText name(buffer, sizeof(buffer));
        AppendDumpFileName(name, "/opt/tools/UnitLocator", c.time);
        EXPECT_STREQ(name.Data(), c.name);
    }
}

// RunningProgramPath must give an absolute path, and the test binary's own file name must contain
// "crash_format_test".
TEST(DumpFileName, RunningProgramPathIsThisTest)
{
    const std::string path = RunningProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_NE(path.find("crash_format_test"), std::string::npos) << path;
}

// SignalName gives nullptr for a signal it does not name, such as SIGTERM. Code names are looked
// up per signal. SI_TKILL is a sender code that can come with any signal, and an unknown code such
// as 77 gives nullptr.
TEST(SignalNames, SignalsAndCodes)
{
    EXPECT_STREQ(SignalName(SIGSEGV), "SIGSEGV");
    EXPECT_STREQ(SignalName(SIGABRT), "SIGABRT");
    EXPECT_EQ(SignalName(SIGTERM), nullptr);
    EXPECT_STREQ(SignalCodeName(SIGSEGV, SEGV_MAPERR), "SEGV_MAPERR");
    EXPECT_STREQ(SignalCodeName(SIGBUS, BUS_ADRERR), "BUS_ADRERR");
    // The same number means different things for different signals.
    EXPECT_STREQ(SignalCodeName(SIGFPE, FPE_INTDIV), "FPE_INTDIV");
    EXPECT_STREQ(SignalCodeName(SIGILL, 1), "ILL_ILLOPC");
    EXPECT_STREQ(SignalCodeName(SIGABRT, SI_TKILL), "SI_TKILL");
    EXPECT_EQ(SignalCodeName(SIGSEGV, 77), nullptr);
}

// m_file is opened by its default member initializer before SetUp runs, and SetUp turns a failed
// tmpfile into a test failure. The report is written through the raw descriptor from fileno.
// TearDown's fclose also closes that descriptor.
class CrashReportFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_file, nullptr);
        m_fd = fileno(m_file);
    }
    void TearDown() override
    {
        if (m_file != nullptr) {
            std::fclose(m_file);
        }
    }
    // Seeks back to the start, because the report write leaves the offset at the end. It then
    // reads 4096-byte chunks until read returns 0 at end of file or -1 on error, so an error
    // yields whatever was read so far.
    std::string Contents()
    {
        std::string text;
        char chunk[4096];
        ::lseek(m_fd, 0, SEEK_SET);
        ssize_t got;
        while ((got = ::read(m_fd, chunk, sizeof(chunk))) > 0) {
            text.append(chunk, static_cast<std::size_t>(got));
        }
        return text;
    }

    std::FILE* m_file = std::tmpfile();
    int m_fd = -1;
};

// The siginfo mimics a kernel-raised fault: SEGV_MAPERR with an address and no sender. The report
// must therefore print the address as 16 hex digits, mark the main thread, since the test runs
// there, and leave out "Sent by:". The null third argument gives ContextFromSignal no machine
// context.
TEST_F(CrashReportFile, FaultReportNamesSignalAddressThreadBacktraceAndMap)
{
    siginfo_t info{};
    info.si_signo = SIGSEGV;
    info.si_code = SEGV_MAPERR;
    info.si_addr = reinterpret_cast<void*>(0x1234);
    const CrashContext context = ContextFromSignal(SIGSEGV, &info, nullptr);
    ASSERT_TRUE(WriteCrashReport(m_fd, context, "/opt/tools/UnitLocator", {2024, 3, 5, 9, 7, 3}));

    const std::string report = Contents();
    for (const char* line : {"Program: /opt/tools/UnitLocator\n",
                             "Time: 2024-03-05 09:07:03 local\n", "Signal: 11 (SIGSEGV)\n",
                             "Code: 1 (SEGV_MAPERR)\n", "Fault address: 0x0000000000001234\n",
                             " (main thread)\n", "\nBacktrace:\n", "\nMemory map:\n"}) {
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    }
    EXPECT_EQ(report.find("Sent by:"), std::string::npos);
    // The backtrace shows this test program, and so does the map after it.
    const std::size_t trace = report.find("Backtrace:");
    const std::size_t map = report.find("Memory map:");
    // The search starts at each header's offset, so the program name has to appear after that
    // header and not only on the "Program:" line.
    EXPECT_NE(report.find("crash_format_test", trace), std::string::npos);
    EXPECT_NE(report.find("crash_format_test", map), std::string::npos);
    EXPECT_NE(report.find("[stack]", map), std::string::npos);
}

// SI_USER carries the sender's pid and uid, which the report prints as "Sent by". The cause is set
// on the context after ContextFromSignal and appears as its own line. A sent signal has no fault
// address line.
TEST_F(CrashReportFile, SentSignalNamesTheSenderAndACause)
{
    siginfo_t info{};
    info.si_signo = SIGABRT;
    info.si_code = SI_USER;
    info.si_pid = 4321;
    info.si_uid = 1000;
    CrashContext context = ContextFromSignal(SIGABRT, &info, nullptr);
    context.cause = "uncaught exception of type std::logic_error: broken";
    ASSERT_TRUE(WriteCrashReport(m_fd, context, "/x/p", {2024, 1, 2, 3, 4, 5}));

    const std::string report = Contents();
    EXPECT_NE(report.find("Signal: 6 (SIGABRT)\nCode: 0 (SI_USER)\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Sent by: process 4321, user 1000\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Cause: uncaught exception of type std::logic_error: broken\n"),
              std::string::npos);
    EXPECT_EQ(report.find("Fault address:"), std::string::npos);
}

// Every write to /dev/full fails with ENOSPC. errno is cleared first, so only the failed write
// inside WriteCrashReport can set it to ENOSPC. The context has only the signal set, and the time
// is value-initialized.
TEST(CrashReport, FullDiskIsAFailureWithErrno)
{
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << "this test needs /dev/full";
    CrashContext context;
    context.signal = SIGSEGV;
    errno = 0;
    EXPECT_FALSE(WriteCrashReport(fd, context, "/x/p", {}));
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
}
