#pragma once

// The whole published object model in one include.
#include "host/addin.h"
#include "host/application.h"
#include "host/command_bars.h"
#include "host/error.h"
#include "host/extensibility.h"
#include "host/object_base.h"
#include "host/range.h"
#include "host/sheet.h"
#include "host/worksheet_function.h"
