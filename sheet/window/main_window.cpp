#include "sheet/window/main_window.h"

#include "hosting/addin_manager.h"
#include "sheet/window/addins_dialog.h"
#include "sheet/window/chart_view.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QVBoxLayout>

#include <functional>

#include "host/error.h"
#include "platform/toolkit/clock.h"
#include "sheet/cell_text.h"
#include "sheet/io/workbook_file.h"

#include "platform/text/qstring.h"

namespace quillet::sheet {

namespace {

// Qt's own fromUtf16 drops a leading U+FEFF: a cell's text must keep it.
using quillet::text::toQString;

QString withoutAccelerator(QString caption) {
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(u'&');
    caption.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return caption;
}

// Each command bar is a menu of its own name; Format and Tools get the
// accelerators that spreadsheet users press for those menus (Alt+O, Alt+T),
// which do not clash with File, Edit, Insert or Window.
QString barMenuTitle(const std::u16string& bar) {
    if (bar == u"Format")
        return QStringLiteral("F&ormat");
    if (bar == u"Tools")
        return QStringLiteral("&Tools");
    return u'&' + toQString(bar);
}

// A screen shows a new picture about every 16 ms (60 Hz); drawing the grid
// more often than that shows a person nothing more, and while an add-in's run
// yields after every cell it would cost the run most of its time. (The
// add-in's toolkit throttles its own controls to the same frame; this host
// keeps its own, and only shares the toolkit's clock, which tests move by
// hand.)
constexpr std::chrono::milliseconds kDisplayFrame{16};

const QString kFileFilter = QStringLiteral("Spreadsheets (*.xlsx *.ods *.csv)");

} // namespace

// ---- what the window listens to -------------------------------------------

class MainWindow::Observer final : public sheet::ModelObserver {
public:
    Observer(std::function<void(unsigned)> changed,
             std::function<void(sheet::Worksheet&, const sheet::Areas&)> cells,
             std::function<void(const QString&)> message)
        : m_changed(std::move(changed)), m_cells(std::move(cells)), m_message(std::move(message)) {}
    void cellsChanged(sheet::Worksheet& sheet, const sheet::Areas& areas) override {
        m_cells(sheet, areas);
        m_changed(kCells);
    }
    void selectionChanged(sheet::Worksheet&) override { m_changed(kSelection); }
    void workbooksChanged() override { m_changed(kWorkbooks); }
    void layoutChanged(sheet::Worksheet&) override { m_changed(kLayout); }
    void chartChanged(sheet::Chart&) override { m_changed(kLayout); }
    void commandBarsChanged() override { m_changed(kCommandBars); }
    void calculationChanged() override { m_changed(kCalculation); }
    // Nothing new to draw, but what waited is drawn now.
    void screenUpdatingChanged() override { m_changed(0); }
    void statusMessage(std::u16string_view message) override { m_message(toQString(message)); }

private:
    std::function<void(unsigned)> m_changed;
    std::function<void(sheet::Worksheet&, const sheet::Areas&)> m_cells;
    std::function<void(const QString&)> m_message;
};

// ---- construction -----------------------------------------------------------

MainWindow::MainWindow(com::ComPtr<sheet::Application> app, QWidget* parent)
    : QMainWindow(parent), m_app(std::move(app)), m_user(m_app) {
    setObjectName(QStringLiteral("QuilletSheet"));
    setProperty("windowClass", QStringLiteral("XLMAIN"));
    setWindowTitle(QStringLiteral("Quillet Sheet"));
    resize(960, 640);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(central);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 4, 4, 4);
    m_nameBox = new QLineEdit(bar);
    m_nameBox->setObjectName(QStringLiteral("NameBox"));
    m_nameBox->setFixedWidth(110);
    m_nameBox->setToolTip(tr("Name Box: type a reference and press Enter to select it"));
    auto* fx = new QLabel(QStringLiteral("fx"), bar);
    fx->setStyleSheet(QStringLiteral("font-style: italic; color: #555; padding: 0 6px;"));
    m_formulaBar = new QLineEdit(bar);
    m_formulaBar->setObjectName(QStringLiteral("FormulaBar"));
    barLayout->addWidget(m_nameBox);
    barLayout->addWidget(fx);
    barLayout->addWidget(m_formulaBar, 1);
    layout->addWidget(bar);

    m_pages = new QStackedWidget(central);
    m_model = new GridModel(this);
    m_grid = new GridView(m_model, m_user, m_pages);
    m_chart = new ChartView(m_pages);
    m_noBook = new QLabel(tr("No workbook is open.\nFile \u25b8 New opens one."), m_pages);
    m_noBook->setObjectName(QStringLiteral("NoWorkbook"));
    m_noBook->setAlignment(Qt::AlignCenter);
    m_noBook->setStyleSheet(QStringLiteral("background: #8a8a8a; color: white;"));
    m_pages->addWidget(m_grid);
    m_pages->addWidget(m_chart);
    m_pages->addWidget(m_noBook);
    layout->addWidget(m_pages, 1);

    m_tabs = new QTabBar(central);
    m_tabs->setObjectName(QStringLiteral("SheetTabs"));
    m_tabs->setShape(QTabBar::RoundedSouth);
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    layout->addWidget(m_tabs);
    setCentralWidget(central);

    m_status = new QLabel(tr("Ready"), this);
    m_status->setObjectName(QStringLiteral("StatusMessage"));
    m_status->setTextFormat(Qt::PlainText);
    m_protectedLabel = new QLabel(this);
    m_calculationLabel = new QLabel(this);
    m_endModeLabel = new QLabel(this);
    m_endModeLabel->setObjectName(QStringLiteral("EndMode"));
    statusBar()->addWidget(m_status, 1);
    statusBar()->addPermanentWidget(m_endModeLabel);
    statusBar()->addPermanentWidget(m_calculationLabel);
    statusBar()->addPermanentWidget(m_protectedLabel);

    m_grid->reportError = [this](const QString& message) {
        showMessage(message);
    };
    m_grid->beforeAction = [this] {
        showMessage(tr("Ready"));
    };
    m_grid->afterAction = [this] {
        scheduleRefresh();
    };
    m_grid->onEscape = [this] {
        forgetCopy();
    };
    m_grid->endModeChanged = [this](bool on) {
        m_endModeLabel->setText(on ? tr("End Mode") : QString());
    };
    m_grid->editChanged = [this] {
        if (!m_formulaBar->hasFocus())
            m_formulaBar->setText(formulaBarText());
    };

    // A tab takes no focus of its own; what the person clicked it for is the
    // sheet behind it, so the keys go there, even from the add-in's dialog.
    connect(m_tabs, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index >= 0)
            m_pageTakesFocus = true;
    });

    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (m_syncingTabs || index < 0)
            return;
        // By position: a tab's text may carry an accelerator the name has not.
        const auto book = m_app->activeWorkbook();
        if (!book || std::size_t(index) >= book->sheets().size())
            return;
        const std::u16string name = book->sheets()[std::size_t(index)].name();
        command([&] { m_user.activateSheet(name); });
    });
    connect(m_nameBox, &QLineEdit::returnPressed, this, [this] {
        const std::u16string reference = m_nameBox->text().trimmed().toStdU16String();
        if (command([&] { m_user.select(reference); }))
            m_grid->setFocus();
    });
    connect(m_formulaBar, &QLineEdit::returnPressed, this, [this] {
        const std::u16string text = m_formulaBar->text().toStdU16String();
        if (command([&] { m_user.typeIntoActiveCell(text); })) {
            m_formulaBar->clearFocus();
            m_grid->setFocus();
        }
    });

    buildMenus();
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this,
            &MainWindow::clipboardChanged);

    m_observer = std::make_unique<Observer>(
        [this](unsigned what) { changed(what); },
        [this](sheet::Worksheet& ws, const sheet::Areas& areas) {
            // Cells of a sheet not shown need no drawing: it is drawn whole
            // when it comes into view.
            if (&ws != m_model->sheet().get())
                return;
            for (const sheet::Area& a : areas) {
                m_changedRows.first = std::min(m_changedRows.first, a.top);
                m_changedRows.second = std::max(m_changedRows.second, a.bottom);
            }
        },
        [this](const QString& m) { showMessage(m); });
    m_app->addObserver(m_observer.get());
    m_app->setErrorReporter([this](std::u16string_view message) {
        showMessage(toQString(message));
        std::fprintf(stderr, "quillet-sheet: %s\n", toQString(message).toLocal8Bit().constData());
    });
    // Such as a layout file that could not be read when the host started.
    for (const std::u16string& message : m_app->takeUnshownReports())
        showMessage(toQString(message));

    // Each of the person's input events is one undo step; Undo waits while
    // a run is in progress and is offered again when it ends.
    m_inputSteps = std::make_unique<InputSteps>(m_app, [this] { updateCommandStates(); });

    m_gridTimer = std::make_unique<toolkit::ClockTimer>(
        this,
        [this] {
            if (gridStale() && m_app->ScreenUpdating())
                renderGrid();
        },
        Qt::PreciseTimer);
    m_gridTimer->setSingleShot(true);

    m_grid->setFocus();
    render();
    if (gridStale())
        renderGrid();
}

MainWindow::~MainWindow() {
    setAddIns(nullptr);
    m_inputSteps.reset();
    m_app->removeObserver(m_observer.get());
    m_app->setErrorReporter({});
}

// ---- menus ------------------------------------------------------------------

QMenu* MainWindow::addMenu(const QString& title, const QString& objectName) {
    QMenu* m = menuBar()->addMenu(title);
    m->setObjectName(objectName);
    return m;
}

QMenu* MainWindow::menu(const QString& objectName) const {
    return menuBar()->findChild<QMenu*>(objectName);
}

void MainWindow::buildMenus() {
    QMenu* file = addMenu(tr("&File"), QStringLiteral("FileMenu"));
    file->addAction(tr("&New"), QKeySequence::New, this,
                    [this] { command([&] { m_user.newWorkbook(); }); });
    file->addAction(tr("&Open..."), QKeySequence::Open, this, [this] { openFileFromDialog(); });
    m_saveAction =
        file->addAction(tr("&Save"), QKeySequence::Save, this, [this] { saveActiveWorkbook(); });
    m_saveAsAction =
        file->addAction(tr("Save &As..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), this,
                        [this] { saveActiveWorkbookAs(); });
    m_closeAction =
        file->addAction(tr("&Close"), QKeySequence::Close, this, [this] { closeActiveWorkbook(); });
    file->addSeparator();
    file->addAction(tr("E&xit"), QKeySequence::Quit, this, [this] { close(); });

    QMenu* edit = addMenu(tr("&Edit"), QStringLiteral("EditMenu"));
    // The cells come back where they were; the view goes back to the active
    // cell, wherever the person had scrolled to.
    m_undoAction = edit->addAction(tr("&Undo"), QKeySequence::Undo, this, [this] {
        if (QLineEdit* line = lineBeingTyped())
            return line->undo();
        command([&] { m_user.undo(); });
        refreshNow();
        m_grid->revealActiveCell();
    });
    m_redoAction = edit->addAction(tr("&Redo"), QKeySequence::Redo, this, [this] {
        if (QLineEdit* line = lineBeingTyped())
            return line->redo();
        command([&] { m_user.redo(); });
        refreshNow();
        m_grid->revealActiveCell();
    });
    // Spreadsheet users redo with Ctrl+Y, whatever the desktop's own key.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    for (const QKeySequence& k :
         {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)})
        if (!redoKeys.contains(k))
            redoKeys << k;
    m_redoAction->setShortcuts(redoKeys);
    edit->addSeparator();
    m_cutAction = edit->addAction(tr("Cu&t"), QKeySequence::Cut, this, [this] { copyCells(true); });
    m_copyAction =
        edit->addAction(tr("&Copy"), QKeySequence::Copy, this, [this] { copyCells(false); });
    m_pasteAction = edit->addAction(tr("&Paste"), QKeySequence::Paste, this, [this] { paste(); });
    edit->addSeparator();
    edit->addAction(tr("Select &All"), this, [this] { m_grid->selectAll(); });
    m_selectShapeAction =
        edit->addAction(tr("Select &Shape"), this, [this] { selectFirstShape(); });
    edit->addAction(tr("&Calculate Now"), QKeySequence(Qt::Key_F9), this,
                    [this] { command([&] { m_app->Calculate(); }); });

    QMenu* insert = addMenu(tr("&Insert"), QStringLiteral("InsertMenu"));
    m_addSheetAction = insert->addAction(tr("&Worksheet"), this,
                                         [this] { command([&] { m_user.addWorksheet(); }); });
    m_addChartAction = insert->addAction(tr("&Chart Sheet"), this,
                                         [this] { command([&] { m_user.addChartSheet(); }); });
    m_addShapeAction = insert->addAction(
        tr("&Rectangle"), this, [this] { command([&] { m_user.addShape(u"Rectangle"); }); });

    for (const auto& b : m_app->commandBarSet().bars()) {
        QMenu* m = addMenu(barMenuTitle(b->name()), toQString(b->name()) + QStringLiteral("Menu"));
        m_barMenus[b->name()] = m;
        const std::u16string name = b->name();
        connect(m, &QMenu::aboutToShow, this, [this, m, name] {
            if (m_commandDepth == 0)
                fillBarMenu(m, name);
            updateCommandStates();
        });
    }
    m_windowMenu = addMenu(tr("&Window"), QStringLiteral("WindowMenu"));
    connect(m_windowMenu, &QMenu::aboutToShow, this, [this] {
        if (m_commandDepth == 0)
            fillWindowMenu();
    });
    for (QMenu* m : {file, edit, insert})
        connect(m, &QMenu::aboutToShow, this, [this] { updateCommandStates(); });

    rebuildBarMenus();
    fillWindowMenu();
}

void MainWindow::rebuildBarMenus() {
    for (const auto& [name, m] : m_barMenus)
        fillBarMenu(m, name);
    updateCommandStates();
}

void MainWindow::fillBarMenu(QMenu* menu, const std::u16string& barName) {
    menu->clear();
    const auto bar = m_app->commandBarSet().bar(barName);
    if (bar)
        for (const auto& control : bar->controls()) {
            QAction* a = menu->addAction(toQString(control->fields().caption));
            a->setData(QVariant::fromValue(control->builtIn()));
            connect(a, &QAction::triggered, this, [this, control] { clickControl(control); });
        }
    if (barName == u"Tools") {
        menu->addSeparator();
        m_protectAction = menu->addAction(tr("&Protect Sheet"), this,
                                          [this] { command([&] { m_user.protectSheet(); }); });
        m_unprotectAction = menu->addAction(tr("&Unprotect Sheet"), this,
                                            [this] { command([&] { m_user.unprotectSheet(); }); });
    }
}

void MainWindow::fillWindowMenu() {
    m_windowMenu->clear();
    const auto& books = m_app->workbooks();
    if (books.empty()) {
        m_windowMenu->addAction(tr("(no workbook open)"))->setEnabled(false);
        return;
    }
    const auto active = m_app->activeWorkbook();
    int n = 0;
    for (const auto& book : books) {
        ++n;
        QString label = toQString(book->name());
        label.replace(u'&', QStringLiteral("&&"));
        const QString text = n < 10 ? QStringLiteral("&%1 %2").arg(n).arg(label)
                                    : QStringLiteral("%1 %2").arg(n).arg(label);
        QAction* a = m_windowMenu->addAction(text);
        a->setCheckable(true);
        a->setChecked(book == active);
        connect(a, &QAction::triggered, this,
                [this, book] { command([&] { m_user.activateWorkbook(book); }); });
    }
}

void MainWindow::updateCommandStates() {
    const auto book = m_app->activeWorkbook();
    const bool hasBook = bool(book);
    const sheet::Workbook::SheetSlot* slot = hasBook ? &book->activeSlot() : nullptr;
    const bool onWorksheet = slot && slot->worksheet;
    const bool isProtected =
        slot && (slot->worksheet ? slot->worksheet->isProtected() : slot->chart->ProtectContents());
    m_closeAction->setEnabled(hasBook);
    m_saveAction->setEnabled(hasBook);
    m_saveAsAction->setEnabled(hasBook);
    const bool canUndo = m_user.canUndo();
    m_undoAction->setEnabled(canUndo);
    // After a step too large to keep, the menu says so: Undo then takes back
    // what came before it, or cannot go on.
    const std::u16string_view whyNoUndo = m_app->history().whyNoUndo();
    m_undoAction->setText(whyNoUndo.empty() ? tr("&Undo")
                          : canUndo         ? tr("&Undo Earlier Change")
                                            : tr("Can't &Undo"));
    m_undoAction->setStatusTip(toQString(whyNoUndo));
    m_undoAction->setToolTip(toQString(whyNoUndo));
    m_redoAction->setEnabled(m_user.canRedo());
    m_addSheetAction->setEnabled(hasBook);
    m_addChartAction->setEnabled(hasBook);
    m_addShapeAction->setEnabled(onWorksheet);
    m_cutAction->setEnabled(onWorksheet);
    m_copyAction->setEnabled(onWorksheet);
    m_pasteAction->setEnabled(onWorksheet);
    m_selectShapeAction->setEnabled(onWorksheet && !slot->worksheet->shapes().empty());
    if (m_protectAction) {
        m_protectAction->setEnabled(hasBook && !isProtected);
        m_unprotectAction->setEnabled(hasBook && isProtected);
    }
}

void MainWindow::clickControl(const com::ComPtr<sheet::Control>& control) {
    bool cancelDefault = false;
    if (!command([&] { cancelDefault = m_user.click(control); }))
        return;
    if (!cancelDefault && control->builtIn())
        runBuiltIn(control);
}

void MainWindow::runBuiltIn(const com::ComPtr<sheet::Control>& control) {
    const std::u16string& caption = control->fields().caption;
    if (caption == u"COM Add-&Ins...") {
        showAddInsDialog();
        return;
    }
    showMessage(tr("%1 is not available in this host.")
                    .arg(withoutAccelerator(toQString(caption)).remove(QStringLiteral("..."))));
}

void MainWindow::setAddIns(hosting::AddInManager* addIns) {
    m_addIns = addIns;
    if (addIns)
        m_app->setAddInHook([addIns](const std::u16string& progId) { addIns->connect(progId); });
    else
        m_app->setAddInHook({});
}

void MainWindow::showAddInsDialog() {
    if (!m_addIns) {
        showMessage(tr("This window loads no add-ins."));
        return;
    }
    sheet::showAddInsDialog(this, *m_addIns);
}

// ---- the clipboard ----------------------------------------------------------

namespace {

// Marks what this window put on the clipboard, so that a paste of it takes
// the cells themselves rather than their text.
const QString kCellsFormat = QStringLiteral("application/x-quillet-cells");

} // namespace

QLineEdit* MainWindow::lineBeingTyped() const {
    // The cell editor, the name box or the formula bar: a menu click leaves
    // the focus where it was.
    if (m_grid->editing())
        return m_grid->editor();
    return qobject_cast<QLineEdit*>(QApplication::focusWidget());
}

void MainWindow::copyCells(bool cut) {
    if (QLineEdit* line = lineBeingTyped()) {
        cut ? line->cut() : line->copy();
        return;
    }
    command([&] {
        const sheet::Area area = m_user.copyArea();
        const auto ws = m_user.activeWorksheet();
        const QByteArray token = QByteArray::number(++m_copyCounter);
        auto* data = new QMimeData;
        data->setText(toQString(sheet::toClipboardText(sheet::shownTexts(*ws, area))));
        data->setData(kCellsFormat, token);
        QApplication::clipboard()->setMimeData(data);
        m_copied = Copied{token, sheet::copyBlock(*ws, area),
                          cut ? std::optional<sheet::CutSource>(sheet::CutSource{ws, area})
                              : std::nullopt};
        m_grid->setMarquee(GridView::Marquee{ws, area});
    });
}

void MainWindow::clipboardChanged() {
    // Another program took the clipboard: the copy can no longer be pasted
    // as cells, so its frame goes.
    if (!m_copied)
        return;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || data->data(kCellsFormat) != m_copied->token)
        forgetCopy();
}

void MainWindow::forgetCopy() {
    m_copied.reset();
    m_grid->setMarquee(std::nullopt);
}

void MainWindow::paste() {
    if (QLineEdit* line = lineBeingTyped()) {
        line->paste();
        return;
    }
    command([&] {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        const bool ours = m_copied && data && data->data(kCellsFormat) == m_copied->token;
        sheet::CellBlock fromText;
        if (!ours) {
            if (!data || !data->hasText())
                throw host::Error(host::kFailed, u"There is nothing on the clipboard to paste.");
            showMessage(tr("Reading the clipboard..."));
            m_status->repaint();
            const sheet::TextRows rows = sheet::fromClipboardText(data->text().toStdU16String());
            std::size_t widest = 0;
            for (const auto& row : rows)
                widest = std::max(widest, row.size());
            if (std::int64_t(rows.size()) * std::int64_t(widest) > sheet::kMaxPastedCells)
                throw host::Error(host::kFailed, u"The clipboard holds more cells than a sheet "
                                                 u"takes; nothing was pasted.");
            fromText = sheet::typedBlock(rows);
        }
        const sheet::CellBlock& block = ours ? m_copied->block : fromText;
        const std::optional<sheet::CutSource> cut =
            ours ? m_copied->cut : std::optional<sheet::CutSource>();
        m_user.paste(block, cut, [this](double done) {
            showMessage(tr("Pasting... %1%").arg(int(done * 100)));
            m_status->repaint();
        });
        showMessage(tr("Ready"));
        if (cut) {
            // A cut is pasted once: the clipboard no longer offers it.
            forgetCopy();
            QApplication::clipboard()->clear();
        }
    });
}

void MainWindow::selectFirstShape() {
    command([&] {
        const auto sheet = m_user.activeWorksheet();
        if (sheet->shapes().empty())
            throw host::Error(host::kFailed, u"There is no shape on this sheet.");
        m_user.selectShape(sheet->shapes().front());
    });
}

void MainWindow::closeActiveWorkbook() {
    const auto book = m_app->activeWorkbook();
    if (!book)
        return;
    m_grid->cancelEdit();
    command([&] {
        if (settleChanges(book))
            m_user.closeWorkbook(book);
    });
}

bool MainWindow::settleChanges(const com::ComPtr<sheet::Workbook>& book) {
    if (!sheet::io::isModified(*book))
        return true;
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("Quillet Sheet"),
        tr("Do you want to save the changes you made to %1?").arg(toQString(book->name())),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("SaveChangesBox"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return save(book);
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void MainWindow::openFileFromDialog() {
    const QString path = QFileDialog::getOpenFileName(this, tr("Open"), QString(), kFileFilter);
    // The person chose this file: a refusal to open it is worth a box, not
    // only a line that the next action replaces.
    if (!path.isEmpty() && !openFile(path)) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Quillet Sheet"), statusMessage(),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("OpenFailedBox"));
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
}

bool MainWindow::openFile(const QString& path) {
    m_grid->cancelEdit();
    return command([&] {
        try {
            sheet::io::openWorkbookFile(*m_app, path.toStdString());
        } catch (const sheet::io::FileError& e) {
            throw host::Error(host::kFailed, e.message());
        }
    });
}

bool MainWindow::saveActiveWorkbook() {
    const auto book = m_app->activeWorkbook();
    return book && save(book);
}

bool MainWindow::saveActiveWorkbookAs() {
    const auto book = m_app->activeWorkbook();
    return book && saveAs(book);
}

bool MainWindow::save(const com::ComPtr<sheet::Workbook>& book) {
    if (book->filePath().empty())
        return saveAs(book);
    return saveWorkbookTo(book, QString::fromStdString(book->filePath()));
}

bool MainWindow::saveAs(const com::ComPtr<sheet::Workbook>& book) {
    QFileDialog dialog(this, tr("Save As"), QString(), kFileFilter);
    dialog.setObjectName(QStringLiteral("SaveAsDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("xlsx"));
    if (book->filePath().empty())
        dialog.selectFile(toQString(book->name()) + QStringLiteral(".xlsx"));
    else
        dialog.selectFile(QString::fromStdString(book->filePath()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    return saveWorkbookTo(book, dialog.selectedFiles().constFirst());
}

bool MainWindow::confirmOneSheetFormat(const sheet::Workbook& book, const QString& path) {
    if (book.sheets().size() < 2)
        return true;
    try {
        if (sheet::io::formatOf(path.toStdString()) != sheet::io::FileFormat::Csv)
            return true;
    } catch (const sheet::io::FileError&) {
        return true; // the save itself says what is wrong with the name
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Quillet Sheet"),
                    tr("The CSV format holds one sheet: only the active sheet, \"%1\", is "
                       "written to %2. The other sheets of %3 are not.")
                        .arg(toQString(book.activeSlot().name()), QFileInfo(path).fileName(),
                             toQString(book.name())),
                    QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("CsvOneSheetBox"));
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(tr("Keep CSV to save that sheet alone, or Cancel and save the "
                              "workbook as .xlsx or .ods to keep every sheet."));
    QPushButton* keep = box.addButton(tr("Keep CSV"), QMessageBox::AcceptRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == keep;
}

bool MainWindow::confirmShapesLeftOut(const sheet::Workbook& book, const QString& path) {
    try {
        if (sheet::io::keepsShapes(sheet::io::formatOf(path.toStdString())))
            return true;
    } catch (const sheet::io::FileError&) {
        return true; // the save itself says what is wrong with the name
    }
    QStringList shapes;
    for (const auto& slot : book.sheets())
        if (slot.worksheet)
            for (const auto& shape : slot.worksheet->shapes())
                shapes << tr("%1 on %2").arg(toQString(shape->Name()), toQString(slot.name()));
    if (shapes.isEmpty())
        return true;
    // This format keeps the cells, not the drawings: better the person
    // hears it before the file is written than after.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Quillet Sheet"),
                    tr("Shapes are not written to the file: %1 will be missing from %2.")
                        .arg(shapes.join(QStringLiteral(", ")), QFileInfo(path).fileName()),
                    QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("ShapesLeftOutBox"));
    box.setTextFormat(Qt::PlainText);
    QPushButton* save = box.addButton(tr("Save Without Them"), QMessageBox::AcceptRole);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == save;
}

bool MainWindow::saveWorkbookTo(const com::ComPtr<sheet::Workbook>& book, const QString& path) {
    m_grid->cancelEdit();
    if (!confirmOneSheetFormat(*book, path) || !confirmShapesLeftOut(*book, path))
        return false;
    try {
        sheet::io::saveWorkbook(*book, path.toStdString());
    } catch (const sheet::io::FileError& e) {
        showMessage(toQString(e.message()));
        return false;
    } catch (const std::exception& e) {
        showMessage(QString::fromLocal8Bit(e.what()));
        return false;
    } catch (...) {
        showMessage(tr("The workbook could not be saved."));
        return false;
    }
    showMessage(tr("Saved %1").arg(QDir::toNativeSeparators(path)));
    scheduleRefresh();
    return true;
}

bool MainWindow::stopRunToQuit() {
    // A run paused at its yield would be cut short by the end: whatever is
    // saved then holds only the cells it got to.
    if (!m_app->history().busy())
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Quillet Sheet"),
                    tr("A run is in progress: it has converted only some of its cells."),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("RunInProgressBox"));
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(tr("Stop the run to quit; saving then keeps what it wrote so far. "
                              "Go back to let it finish."));
    QPushButton* stop = box.addButton(tr("Stop the Run"), QMessageBox::AcceptRole);
    QPushButton* back = box.addButton(tr("Go Back"), QMessageBox::RejectRole);
    box.setDefaultButton(back);
    box.setEscapeButton(back);
    box.exec();
    return box.clickedButton() == stop;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!stopRunToQuit()) {
        event->ignore();
        return;
    }
    // Every workbook with changes is settled before anything ends; a cancel
    // keeps the window and the add-ins as they were.
    const auto books = m_app->workbooks();
    for (const auto& book : books)
        if (!settleChanges(book)) {
            event->ignore();
            return;
        }
    // The add-ins hear of the end while everything they may touch still
    // stands, even when the person quits in the middle of an add-in's work.
    if (m_addIns)
        m_addIns->shutDown();
    QMainWindow::closeEvent(event);
}

// ---- commands and looking ---------------------------------------------------

bool MainWindow::command(const std::function<void()>& action) {
    // A message stays until the next thing the person does.
    showMessage(tr("Ready"));
    ++m_commandDepth;
    bool ok = true;
    try {
        action();
    } catch (...) {
        showMessage(toQString(host::describeException(std::current_exception())));
        ok = false;
    }
    --m_commandDepth;
    scheduleRefresh();
    return ok;
}

void MainWindow::showMessage(const QString& message) {
    m_status->setText(message);
}

QString MainWindow::statusMessage() const {
    return m_status->text();
}

void MainWindow::changed(unsigned what) {
    m_pending |= what;
    scheduleRefresh();
}

void MainWindow::scheduleRefresh() {
    if (m_refreshPosted)
        return;
    m_refreshPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshPosted = false;
            refreshAtTurn();
        },
        Qt::QueuedConnection);
}

void MainWindow::refreshNow() {
    // The model says when screen updating is back on.
    if (!m_app->ScreenUpdating())
        return;
    if (m_pending)
        render();
    if (gridStale())
        renderGrid();
}

void MainWindow::refreshAtTurn() {
    if (!m_app->ScreenUpdating())
        return;
    if (m_pending)
        render();
    if (!gridStale())
        return;
    const auto since = toolkit::steadyNow() - m_lastGridDraw;
    if (since >= kDisplayFrame)
        renderGrid();
    else if (!m_gridTimer->isActive())
        m_gridTimer->start(std::chrono::ceil<std::chrono::milliseconds>(kDisplayFrame - since));
}

void MainWindow::render() {
    ++m_refreshes;
    const unsigned pending = std::exchange(m_pending, 0);
    m_gridPending |= pending;
    const auto book = m_app->activeWorkbook();
    const com::ComPtr<sheet::Worksheet> ws = book ? book->activeSlot().worksheet : nullptr;
    // The boxes first: a page that goes may hand the focus to the name box,
    // which then would keep the text it had.
    QString name;
    if (ws)
        name = ws->selectedShape() ? toQString(ws->selectedShape()->Name())
                                   : cellName(ws->activeCell());
    const QString content = formulaBarText();
    // A line edit lays its text out afresh on every setText, same text or
    // not, and this runs after every cell of an add-in's run.
    if (!m_nameBox->hasFocus() && m_nameBox->text() != name)
        m_nameBox->setText(name);
    if (!m_formulaBar->hasFocus() && m_formulaBar->text() != content)
        m_formulaBar->setText(content);
    m_nameBox->setEnabled(bool(ws));
    m_formulaBar->setEnabled(bool(ws) && !ws->selectedShape());
    if (book) {
        const auto& slot = book->activeSlot();
        if (slot.chart) {
            m_chart->setName(toQString(slot.chart->name()));
            m_pages->setCurrentWidget(m_chart);
        } else {
            m_pages->setCurrentWidget(m_grid);
        }
    } else {
        m_pages->setCurrentWidget(m_noBook);
    }
    if (std::exchange(m_pageTakesFocus, false))
        m_pages->currentWidget()->setFocus(Qt::MouseFocusReason);
    // Another sheet is no burst of changes: it is shown at once.
    if (m_model->sheet() != ws)
        renderGrid();

    if (m_commandDepth == 0) {
        if (pending & kWorkbooks) {
            syncTabs();
            fillWindowMenu();
        }
        if (pending & kCommandBars)
            rebuildBarMenus();
    } else {
        // Left for the redraw after the command.
        m_pending |= pending & (kWorkbooks | kCommandBars);
    }
    updateCommandStates();

    m_tabs->setVisible(bool(book));
    const sheet::Workbook::SheetSlot* slot = book ? &book->activeSlot() : nullptr;
    const bool isProtected =
        slot && (slot->worksheet ? slot->worksheet->isProtected() : slot->chart->ProtectContents());
    m_protectedLabel->setText(isProtected ? tr("Sheet protected") : QString());
    m_calculationLabel->setText(
        m_app->Calculation() == host::xlCalculationManual ? tr("Calculation: manual") : QString());
    setWindowTitle(book ? toQString(book->name()) + QStringLiteral(" - Quillet Sheet")
                        : QStringLiteral("Quillet Sheet"));
}

QString MainWindow::formulaBarText() const {
    // What is being typed shows as it is typed.
    if (m_grid->editing())
        return m_grid->editor()->text();
    const auto book = m_app->activeWorkbook();
    const com::ComPtr<sheet::Worksheet> ws = book ? book->activeSlot().worksheet : nullptr;
    if (!ws || ws->selectedShape())
        return {};
    const auto* c = ws->cellAt(ws->activeCell());
    return c ? toQString(sheet::formulaText(*c)) : QString();
}

void MainWindow::renderGrid() {
    ++m_gridRefreshes;
    m_gridTimer->stop();
    m_lastGridDraw = toolkit::steadyNow();
    const unsigned pending = std::exchange(m_gridPending, 0);
    const auto book = m_app->activeWorkbook();
    const com::ComPtr<sheet::Worksheet> ws = book ? book->activeSlot().worksheet : nullptr;
    const auto [firstChanged, lastChanged] = std::exchange(m_changedRows, kNoRows);
    const bool sameSheet = m_model->sheet() == ws;
    // Only cells changed: their rows are repainted, where they are in view.
    if (sameSheet && !(pending & ~kCells))
        m_model->refreshRows(firstChanged, lastChanged);
    else if (sameSheet)
        m_model->refresh();
    else
        m_grid->switchSheet(ws);
    m_grid->showSheetState();
    // A selection made elsewhere (the name box, an add-in) comes into view.
    if (sameSheet && (pending & kSelection))
        m_grid->revealActiveCell();
}

void MainWindow::syncTabs() {
    m_syncingTabs = true;
    const auto book = m_app->activeWorkbook();
    const int wanted = book ? int(book->sheets().size()) : 0;
    while (m_tabs->count() > wanted)
        m_tabs->removeTab(m_tabs->count() - 1);
    for (int i = 0; i < wanted; ++i) {
        const auto& slot = book->sheets()[std::size_t(i)];
        QString text = toQString(slot.name());
        text.replace(u'&', QStringLiteral("&&"));
        if (i >= m_tabs->count())
            m_tabs->addTab(text);
        else if (m_tabs->tabText(i) != text)
            m_tabs->setTabText(i, text);
    }
    if (book)
        m_tabs->setCurrentIndex(int(&book->activeSlot() - book->sheets().data()));
    m_syncingTabs = false;
}

} // namespace quillet::sheet
