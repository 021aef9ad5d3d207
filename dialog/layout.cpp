/*
 * Builds the dialog from constant tables. buildLayout applies kForm to the form, then walks
 * kControls in order: it looks up the container by name, has addControl create the typed control,
 * and copies over the properties the row sets. Optional fields left empty keep the control as it
 * was made. Row order matters, since a container has to exist before the rows that name it.
 */
#include "dialog/layout.h"

#include <array>

#include "dialog/form1.h"
#include "platform/toolkit/toolkit.h"

namespace quillet::dialog {

namespace {

using toolkit::rgb;
using K = ControlKind;

constexpr toolkit::Colour cream = rgb(255, 255, 192);

// Face picture end colours, named after what they look like.
constexpr toolkit::Colour darkGrey = rgb(64, 64, 64);
constexpr toolkit::Colour teal = rgb(0, 128, 128);
constexpr toolkit::Colour purple = rgb(128, 0, 128);
constexpr toolkit::Colour lightOrange = rgb(255, 200, 128);
constexpr toolkit::Colour slateBlue = rgb(106, 90, 205);
constexpr toolkit::Colour darkBrown = rgb(101, 67, 33);
constexpr toolkit::Colour violet = rgb(238, 130, 238);

// The numbers run client width, client height, left, top: 7051 by 3014, placed at 1826, 1738.
constexpr FormRow kForm{u"Quillet", 7051, 3014, 1826, 1738, cream};

// One element of the Label2 array inside Frame1. Tab indexes count down from 20 for k = 0 to 10
// for k = 10, filling the gap between Frame1's 9 and Label3's 21. The blocks start hidden;
// colourStep and barFill colour and show them during a run. left is passed in because the spacing
// is not constant: 35 to 407 is 372, the later steps are 374.
constexpr ControlRow colourBlock(int k, double left) {
    ControlRow row{.name = u"Label2", .index = k, .kind = K::Label, .container = u"Frame1"};
    row.left = left;
    row.top = 132;
    row.width = 374;
    row.height = 330;
    row.tabIndex = 20 - k;
    row.visible = false;
    return row;
}

// clang-format off
constexpr ControlRow kControls[] = {
    {.name = u"Timer2", .kind = K::Timer},
    {.name = u"Timer1", .kind = K::Timer},
    {.name = u"Option3", .kind = K::OptionButton, .left = 3510, .top = 363, .width = 1700, .height = 375,
     .caption = u"lowercase", .backColor = rgb(224, 224, 224), .foreColor = rgb(64, 64, 64),
     .facePicture = darkGrey, .tabIndex = 2},
    {.name = u"Option2", .kind = K::OptionButton, .left = 1815, .top = 363, .width = 1700, .height = 375,
     .caption = u"Proper Case", .backColor = rgb(192, 255, 255), .foreColor = rgb(0, 0, 255),
     .facePicture = teal, .tabIndex = 1},
    {.name = u"Option1", .kind = K::OptionButton, .left = 120, .top = 363, .width = 1700, .height = 375,
     .caption = u"UPPERCASE", .backColor = rgb(255, 192, 255), .foreColor = rgb(128, 0, 0),
     .facePicture = purple, .font = FontChoice{u"MS Sans Serif", 8.86, false}, .tabIndex = 0,
     .value = true},
    {.name = u"Option4", .kind = K::OptionButton, .left = 5205, .top = 363, .width = 1700, .height = 375,
     .caption = u"Sentence case", .backColor = rgb(255, 224, 192), .foreColor = rgb(255, 128, 0),
     .facePicture = lightOrange, .tabIndex = 3},
    {.name = u"Frame1", .kind = K::Frame, .left = 2760, .top = 1850, .width = 3800, .height = 400,
     .caption = u"color bar", .backColor = cream, .foreColor = toolkit::systemWindowText, .tabIndex = 9},
    colourBlock(0, 35), colourBlock(1, 407), colourBlock(2, 781), colourBlock(3, 1155),
    colourBlock(4, 1529), colourBlock(5, 1903), colourBlock(6, 2277), colourBlock(7, 2651),
    colourBlock(8, 3025), colourBlock(9, 3399), colourBlock(10, 3773),
    {.name = u"Shape1", .kind = K::Shape, .container = u"Frame1", .left = 0, .top = 120, .width = 4170,
     .height = 375, .fillColor = rgb(192, 255, 192), .borderColor = rgb(0, 0, 255),
     .behindSiblings = true},
    {.name = u"Text1", .kind = K::TextBox, .left = 120, .top = 693, .width = 6775, .height = 735,
     .backColor = cream, .tabIndex = 4},
    {.name = u"OKButton", .kind = K::CommandButton, .left = 120, .top = 1925, .width = 855, .height = 375,
     .caption = u"OK", .backColor = rgb(192, 255, 192), .facePicture = slateBlue, .tabIndex = 5},
    {.name = u"CancelButton", .kind = K::CommandButton, .left = 960, .top = 1925, .width = 855,
     .height = 375, .caption = u"Close", .backColor = rgb(255, 128, 128), .facePicture = darkBrown,
     .tabIndex = 6},
    {.name = u"Command1", .kind = K::CommandButton, .left = 1800, .top = 1925, .width = 855, .height = 375,
     .caption = u"About", .backColor = rgb(192, 192, 255), .facePicture = violet, .tabIndex = 8},
    {.name = u"Label3", .kind = K::Label, .left = 121, .top = 2420, .width = 6424, .height = 470,
     .caption = u"Help", .backColor = rgb(192, 255, 255), .tabIndex = 21},
    {.name = u"Label5", .kind = K::Label, .left = 726, .top = 50, .width = 3641, .height = 253,
     .backColor = cream, .font = FontChoice{u"MS Sans Serif", 7.2, true}, .tabIndex = 24},
    {.name = u"Label6", .kind = K::Label, .left = 5082, .top = 1573, .width = 1826, .height = 253,
     .backColor = cream, .tabIndex = 23},
    {.name = u"Label4", .kind = K::Label, .left = 6534, .top = 1936, .width = 374, .height = 374,
     .backColor = cream, .tabIndex = 22},
    {.name = u"Label1", .kind = K::Label, .left = 121, .top = 1500, .width = 4928, .height = 374,
     .tabIndex = 7},
};
// clang-format on

// A row without a name would make a control nobody can find.
constexpr bool everyRowNamed() {
    for (const ControlRow& row : kControls) {
        if (row.name.empty()) {
            return false;
        }
    }
    return true;
}
static_assert(everyRowNamed());

// Creates the control of the row's kind and sets only what needs the concrete type, such as a
// timer's interval or a shape's fill; buildLayout sets the shared properties through the Control
// base. A null container puts the control on the dialog itself.
toolkit::Control& addControl(toolkit::Form& form, const ControlRow& row,
                             toolkit::Frame* container) {
    std::u16string name(row.name);
    auto add = [&]<typename T>() -> T& {
        // Tests whether an index is present, not its value, so element 0 of Label2 still goes
        // through addElement.
        return row.index ? form.addElement<T>(name, *row.index, container)
                         : form.add<T>(name, container);
    };
    switch (row.kind) {
    case K::Timer: {
        // T cannot be deduced from a call without arguments, hence the explicit operator() form.
        auto& timer = add.operator()<toolkit::Timer>();
        timer.setEnabled(true);
        // Timer2 stays at 0 until a click on the help label sets 200.
        timer.setInterval(0);
        return timer;
    }
    case K::OptionButton: {
        auto& button = add.operator()<toolkit::OptionButton>();
        // Option1 is the row with value set, so a newly built dialog has Uppercase as its mode.
        if (row.value)
            button.setValue(true);
        return button;
    }
    case K::CommandButton:
        return add.operator()<toolkit::CommandButton>();
    case K::Frame:
        return add.operator()<toolkit::Frame>();
    case K::Label:
        return add.operator()<toolkit::Label>();
    case K::Shape: {
        auto& shape = add.operator()<toolkit::Shape>();
        if (row.fillColor) {
            shape.setFillColor(*row.fillColor);
            shape.setFillStyle(toolkit::Shape::solidFill);
        }
        if (row.borderColor)
            shape.setBorderColor(*row.borderColor);
        return shape;
    }
    case K::TextBox:
        return add.operator()<toolkit::TextBox>();
    }
    throw std::logic_error("unknown control kind");
}

} // namespace

const FormRow& formLayout() {
    return kForm;
}

std::span<const ControlRow> controlLayout() {
    return kControls;
}

void Form1::buildLayout() {
    const FormRow& f = formLayout();
    m_form.setCaption(std::u16string(f.caption));
    m_form.setClientSize(f.clientWidth, f.clientHeight);
    m_form.setPosition(f.left, f.top);
    m_form.setBackColor(f.backColor);

    for (const ControlRow& row : controlLayout()) {
        // The lookup happens while the controls are being made, so Frame1's row must precede those
        // of Label2 and Shape1. A name that is not found gives null, the same as no container, so
        // a misspelled one puts the control on the dialog without an error.
        toolkit::Frame* container =
            row.container.empty() ? nullptr : m_form.find<toolkit::Frame>(row.container);
        toolkit::Control& control = addControl(m_form, row, container);
        if (row.kind != K::Timer)
            control.move(row.left, row.top, row.width, row.height);
        if (!row.caption.empty())
            control.setCaption(std::u16string(row.caption));
        // Presence is tested, not the colour's value, so black would still be applied.
        if (row.backColor)
            control.setBackColor(*row.backColor);
        if (row.foreColor)
            control.setForeColor(*row.foreColor);
        // For a control without a button face the cast gives null and the row's facePicture is
        // ignored.
        if (row.facePicture)
            if (auto* face = dynamic_cast<toolkit::FaceButtonControl*>(&control))
                face->setFacePictureColour(*row.facePicture);
        if (row.font) {
            control.setFontName(std::u16string(row.font->name));
            control.setFontSize(row.font->points);
            control.setFontBold(row.font->bold);
        }
        // -1 means the row sets no tab index, as with the timers and Shape1; 0 is a real position.
        if (row.tabIndex >= 0)
            control.setTabIndex(row.tabIndex);
        if (!row.visible)
            control.setVisible(false);
        // Shape1 comes after the Label2 blocks in the table, so it has to be lowered or it would
        // cover them.
        if (row.behindSiblings && control.widget())
            control.widget()->lower();
    }
}

} // namespace quillet::dialog
