#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/toolkit/colour.h"

namespace quillet::dialog {

// The dialog's stored layout: what every load builds, before any handler
// runs. Geometry in twips relative to the container (the dialog, or Frame1).
enum class ControlKind { Timer, OptionButton, CommandButton, Frame, Label, Shape, TextBox };

struct FontChoice {
    std::u16string_view name;
    double points;
    bool bold;
};

struct ControlRow {
    std::u16string_view name = {};
    std::optional<int> index = {}; // array element
    ControlKind kind = ControlKind::Label;
    std::u16string_view container = {}; // empty: the dialog
    double left = 0, top = 0, width = 0, height = 0;
    std::u16string_view caption = {};
    std::optional<toolkit::Colour> backColor = {};
    std::optional<toolkit::Colour> foreColor = {};
    std::optional<toolkit::Colour> facePicture = {};
    std::optional<FontChoice> font = {};
    int tabIndex = -1;
    bool visible = true;
    bool value = false;                              // option buttons
    std::optional<toolkit::Colour> fillColor = {};   // shapes
    std::optional<toolkit::Colour> borderColor = {}; // shapes
    bool behindSiblings = false;                     // drawn beneath the controls made before it
};

struct FormRow {
    std::u16string_view caption;
    double clientWidth, clientHeight;
    double left, top;
    toolkit::Colour backColor;
};

const FormRow& formLayout();
// In creation order.
std::span<const ControlRow> controlLayout();

} // namespace quillet::dialog
