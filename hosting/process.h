#pragma once

// What every host program sets up about its own process: the signals that
// ask it to stop, and the encoding of the terminal it talks to.

#include <QString>

#include <string>
#include <string_view>

namespace quillet::hosting {

// Ctrl-C, a plain kill and a closed terminal all reach `handler`, which must
// be async-signal-safe; the program decides when to end after it ran.
void catchStopSignals(void (*handler)(int));

// Text for standard output and standard error, and what the system or a
// library wrote for them (strerror, dlerror, an exception's what()), in
// the terminal's encoding: the locale's, as Qt takes it.
std::string forTerminal(const QString& text);
std::string forTerminal(std::u16string_view text);
QString fromTerminal(const char* text);

} // namespace quillet::hosting
