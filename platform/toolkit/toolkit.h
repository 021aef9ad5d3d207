#pragma once

// Everything a form's code uses, in one include.

#include "platform/toolkit/colour.h"
#include "platform/toolkit/control.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/form.h"
#include "platform/toolkit/message_box.h"
#include "platform/toolkit/runtime.h"
#include "platform/toolkit/text.h"
#include "platform/toolkit/window.h"
