#include "platform/toolkit/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include "platform/toolkit/control.h"
#include "platform/toolkit/text.h"

namespace quillet::toolkit {

namespace {

MessageBoxHook& hookSlot() {
    static MessageBoxHook hook;
    return hook;
}

} // namespace

void setMessageBoxHook(MessageBoxHook hook) {
    hookSlot() = std::move(hook);
}

int msgBox(const std::u16string& text, const std::u16string& caption, QWidget* owner) {
    // The box's nested loop can run for long; the dialog behind it shows its
    // current state meanwhile.
    flushDisplay();
    if (const auto& hook = hookSlot()) {
        hook(caption, text);
        return messageBoxOk;
    }
    if (!owner)
        owner = QApplication::activeWindow();
    // On the heap under a guard: the owner may go away while the box waits
    // (its parent deletes it then, and exec() returns).
    QPointer<QMessageBox> box = new QMessageBox(owner);
    box->setObjectName(QStringLiteral("MsgBox"));
    box->setWindowTitle(toQString(caption));
    box->setTextFormat(Qt::PlainText);
    box->setText(toQString(text));
    box->setIcon(QMessageBox::NoIcon);
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
    if (box) {
        box->setObjectName(QString());
        box->deleteLater();
    }
    return messageBoxOk;
}

} // namespace quillet::toolkit
