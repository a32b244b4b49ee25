/*
 * Builds the dump file path in two steps. A prefix is taken once from the program's path, then a
 * time stamp and ".dmp" are appended to it at crash time.
 */
#include "base/crash/DumpFileName.h"

#include <climits>

#include <unistd.h>

namespace kq_crash {

std::string DumpPrefixFromProgramPath(const std::string& programPath)
{
    // No '/' gives an empty prefix. "/opt/tools/app.bin" gives "/opt/tools/app", and only the last
    // dot is cut, so "a.b.c" keeps "a.b".
    const std::size_t slash = programPath.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    std::string name = programPath.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    if (dot != std::string::npos && dot > 0) {
        name.resize(dot);
    }
    return programPath.substr(0, slash + 1) + name;
}

std::string RunningProgramPath()
{
    char path[PATH_MAX];
    // readlink adds no NUL, so the string is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) {
        return std::string();
    }
    return std::string(path, static_cast<std::size_t>(length));
}

void AppendDumpFileName(CrashText& out, const char* prefix, const CivilTime& time)
{
    out.Append(prefix).Append('_').AppendDecimal(time.year, 4, ' ');
    const int rest[] = {time.month, time.day, time.hour, time.minute, time.second};
    // Each field is padded with zeros to two digits, so month 3 becomes "_03".
    for (int field : rest) {
        out.Append('_').AppendDecimal(field, 2, '0');
    }
    out.Append(".dmp");
}

}  // namespace kq_crash
