#pragma once

namespace kq_crash {

// "SIGSEGV" and the like for the fatal signals; null for others.
const char* SignalName(int signal);

// The symbolic name of a siginfo code ("SEGV_MAPERR", "SI_USER", ...); null when unknown.
const char* SignalCodeName(int signal, int code);

}  // namespace kq_crash
