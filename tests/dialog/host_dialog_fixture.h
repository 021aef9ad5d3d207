#pragma once

// The dialog shown as the Format menu button shows it, over the reference
// host, for the tests of what a person does with it once it is open.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <QPoint>
#include <QTest>
#include <QWidget>

#include "tests/dialog/connection_fixture.h"

namespace quillet::dialog::test {

using com::ComPtr;

// The process's random source replaced by a fixed cycle of draws, counting
// how many were taken; the default source comes back at the end.
class FixedDraws {
public:
    explicit FixedDraws(std::vector<float> draws) : m_draws(std::move(draws)) {
        toolkit::setRandomSource([this] { return m_draws[m_taken++ % m_draws.size()]; });
    }
    FixedDraws(const FixedDraws&) = delete;
    FixedDraws& operator=(const FixedDraws&) = delete;
    ~FixedDraws() { toolkit::setRandomSource({}); }
    std::size_t taken() const { return m_taken; }

private:
    std::vector<float> m_draws;
    std::size_t m_taken = 0;
};

// The dialog is a top-level window here (there is no host main window);
// what the host reports of the add-in's failures is collected.
class HostDialogTest : public addin::test::ConnectionTest {
protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        app->setErrorReporter([this](std::u16string_view m) { reports.emplace_back(m); });
        connect->Show();
        ASSERT_NE(connect->dialog(), nullptr);
        ASSERT_TRUE(form().loaded());
    }

    Form1& dialog() { return form1(); }
    toolkit::Label& block(int index) {
        toolkit::Label* found = form().find<toolkit::Label>(u"Label2", index);
        if (!found)
            throw std::logic_error("no such block in the colour bar");
        return *found;
    }
    // Message boxes as the fixture records them, with `whileOpen` run as if
    // the box were on screen.
    void recordBoxes(std::function<void()> whileOpen = {}) {
        toolkit::setMessageBoxHook([this, whileOpen = std::move(whileOpen)](
                                       const std::u16string& caption, const std::u16string& text) {
            boxes.push_back({caption, text});
            if (whileOpen)
                whileOpen();
        });
    }
    // Waits until the dialog's window is the active one, so focus moves as a
    // person's would.
    bool activate() {
        QWidget* top = form().outerWindow()->window();
        top->activateWindow();
        return QTest::qWaitForWindowActive(top);
    }
    // Clicks where a person would: whatever widget lies under the point.
    void clickAt(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QWidget* window = form().window();
        QWidget* target = window->childAt(at);
        if (!target)
            target = window;
        QTest::mouseClick(target, button, {}, target->mapFrom(window, at));
    }
    QPoint centreOf(const toolkit::Control& c) {
        QWidget* widget = c.widget();
        return widget->mapTo(form().window(), widget->rect().center());
    }

    std::vector<std::u16string> reports;
};

} // namespace quillet::dialog::test
