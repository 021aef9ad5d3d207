#pragma once

// Command-line arguments as text for QCommandLineParser, and back to the
// bytes they were: a file name need not be UTF-8, and it must still name
// the file. Bytes that are not part of well-formed UTF-8 travel as the lone
// surrogates U+DC80..U+DCFF, which no UTF-8 decodes to.

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

namespace quillet::hosting {

QString argumentText(std::string_view bytes);
std::string argumentBytes(const QString& text);

// The arguments after the program name without the options Qt takes for
// itself when its application object starts (-platform, -style …, with
// their values), which it reads later.
QStringList programArguments(const std::vector<std::string>& arguments);

// "-h" or "--help" among the options, before any "--": answered whatever
// else the line holds, even where it would read as another option's value.
bool asksForHelp(const QStringList& arguments);

// Parses `arguments` (programArguments') with long options only, so "-x"
// is the option "x", as it is spelled. Returns the error for the person
// ("unknown option '--bogus'", "option '--range' needs a value"), empty
// when the arguments parse.
QString parseArguments(QCommandLineParser& parser, const QStringList& arguments);

} // namespace quillet::hosting
