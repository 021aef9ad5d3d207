#pragma once

// quillet-sheet's batch mode: the case conversion a person runs in the
// window, done without one, through the registered add-in and its dialog.
//
//   quillet-sheet --convert MODE [--range RANGE]... [--text START:LENGTH]
//                 [--keep-partial] [-o OUTPUT] INPUT
//
// The add-in is reached only through the registry and the loader, and its
// dialog only through its widgets, found by name and clicked as a person
// clicks them.

namespace quillet::app {

// Exit statuses of a batch run.
inline constexpr int kBatchDone = 0;
inline constexpr int kBatchUsage = 2;   // usage, unreadable input, add-in missing
inline constexpr int kBatchRefused = 3; // the add-in said no; nothing saved
inline constexpr int kBatchStopped = 4; // the run ended through its failure path
inline constexpr int kBatchSaveFailed = 5;

// True when the command line asks for batch mode (--convert is among the
// arguments before any "--").
bool isBatchCommand(int argc, char** argv);

// Runs the whole batch job and returns its exit status. Starts its own
// QApplication on the offscreen platform, so none may exist yet.
int runBatch(int argc, char** argv);

} // namespace quillet::app
