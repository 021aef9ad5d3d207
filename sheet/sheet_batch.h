#pragma once

#include <string>

#include "hosting/batch.h"

namespace quillet::sheet {

// quillet-sheet --convert: the batch driving (hosting/batch.h) over the
// reference host and its own file readers and writers, for options the
// command line has read.
int runSheetBatch(int argc, char** argv, hosting::BatchOptions options);

// quillet-sheet --convert --help.
std::string sheetBatchUsage();

} // namespace quillet::sheet
