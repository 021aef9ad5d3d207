#include "dialog/form1.h"

#include "addin/base/module_objects.h"

#include "platform/toolkit/toolkit.h"

namespace quillet::dialog {

ComPtr<Form1> Form1::create() {
    return com::make<Form1>();
}

Form1::Form1() {
    addin::moduleObjectCreated();
    // Every load starts from the stored layout: the controls of an earlier
    // load are gone by then.
    m_form.setOnLoad([this] {
        ComPtr<Form1> self(this);
        buildLayout();
        wireHandlers();
        Form_Load();
    });
    // The title bar's close box does what the Close button does, so the
    // connection's flag and the host-event subscription never outlive the
    // window.
    m_form.setOnCloseRequest(holding(&Form1::CancelButton_Click));
}

Form1::~Form1() {
    addin::moduleObjectDestroyed();
}

void Form1::display() {
    ComPtr<Form1> self(this);
    m_form.show();
}

void Form1::unload() {
    m_form.unload();
}

void Form1::wireHandlers() {
    using namespace toolkit;
    // Mode selection
    m_form.find<OptionButton>(u"Option1")->setOnClick(holding(&Form1::Option1_Click));
    m_form.find<OptionButton>(u"Option2")->setOnClick(holding(&Form1::Option2_Click));
    m_form.find<OptionButton>(u"Option3")->setOnClick(holding(&Form1::Option3_Click));
    m_form.find<OptionButton>(u"Option4")->setOnClick(holding(&Form1::Option4_Click));

    // Conversion
    m_form.find<CommandButton>(u"OKButton")->setOnClick(holding(&Form1::OKButton_Click));
    m_form.find<TextBox>(u"Text1")->setOnLostFocus(holding(&Form1::Text1_LostFocus));

    // Colours, focus, help panel, About
    m_form.setOnClick(holding(&Form1::Form_Click));
    m_form.find<Frame>(u"Frame1")->setOnClick(holding(&Form1::Frame1_Click));
    m_form.controlArray<Label>(u"Label2").setOnClick(holding(&Form1::Label2_Click));
    m_form.find<CommandButton>(u"OKButton")->setOnGotFocus(holding(&Form1::OKButton_GotFocus));
    m_form.find<CommandButton>(u"OKButton")->setOnLostFocus(holding(&Form1::OKButton_LostFocus));
    m_form.find<CommandButton>(u"CancelButton")
        ->setOnGotFocus(holding(&Form1::CancelButton_GotFocus));
    m_form.find<CommandButton>(u"CancelButton")
        ->setOnLostFocus(holding(&Form1::CancelButton_LostFocus));
    m_form.find<CommandButton>(u"Command1")->setOnGotFocus(holding(&Form1::Command1_GotFocus));
    m_form.find<CommandButton>(u"Command1")->setOnLostFocus(holding(&Form1::Command1_LostFocus));
    m_form.find<Label>(u"Label3")->setOnMouseUp(holding(&Form1::Label3_MouseUp));
    m_form.find<Timer>(u"Timer2")->setOnTimer(holding(&Form1::Timer2_Timer));
    m_form.find<CommandButton>(u"Command1")->setOnClick(holding(&Form1::Command1_Click));
    m_form.find<Timer>(u"Timer1")->setOnTimer(holding(&Form1::Timer1_Timer));

    // Load, close and host events
    m_form.find<CommandButton>(u"CancelButton")->setOnClick(holding(&Form1::CancelButton_Click));
}

} // namespace quillet::dialog
