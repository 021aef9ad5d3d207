// Reading and writing the `.reg` text form of a Tree.

#include "platform/registry/names.h"
#include "platform/registry/tree.h"

#include <QByteArrayView>
#include <QStringDecoder>

#include <algorithm>
#include <map>
#include <set>

namespace quillet::registry {

namespace {

// The reader wants this line exactly, case included, as the first line of a non-empty text, and
// toRegText() writes the same constant.
constexpr char kHeader[] = "Windows Registry Editor Version 5.00";
constexpr QLatin1StringView kRoot("HKEY_CURRENT_USER");
constexpr QLatin1StringView kDwordPrefix("dword:");

bool isBlank(const QString& line) {
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Quotes text for the file: a\b"c becomes "a\\b\"c". Only backslash and quote are escaped, so line
// breaks have to be refused beforehand, which detail::textProblem() does.
QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        if (c == u'\\' || c == u'"') {
            out += u'\\';
        }
        out += c;
    }
    out += u'"';
    return out;
}

} // namespace

// Builds a Tree in one pass over the lines, throwing at the first fault. The line number, the
// current key and the names seen so far are kept in members and not reset, so each text needs a
// fresh parser.
class RegTextParser {
public:
    explicit RegTextParser(const QString& source) : m_source(source) {}

    Tree parse(const QByteArray& text) {
        Tree tree;
        // A zero-byte text is an empty registry and needs no header; anything longer does.
        if (text.isEmpty()) {
            return tree;
        }
        qsizetype start = 0;
        while (start < text.size()) {
            // The last line may lack its newline: end then falls on the size and start passes it.
            // A final newline adds no further line: in "A\nB\n" start goes 0, 2, 4 and stops at
            // the size 4.
            qsizetype end = text.indexOf('\n', start);
            if (end < 0) {
                end = text.size();
            }
            ++m_line;
            QByteArrayView bytes(text.constData() + start, end - start);
            if (bytes.endsWith('\r')) {
                bytes.chop(1);
            }
            if (m_line == 1 && bytes.startsWith("\xEF\xBB\xBF")) {
                bytes = bytes.sliced(3);
            }
            parseLine(tree, decode(bytes));
            start = end + 1;
        }
        return tree;
    }

private:
    [[noreturn]] void fail(const QString& message) const {
        throw RegistryError(message, m_source, m_line);
    }

    QString decode(QByteArrayView bytes) const {
        // Stateless would drop a BOM at the start of every line; keep it so
        // that a stray one is reported like any other junk.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        // decode() is lazy: the conversion to QString does the work, so hasError() means something
        // only after this line.
        QString line = decoder.decode(bytes);
        if (decoder.hasError()) {
            fail(QStringLiteral("invalid UTF-8"));
        }
        return line;
    }

    void checkText(const QString& text, const QString& what) const {
        const QString problem = detail::textProblem(text);
        if (!problem.isEmpty()) {
            fail(QStringLiteral("%1 %2").arg(what, problem));
        }
    }

    void parseLine(Tree& tree, const QString& line) {
        if (m_line == 1) {
            if (line != QLatin1StringView(kHeader)) {
                fail(QStringLiteral("expected \"%1\" as the first line")
                         .arg(QLatin1StringView(kHeader)));
            }
            return;
        }
        // A comment has to start in the first column; an indented ; falls through to the error
        // below.
        if (isBlank(line) || line.startsWith(u';')) {
            return;
        }
        if (line.startsWith(u'[')) {
            parseSection(tree, line);
        } else if (line.startsWith(u'@') || line.startsWith(u'"')) {
            parseValue(line);
        } else {
            fail(QStringLiteral("unexpected text; expected a [key] line, a value line or a "
                                "blank line"));
        }
    }

    void parseSection(Tree& tree, const QString& line) {
        if (!line.endsWith(u']')) {
            fail(QStringLiteral("key line does not end with ']'"));
        }
        // Cuts only the outer brackets, so a name may itself hold one: [HKEY_CURRENT_USER\a]b]
        // names the key a]b. For [] the path is empty, and the split still gives one empty
        // component, so first() has something to return before the root check refuses it.
        const QString path = line.sliced(1, line.size() - 2);
        if (path.startsWith(u'-')) {
            fail(QStringLiteral("key deletions ([-...]) do not belong in a stored registry"));
        }
        QStringList components = path.split(u'\\', Qt::KeepEmptyParts);
        if (QString::compare(components.first(), kRoot, Qt::CaseInsensitive) != 0) {
            fail(QStringLiteral("key \"%1\" is not under %2").arg(path, kRoot));
        }
        // From here the list is relative to the root, as findOrCreate() expects. The root's own
        // section leaves it empty and addresses the root node; a trailing backslash leaves an
        // empty name and is refused.
        components.removeFirst();
        for (const QString& component : components) {
            if (component.isEmpty()) {
                fail(QStringLiteral("empty key name in \"%1\"").arg(path));
            }
        }
        checkText(path, QStringLiteral("key name"));
        const QString tooDeep = detail::depthProblem(components.size());
        if (!tooDeep.isEmpty()) {
            fail(tooDeep);
        }
        // The pointer lasts until another key is inserted, which while parsing happens only here,
        // where it is replaced at once.
        m_key = &tree.findOrCreate(components);
        // Marks the key as made in its own right, so deleting its last subkey later does not prune
        // it.
        m_key->own = true;
        m_keyPath = path;
    }

    void parseValue(const QString& line) {
        qsizetype pos = 0;
        QString name;
        // An empty name stands for the default value. It may be spelled only as @, since a quoted
        // empty name is refused below.
        if (line[0] == u'@') {
            pos = 1;
        } else {
            name = parseQuoted(line, pos);
            if (name.isEmpty()) {
                fail(QStringLiteral("empty value name (the default value is written @)"));
            }
            checkText(name, QStringLiteral("value name"));
        }
        if (pos >= line.size() || line[pos] != u'=') {
            fail(QStringLiteral("expected '=' after the value name"));
        }
        ++pos;
        if (m_key == nullptr) {
            fail(QStringLiteral("value before the first [key] line"));
        }
        // A sorted index per key keeps a key with many values from costing a
        // scan of all earlier ones per line.
        if (!m_valueNames[m_keyPath].insert(name).second) {
            // Tree::setValue() would quietly overwrite, so a repeat is caught by the index first,
            // even when it comes in a later section of the same key or in other case.
            const QString shownName = name.isEmpty() ? QStringLiteral("@") : name;
            fail(QStringLiteral("value \"%1\" appears twice in [%2]").arg(shownName, m_keyPath));
        }
        Tree::setValue(*m_key, name, parseData(line, pos));
    }

    Value parseData(const QString& line, qsizetype pos) const {
        const QStringView data = QStringView(line).sliced(pos);
        if (data.startsWith(u'"')) {
            QString text = parseQuoted(line, pos);
            if (pos != line.size()) {
                fail(QStringLiteral("unexpected text after the closing quote"));
            }
            checkText(text, QStringLiteral("text"));
            return text;
        }
        if (data.startsWith(kDwordPrefix, Qt::CaseInsensitive)) {
            const QStringView digits = data.sliced(kDwordPrefix.size());
            // toUInt() would take shorter text or a 0x prefix, so length and digits are checked
            // first; eight hex digits also cannot overflow 32 bits. dword:0000002A gives 42.
            if (digits.size() != 8 || !std::all_of(digits.begin(), digits.end(), isHexDigit)) {
                fail(QStringLiteral("a dword needs exactly 8 hex digits after \"dword:\""));
            }
            return static_cast<std::uint32_t>(digits.toUInt(nullptr, 16));
        }
        if (data.startsWith(u'-')) {
            fail(QStringLiteral("value deletions (=-) do not belong in a stored registry"));
        }
        // Only chooses a clearer message: for hex(7):61,00 the colon is at 6 and the text names
        // the type hex(7).
        const qsizetype colon = data.indexOf(u':');
        if (colon > 0 && data.startsWith(QLatin1StringView("hex"), Qt::CaseInsensitive)) {
            fail(QStringLiteral("unsupported value type \"%1\"; only text and dword values "
                                "are stored")
                     .arg(data.first(colon)));
        }
        fail(QStringLiteral("expected \"text\" or dword:XXXXXXXX after '='"));
    }

    // Reads a quoted string starting at `pos` (the opening quote) and leaves
    // `pos` just after the closing quote.
    QString parseQuoted(const QString& line, qsizetype& pos) const {
        QString text;
        ++pos;
        while (true) {
            if (pos >= line.size()) {
                fail(QStringLiteral("unterminated string"));
            }
            const QChar c = line[pos++];
            if (c == u'"') {
                return text;
            }
            // The character after a backslash is taken together with it, so an escaped quote does
            // not end the string: "C:\" runs on to the line end and fails, while "C:\\" gives C:\.
            if (c == u'\\') {
                if (pos >= line.size()) {
                    fail(QStringLiteral("unterminated string"));
                }
                const QChar next = line[pos++];
                if (next != u'\\' && next != u'"') {
                    fail(QStringLiteral("bad escape \"\\%1\"; only \\\\ and \\\" are allowed")
                             .arg(next));
                }
                text += next;
            } else {
                text += c;
            }
        }
    }

    QString m_source;
    int m_line = 0;
    Tree::Node* m_key = nullptr;
    QString m_keyPath;
    // Same case rule as the tree, so LoadBehavior and loadbehavior count as one name.
    struct NameLess {
        bool operator()(const QString& a, const QString& b) const {
            return detail::compareNames(a, b) < 0;
        }
    };
    // Keyed by the section's path: nodes move as their siblings are created.
    std::map<QString, std::set<QString, NameLess>, NameLess> m_valueNames;
};

Tree Tree::fromRegText(const QByteArray& text, const QString& source) {
    return RegTextParser(source).parse(text);
}

// A key gets its own section when it has values or no subkeys (so an
// explicitly created empty key survives); a key that only leads to others
// is implied by their sections.
void Tree::writeNode(const Node& node, const QString& path, QByteArray& out) {
    // The root without values gets no section unless it is marked own, so an empty tree is written
    // as the header alone.
    if (node.own || !node.values.empty() || (node.children.empty() && path != kRoot)) {
        QString section = QStringLiteral("\n[") + path + QStringLiteral("]\n");
        const auto writeValue = [&section](const QString& name, const Value& value) {
            section += name.isEmpty() ? QStringLiteral("@") : escaped(name);
            section += u'=';
            if (const auto* text = std::get_if<QString>(&value)) {
                section += escaped(*text);
            } else {
                // Zero-padded to width 8 in base 16, the length parseData() insists on: 42 becomes
                // dword:0000002a.
                section += kDwordPrefix + QStringLiteral("%1").arg(std::get<std::uint32_t>(value),
                                                                   8, 16, QLatin1Char('0'));
            }
            section += u'\n';
        };
        // Two passes put the default value first and leave the rest in their stored order.
        for (const auto& [name, value] : node.values) {
            if (name.isEmpty()) {
                writeValue(name, value);
            }
        }
        for (const auto& [name, value] : node.values) {
            if (!name.isEmpty()) {
                writeValue(name, value);
            }
        }
        out += section.toUtf8();
    }
    // Children are held sorted by name, so the output order does not depend on the order in which
    // keys were made.
    for (const Node& child : node.children) {
        writeNode(child, path + u'\\' + child.name, out);
    }
}

QByteArray Tree::toRegText() const {
    QByteArray out = kHeader;
    out += '\n';
    writeNode(m_root, kRoot, out);
    return out;
}

} // namespace quillet::registry
