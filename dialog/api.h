#pragma once

// The add-in's code is compiled with hidden visibility. Its two classes stay
// visible so that the shared library of the add-in code (for tests that drive
// the dialog without loading the module) exports them; the module itself
// hides them again with its version script, exporting only its entry points.
#define QUILLET_ADDIN_API __attribute__((visibility("default")))
