#include "hosting/arguments.h"

namespace quillet::hosting {

namespace {

constexpr char16_t kEscapedByte = 0xDC00;

// The length of the well-formed UTF-8 sequence at the front, 0 for none.
std::size_t sequenceLength(std::string_view s) {
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(s[i]);
    };
    const auto follows = [&](std::size_t i) {
        return i < s.size() && (byte(i) & 0xC0) == 0x80;
    };
    const unsigned char b = byte(0);
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return follows(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (!follows(1) || !follows(2))
            return 0;
        // Neither overlong nor a surrogate.
        if ((b == 0xE0 && byte(1) < 0xA0) || (b == 0xED && byte(1) >= 0xA0))
            return 0;
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (!follows(1) || !follows(2) || !follows(3))
            return 0;
        if ((b == 0xF0 && byte(1) < 0x90) || (b == 0xF4 && byte(1) >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

enum class QtOption { None, Flag, WithValue };

QtOption qtOption(const QString& arg) {
    static const QStringList withValue = {
        QStringLiteral("platform"),
        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"),
        QStringLiteral("geometry"),
        QStringLiteral("qwindowicon"),
        QStringLiteral("icon"),
        QStringLiteral("qwindowtitle"),
        QStringLiteral("title"),
        QStringLiteral("session"),
        QStringLiteral("display"),
        QStringLiteral("name"),
        QStringLiteral("style"),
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

// "--range=A1" -> "range", "-x" -> "x".
QString optionName(const QString& arg) {
    QString name = arg.mid(arg.startsWith(QStringLiteral("--")) ? 2 : 1);
    return name.left(name.indexOf(u'='));
}

} // namespace

QString argumentText(std::string_view bytes) {
    QString text;
    while (!bytes.empty()) {
        const std::size_t n = sequenceLength(bytes);
        if (n == 0) {
            text += QChar(char16_t(kEscapedByte + static_cast<unsigned char>(bytes[0])));
            bytes.remove_prefix(1);
            continue;
        }
        text += QString::fromUtf8(bytes.data(), qsizetype(n));
        bytes.remove_prefix(n);
    }
    return text;
}

std::string argumentBytes(const QString& text) {
    std::string bytes;
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        bytes += QStringView(text).mid(start, end - start).toUtf8().toStdString();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= kEscapedByte + 0x80 && c <= kEscapedByte + 0xFF) {
            flush(i);
            bytes += char(c - kEscapedByte);
            start = i + 1;
        }
    }
    flush(text.size());
    return bytes;
}

QStringList programArguments(const std::vector<std::string>& arguments) {
    QStringList out;
    bool optionsDone = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const QString arg = argumentText(arguments[i]);
        if (!optionsDone) {
            if (arg == u"--")
                optionsDone = true;
            else if (const QtOption qt = qtOption(arg); qt != QtOption::None) {
                if (qt == QtOption::WithValue)
                    ++i;
                continue;
            }
        }
        out << arg;
    }
    return out;
}

bool asksForHelp(const QStringList& arguments) {
    for (const QString& arg : arguments) {
        if (arg == u"--")
            return false;
        if (arg == u"-h" || arg == u"--help")
            return true;
    }
    return false;
}

QString parseArguments(QCommandLineParser& parser, const QStringList& arguments) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (parser.parse(QStringList{QString()} + arguments))
        return {};
    // Said as the person spelled it, dashes and all.
    const QStringList unknown = parser.unknownOptionNames();
    for (const QString& arg : arguments) {
        if (arg == u"--")
            break;
        if (arg.startsWith(u'-') && arg != u"-" && !unknown.isEmpty() &&
            optionName(arg) == unknown.front())
            return QStringLiteral("unknown option '%1'").arg(arg.left(arg.indexOf(u'=')));
    }
    // The only other refusal: an option that takes a value came last.
    if (!arguments.isEmpty() && arguments.back().startsWith(u'-'))
        return QStringLiteral("option '%1' needs a value").arg(arguments.back());
    return parser.errorText();
}

} // namespace quillet::hosting
