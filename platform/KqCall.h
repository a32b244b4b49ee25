#pragma once

// Calling convention of the SDK callbacks and of the library's exported functions. On Windows
// these use the callee-cleans convention; on Linux there is only one convention.
#if defined(_WIN32)
#define KQ_CALL __stdcall
#else
#define KQ_CALL
#endif

#if defined(_WIN32)
#define KQ_EXPORT __declspec(dllexport)
#define KQ_IMPORT __declspec(dllimport)
#else
#define KQ_EXPORT __attribute__((visibility("default")))
#define KQ_IMPORT
#endif
