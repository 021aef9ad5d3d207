#include "sheet/window/command_line.h"

#include <QCommandLineParser>

#include "hosting/arguments.h"
#include "hosting/version.h"

namespace quillet::sheet {

namespace {

// The window's own options; with --convert they have no meaning, as the
// batch options have none without it.
const QStringList kWindowOptions = {QStringLiteral("empty"), QStringLiteral("no-add-ins")};
const QStringList kBatchOnlyOptions = {QStringLiteral("range"), QStringLiteral("text"),
                                       QStringLiteral("keep-partial"), QStringLiteral("output")};

CommandLine usageError(QString error) {
    CommandLine line;
    line.outcome = CommandLine::Outcome::UsageError;
    line.error = std::move(error);
    return line;
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    const QStringList args = hosting::programArguments(arguments);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("version"), {}});
    parser.addOption({QStringLiteral("empty"), {}});
    parser.addOption({QStringLiteral("no-add-ins"), {}});
    hosting::addBatchOptions(parser);
    const QString error = hosting::parseArguments(parser, args);
    // Batch mode when --convert is among the options, even where the line
    // does not parse: its help and its errors are the ones to give.
    bool convert = false;
    for (const QString& arg : args) {
        if (arg == u"--")
            break;
        if (arg == u"--convert" || arg.startsWith(QStringLiteral("--convert=")))
            convert = true;
    }
    CommandLine line;
    if (hosting::asksForHelp(args)) {
        line.outcome = convert ? CommandLine::Outcome::ConvertHelp : CommandLine::Outcome::Help;
        return line;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        line.outcome = CommandLine::Outcome::Version;
        return line;
    }
    if (!error.isEmpty())
        return usageError(error);
    for (const QString& name : convert ? kWindowOptions : kBatchOnlyOptions)
        if (parser.isSet(name))
            return usageError(
                convert ? QStringLiteral("option '--%1' opens a window; it does not "
                                         "go with --convert")
                              .arg(name)
                        : QStringLiteral("option '--%1' goes with --convert MODE").arg(name));
    if (convert) {
        line.outcome = CommandLine::Outcome::Convert;
        if (const QString problem = hosting::readBatchOptions(parser, line.batch);
            !problem.isEmpty())
            return usageError(problem);
        return line;
    }
    line.empty = parser.isSet(QStringLiteral("empty"));
    line.noAddIns = parser.isSet(QStringLiteral("no-add-ins"));
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return usageError(
            QStringLiteral("unexpected argument '%1' (one file at a time)").arg(files[1]));
    if (!files.isEmpty())
        line.file = hosting::argumentBytes(files.front());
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
    return QStringLiteral("quillet-sheet %1\n").arg(QLatin1String(hosting::kVersion));
}

} // namespace quillet::sheet
