#pragma once

#include "cells/evaluator.h"

namespace quillet::cells {

// UPPER, LOWER and PROPER in a host's formulas: ICU's simple mapping of
// each code unit alone, so a text keeps its length, and properCase().
formula::CaseMapping hostCaseMapping();

} // namespace quillet::cells
