#pragma once

#include <QMainWindow>

#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sheet/user_actions.h"
#include "sheet/window/grid_model.h"
#include "sheet/window/grid_view.h"
#include "sheet/window/input_steps.h"

class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QTabBar;

namespace quillet::hosting {
class AddInManager;
}

namespace quillet::toolkit {
class ClockTimer;
}

namespace quillet::sheet {

class ChartView;

// The host's main window: the active sheet's grid, its tabs, the name box
// and the formula bar, a status bar, and menus of which the host's command
// bars (Format, Tools) are built from the bars themselves. Its dynamic
// property windowClass is "XLMAIN", so an add-in finds it.
//
// The model tells the window of every change (events on or off); the window
// notes what kind of thing changed and redraws once when the event loop is
// next free, so a burst of writes is drawn once. The grid, the one costly
// part, is drawn at most once per display frame while changes keep coming
// (an add-in's run yields after every cell), and once more after they stop.
// While the host's ScreenUpdating is off it draws nothing, and catches up
// when the model says it is back on.
class MainWindow final : public QMainWindow {
public:
    explicit MainWindow(com::ComPtr<sheet::Application> app, QWidget* parent = nullptr);
    ~MainWindow() override;

    sheet::UserActions& user() { return m_user; }
    sheet::Application& application() const { return *m_app; }
    // The add-ins this window's host loads: connected when a "!<ProgID>"
    // button is clicked, listed in Tools > COM Add-Ins, told of the end when
    // the window closes. Not owned; null for none. Must outlive the window
    // or be reset.
    void setAddIns(hosting::AddInManager* addIns);

    GridView* grid() const { return m_grid; }
    GridModel* gridModel() const { return m_model; }
    QTabBar* sheetTabs() const { return m_tabs; }
    QLineEdit* nameBox() const { return m_nameBox; }
    QLineEdit* formulaBar() const { return m_formulaBar; }
    QStackedWidget* pages() const { return m_pages; }
    // A menu by its object name: "FileMenu", "FormatMenu", "WindowMenu"…
    QMenu* menu(const QString& objectName) const;
    QString statusMessage() const;

    // Redraws now what the model said has changed, the grid too, unless
    // screen updating is off.
    void refreshNow();
    // Times the window has redrawn from the model, and how many of those
    // redrew the grid.
    int refreshCount() const { return m_refreshes; }
    int gridRefreshCount() const { return m_gridRefreshes; }
    // Shows a message in the status bar (and on standard error when asked).
    void showMessage(const QString& message);

    // Opens a workbook file (.xlsx, .ods or .csv); a failure goes to the status
    // bar and opens nothing.
    bool openFile(const QString& path);
    // Saves the active workbook to its own file, or asks for one (Save As)
    // when it has none. False when it was not saved (failure or cancel).
    bool saveActiveWorkbook();
    // Asks for a file name and saves the active workbook there.
    bool saveActiveWorkbookAs();
    // Saves the workbook to `path`; a failure goes to the status bar and
    // leaves the workbook modified. It asks first before it leaves out
    // sheets (a format that holds one) or shapes.
    bool saveWorkbookTo(const com::ComPtr<sheet::Workbook>& book, const QString& path);
    // Closes the active workbook, asking first when it has unsaved changes.
    void closeActiveWorkbook();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class Observer;
    // What the model said has changed since the window last drew it.
    enum Change : unsigned {
        kCells = 1,
        kSelection = 2,
        kWorkbooks = 4, // workbooks, sheets, names: the tabs and the Window menu
        kLayout = 8,
        kCommandBars = 16,
        kCalculation = 32,
        kEverything = 63,
    };

    void buildMenus();
    QMenu* addMenu(const QString& title, const QString& objectName);
    void rebuildBarMenus();
    void fillBarMenu(QMenu* menu, const std::u16string& bar);
    void fillWindowMenu();
    void updateCommandStates();
    void clickControl(const com::ComPtr<sheet::Control>& control);
    void runBuiltIn(const com::ComPtr<sheet::Control>& control);
    void showAddInsDialog();
    // Edit > Copy and Cut: the selection's shown text for other programs,
    // its contents for a paste here.
    void copyCells(bool cut);
    // Edit > Paste: this window's own copy when the clipboard still holds
    // it, else the clipboard's text, typed as a person types it.
    void paste();
    // Escape: the copy's frame goes, and a cut is no longer pending.
    void forgetCopy();
    void clipboardChanged();
    // What the formula bar shows: the text being typed into a cell, else the
    // active cell's formula text (nothing for a shape or no sheet).
    QString formulaBarText() const;
    // Where the person is typing text, if anywhere: Cut, Copy and Paste
    // then work on that text, not on cells.
    QLineEdit* lineBeingTyped() const;
    void selectFirstShape();
    void openFileFromDialog();
    bool save(const com::ComPtr<sheet::Workbook>& book);
    bool saveAs(const com::ComPtr<sheet::Workbook>& book);
    // Save / Discard / Cancel for a workbook with unsaved changes; true when
    // it may be closed.
    bool settleChanges(const com::ComPtr<sheet::Workbook>& book);
    // Asks whether to stop a run that is in progress; true when there is
    // none or the person stops it.
    bool stopRunToQuit();
    // Whether to go on writing a workbook of several sheets to a format that
    // holds only its active sheet (asks); true when nothing is left out.
    bool confirmOneSheetFormat(const sheet::Workbook& book, const QString& path);
    // Whether to go on writing a workbook whose sheets have shapes to a
    // format that leaves them out (asks); true when it has none, or the
    // format keeps them.
    bool confirmShapesLeftOut(const sheet::Workbook& book, const QString& path);

    // Runs something the person asked for; a refusal goes to the status bar.
    bool command(const std::function<void()>& action);
    void changed(unsigned what);
    void scheduleRefresh();
    // The posted redraw: all but the grid now, the grid when a frame has
    // passed since it was last drawn.
    void refreshAtTurn();
    // All but the grid; the grid is then stale.
    void render();
    void renderGrid();
    bool gridStale() const { return m_gridPending != 0; }
    void syncTabs();

    com::ComPtr<sheet::Application> m_app;
    sheet::UserActions m_user;
    hosting::AddInManager* m_addIns = nullptr;
    std::unique_ptr<Observer> m_observer;
    unsigned m_pending = kEverything;
    bool m_refreshPosted = false;
    // What the grid has not drawn yet; none when it is up to date.
    unsigned m_gridPending = 0;
    std::chrono::steady_clock::time_point m_lastGridDraw;
    // The rows of the shown sheet whose cells changed since the grid was
    // drawn (first > second: none).
    static constexpr std::pair<int, int> kNoRows{std::numeric_limits<int>::max(), 0};
    std::pair<int, int> m_changedRows = kNoRows;
    std::unique_ptr<toolkit::ClockTimer> m_gridTimer;

    GridModel* m_model = nullptr;
    GridView* m_grid = nullptr;
    ChartView* m_chart = nullptr;
    QLabel* m_noBook = nullptr;
    QStackedWidget* m_pages = nullptr;
    QTabBar* m_tabs = nullptr;
    QLineEdit* m_nameBox = nullptr;
    QLineEdit* m_formulaBar = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_protectedLabel = nullptr;
    QLabel* m_calculationLabel = nullptr;
    QLabel* m_endModeLabel = nullptr;

    std::map<std::u16string, QMenu*> m_barMenus;
    QMenu* m_windowMenu = nullptr;
    QAction* m_closeAction = nullptr;
    QAction* m_saveAction = nullptr;
    QAction* m_saveAsAction = nullptr;
    QAction* m_cutAction = nullptr;
    QAction* m_copyAction = nullptr;
    QAction* m_pasteAction = nullptr;
    QAction* m_undoAction = nullptr;
    QAction* m_redoAction = nullptr;
    QAction* m_protectAction = nullptr;
    QAction* m_unprotectAction = nullptr;
    QAction* m_selectShapeAction = nullptr;
    QAction* m_addShapeAction = nullptr;
    QAction* m_addSheetAction = nullptr;
    QAction* m_addChartAction = nullptr;

    int m_refreshes = 0;
    int m_gridRefreshes = 0;
    // While a command runs, menus and tabs are not rebuilt (their changes
    // stay pending): the action or tab that started it must outlive it (a
    // handler may open a nested loop).
    int m_commandDepth = 0;
    bool m_syncingTabs = false;
    // A tab was clicked: the page shown next takes the keyboard.
    bool m_pageTakesFocus = false;
    struct Copied {
        QByteArray token;
        sheet::CellBlock block;
        std::optional<sheet::CutSource> cut;
    };
    std::optional<Copied> m_copied;
    int m_copyCounter = 0;
    // Last, so that it goes first: it ends what it began in the history.
    std::unique_ptr<InputSteps> m_inputSteps;
};

} // namespace quillet::sheet
