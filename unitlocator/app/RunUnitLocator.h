#pragma once

// The program's main routine: starts everything in order, runs the event loop, shuts down in
// order and returns the exit code.
int RunUnitLocator(int argc, char* argv[]);
