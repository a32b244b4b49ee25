#pragma once

#include "base/crash/CivilTime.h"
#include "base/crash/CrashText.h"

#include <string>

namespace kq_crash {

// The fixed front of every dump file name of this program: the program folder with its
// trailing '/' followed by the program file name without its extension, for example
// "/opt/tools/UnitLocator" for "/opt/tools/UnitLocator". Empty when `programPath` has no
// folder part (then no dump is written, rather than one in the current directory).
std::string DumpPrefixFromProgramPath(const std::string& programPath);

// The full path of the running program, read from /proc/self/exe; empty when unknown.
std::string RunningProgramPath();

// Appends "<prefix>_YYYY_MM_DD_hh_mm_ss.dmp" (the year right-aligned in four places, the other
// fields two digits with leading zeros). Async-signal-safe.
void AppendDumpFileName(CrashText& out, const char* prefix, const CivilTime& time);

}  // namespace kq_crash
