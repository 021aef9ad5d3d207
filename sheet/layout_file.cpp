/*
 * Turns a list of custom command-bar controls into a small sectioned text and back, and keeps that
 * text in a file under the user's configuration directory. Writing formats the whole list in
 * memory and then replaces the file; reading takes in the whole file and parses it line by line.
 * Strings are UTF-16 in memory and UTF-8 on disk, and escaping keeps a value with line breaks on
 * one line. Parsing is strict: the first bad line throws LayoutError with its number, and no
 * partial list is returned.
 */
#include "sheet/layout_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

#include "platform/files/atomic_write.h"
#include "platform/files/config_dir.h"
#include "platform/text/utf8.h"

namespace quillet::sheet {

namespace fs = std::filesystem;

fs::path userLayoutFile() {
    return files::userConfigDir() / "commandbars.ini";
}

namespace {

constexpr std::string_view kHeader =
    "# Quillet command-bar layout: custom controls, in menu order.";

// Works on the UTF-8 bytes. The three escaped characters are ASCII, and no byte of a longer UTF-8
// sequence falls in that range, so a character is never split.
std::string escape(std::u16string_view value) {
    std::string out;
    for (char c : quillet::text::toUtf8(value)) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        // parseLayout drops a carriage return at the end of a line, so a raw one ending a value
        // would be lost on the way back.
        case '\r':
            out += "\\r";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

[[noreturn]] void bad(std::size_t line, const std::string& what) {
    throw LayoutError("line " + std::to_string(line) + ": " + what);
}

// Undoes escape() on the bytes first and decodes the whole value afterwards, so invalid UTF-8 is
// found once, at the end.
std::u16string unescape(std::string_view value, std::size_t line) {
    std::string raw;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            raw.push_back(value[i]);
            continue;
        }
        // Steps onto the character after the backslash; the loop's own increment then passes it.
        if (++i == value.size())
            bad(line, "backslash at the end of a value");
        switch (value[i]) {
        case '\\':
            raw.push_back('\\');
            break;
        case 'n':
            raw.push_back('\n');
            break;
        case 'r':
            raw.push_back('\r');
            break;
        default:
            bad(line, std::string("unknown escape \\") + value[i]);
        }
    }
    auto text = quillet::text::fromUtf8(raw);
    if (!text)
        bad(line, "not UTF-8");
    return *text;
}

std::int32_t parseInt(std::string_view value, std::size_t line) {
    // Nine digits at most, so the largest result is 999999999 and the multiplication below cannot
    // overflow 32 bits.
    if (value.empty() || value.size() > 9)
        bad(line, "not a number");
    std::int32_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            bad(line, "not a number");
        n = n * 10 + (c - '0');
    }
    return n;
}

} // namespace

std::string formatLayout(const std::vector<SavedControl>& controls) {
    std::string out(kHeader);
    out += '\n';
    for (const SavedControl& c : controls) {
        out += "\n[Control]\n";
        out += "Bar=" + escape(c.bar) + "\n";
        out += "Type=" + std::to_string(c.type) + "\n";
        out += "Caption=" + escape(c.caption) + "\n";
        out += "Tag=" + escape(c.tag) + "\n";
        out += "Parameter=" + escape(c.parameter) + "\n";
        out += "OnAction=" + escape(c.onAction) + "\n";
        out += "Style=" + std::to_string(c.style) + "\n";
    }
    return out;
}

std::vector<SavedControl> parseLayout(std::string_view text) {
    std::vector<SavedControl> out;
    std::set<std::string> seen; // keys of the current section
    std::size_t lineNo = 0;
    std::size_t pos = 0;
    // Checks the section that has just ended, so the line named is that of the next header or the
    // last line of the text. Before the first section there is nothing to check.
    auto finish = [&](std::size_t line) {
        if (!out.empty() && !seen.contains("Bar"))
            bad(line, "control without Bar");
    };
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // The last line may lack a line break; pos then ends up past the size, which stops the
        // loop.
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line == "[Control]") {
            finish(lineNo);
            out.emplace_back();
            seen.clear();
            continue;
        }
        if (line.front() == '[')
            bad(lineNo, "unknown section");
        // The first equals sign splits the line, so a value may contain more: "Caption=a=b" gives
        // the key Caption and the value "a=b".
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            bad(lineNo, "expected Key=Value");
        if (out.empty())
            bad(lineNo, "value outside a [Control] section");
        const std::string key(line.substr(0, eq));
        const std::string_view value = line.substr(eq + 1);
        if (!seen.insert(key).second)
            bad(lineNo, "duplicate key " + key);
        SavedControl& c = out.back();
        if (key == "Bar")
            c.bar = unescape(value, lineNo);
        else if (key == "Type")
            c.type = parseInt(value, lineNo);
        else if (key == "Caption")
            c.caption = unescape(value, lineNo);
        else if (key == "Tag")
            c.tag = unescape(value, lineNo);
        else if (key == "Parameter")
            c.parameter = unescape(value, lineNo);
        else if (key == "OnAction")
            c.onAction = unescape(value, lineNo);
        else if (key == "Style")
            c.style = parseInt(value, lineNo);
        else
            bad(lineNo, "unknown key " + key);
    }
    // No header follows the last section, so it is checked here.
    finish(lineNo);
    return out;
}

std::vector<SavedControl> readLayoutFile(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec))
        return {};
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw LayoutError("cannot open for reading");
    std::ostringstream buffer;
    // An empty file inserts nothing, which sets the fail bit on buffer and not on in; the text is
    // then empty and parses to no controls.
    buffer << in.rdbuf();
    if (in.bad())
        throw LayoutError("cannot read");
    return parseLayout(buffer.str());
}

void writeLayoutFile(const fs::path& file, const std::vector<SavedControl>& controls) {
    // Formatting comes before the disk is touched, so a failure in it leaves the directory and the
    // file as they were.
    const std::string data = formatLayout(controls);
    fs::create_directories(file.parent_path());
    try {
        // A new layout is the user's own business: readable by them alone.
        files::writeFileAtomically(file, data, 0600);
    } catch (const files::WriteError& e) {
        throw std::runtime_error("cannot write " + file.string() + ": " + e.reason());
    }
}

} // namespace quillet::sheet
