#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::sheet {

// One custom control as the layout file keeps it.
struct SavedControl {
    std::u16string bar;
    std::int32_t type = 1;
    std::u16string caption;
    std::u16string tag;
    std::u16string parameter;
    std::u16string onAction;
    std::int32_t style = 0;
    friend bool operator==(const SavedControl&, const SavedControl&) = default;
};

class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `$XDG_CONFIG_HOME/quillet/commandbars.ini`, `~/.config/quillet/…` when that
// variable is unset, empty or relative.
std::filesystem::path userLayoutFile();

// The file is UTF-8 text in sections, one per control in bar order:
//   [Control]
//   Bar=Format
//   Type=1
//   Caption=&Quillet
// Values are taken verbatim to the end of the line, with \\ \n \r escapes.
// Throws LayoutError naming the line for anything else.
std::vector<SavedControl> parseLayout(std::string_view text);
std::string formatLayout(const std::vector<SavedControl>& controls);

// Empty vector when the file does not exist; throws LayoutError when it
// cannot be read or does not parse.
std::vector<SavedControl> readLayoutFile(const std::filesystem::path& file);
// Replaces the file in one step (temporary file, fsync, rename), creating its
// directory; throws std::runtime_error on failure, leaving the old file.
void writeLayoutFile(const std::filesystem::path& file, const std::vector<SavedControl>& controls);

} // namespace quillet::sheet
