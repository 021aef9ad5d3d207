#pragma once

#include <string>

namespace quillet::calc {

// quillet-calc --convert: the batch driving (hosting/batch.h) over a private,
// headless LibreOffice started for the run and ended by its PID after it,
// also when the run fails or is interrupted.
int runCalcBatch(int argc, char** argv);

// quillet-calc --help.
std::string calcUsage();

} // namespace quillet::calc
