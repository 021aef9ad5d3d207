#include "hosting/process.h"

#include <signal.h>

#include "platform/text/qstring.h"

namespace quillet::hosting {

void catchStopSignals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

std::string forTerminal(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

std::string forTerminal(std::u16string_view text) {
    return forTerminal(text::toQString(text));
}

QString fromTerminal(const char* text) {
    return QString::fromLocal8Bit(text);
}

} // namespace quillet::hosting
