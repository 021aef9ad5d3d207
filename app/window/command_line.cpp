#include "app/window/command_line.h"

#include <QStringList>

namespace quillet::app {

namespace {

// The options Qt takes for itself when its application object starts, one
// or two dashes; the line is read before that, so they are passed over here.
enum class QtOption { None, Flag, WithValue };

QtOption qtOption(const QString& arg) {
    static const QStringList withValue = {
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("geometry"),
        QStringLiteral("qwindowicon"),     QStringLiteral("icon"),
        QStringLiteral("qwindowtitle"),    QStringLiteral("title"),
        QStringLiteral("session"),         QStringLiteral("display"),
        QStringLiteral("name"),            QStringLiteral("style"),
        QStringLiteral("stylesheet"),
    };
    static const QStringList flags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                      QStringLiteral("nograb"), QStringLiteral("dograb"),
                                      QStringLiteral("testability")};
    if (!arg.startsWith(u'-') || arg == u"-" || arg == u"--")
        return QtOption::None;
    const QString name = arg.mid(arg.startsWith(QStringLiteral("--")) ? 2 : 1);
    if (withValue.contains(name))
        return QtOption::WithValue;
    if (flags.contains(name) || name.startsWith(QStringLiteral("qmljsdebugger=")) ||
        name.startsWith(QStringLiteral("style=")) || name.startsWith(QStringLiteral("stylesheet=")))
        return QtOption::Flag;
    return QtOption::None;
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& bytes = arguments[i];
        const QString arg = QString::fromLocal8Bit(bytes);
        if (const QtOption qt = qtOption(arg); qt != QtOption::None) {
            if (qt == QtOption::WithValue)
                ++i;
            continue;
        }
        if (arg == u"-h" || arg == u"--help") {
            line.outcome = CommandLine::Outcome::Help;
            return line;
        }
        if (arg == u"--version") {
            line.outcome = CommandLine::Outcome::Version;
            return line;
        }
        if (arg == u"--empty") {
            line.empty = true;
        } else if (arg == u"--no-add-ins") {
            line.noAddIns = true;
        } else if (arg.startsWith(u'-')) {
            line.outcome = CommandLine::Outcome::UsageError;
            line.error = QStringLiteral("unknown option '%1'").arg(arg);
            return line;
        } else if (line.file.empty()) {
            line.file = bytes;
        } else {
            line.outcome = CommandLine::Outcome::UsageError;
            line.error = QStringLiteral("unexpected argument '%1' (one file at a time)").arg(arg);
            return line;
        }
    }
    return line;
}

QString usageText() {
    return QStringLiteral(
        "Usage: quillet-sheet [OPTION]... [FILE]\n"
        "  or:  quillet-sheet --convert MODE [--range RANGE]... [--text START:LENGTH]\n"
        "                     [--keep-partial] [-o OUTPUT] INPUT\n"
        "The Quillet reference spreadsheet host. With no option it opens a sample\n"
        "workbook and connects the add-ins registered for the current user; with\n"
        "FILE (an .xlsx, .ods or .csv file) it opens that file instead.\n"
        "With --convert it converts INPUT's cells through the registered add-in\n"
        "without a window; MODE is upper, proper, lower or sentence.\n"
        "\n"
        "  --empty        start with no workbook open\n"
        "  --no-add-ins   do not connect the registered add-ins\n"
        "  -h, --help     show this help and exit\n"
        "      --version  show the version and exit\n"
        "\n"
        "Exit status: 0 when the window is closed; 2 for a usage error or a FILE\n"
        "that cannot be opened. 'quillet-sheet --convert --help' lists those of\n"
        "--convert.\n");
}

QString versionText() {
    return QStringLiteral("quillet-sheet 1.08\n");
}

} // namespace quillet::app
