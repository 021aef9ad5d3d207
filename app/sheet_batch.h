#pragma once

namespace quillet::app {

// quillet-sheet --convert: the batch driving (app/batch.h) over the
// reference host and its own file readers and writers.
int runSheetBatch(int argc, char** argv);

} // namespace quillet::app
