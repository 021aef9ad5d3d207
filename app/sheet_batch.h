#pragma once

#include <string>

#include "app/batch.h"

namespace quillet::app {

// quillet-sheet --convert: the batch driving (app/batch.h) over the
// reference host and its own file readers and writers, for options the
// command line has read.
int runSheetBatch(int argc, char** argv, BatchOptions options);

// quillet-sheet --convert --help.
std::string sheetBatchUsage();

} // namespace quillet::app
