#pragma once

// The program's main routine: starts everything in order, runs the event loop, shuts down in
// order and returns the exit code.
int RunUnitLocator(int argc, char* argv[]);

// For tests: told the pool's end at shutdown, "pool drained" once every worker task has ended or
// "pool still busy" when the bounded wait ran out, before the SDKs are released.
using ShutdownStepHook = void (*)(const char* step);
void SetShutdownStepHook(ShutdownStepHook hook);
