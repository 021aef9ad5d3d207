#include "hosting/batch.h"

#include "hosting/arguments.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cells/a1.h"
#include "host/application.h"
#include "host/error.h"
#include "host/extensibility.h"
#include "host/range.h"
#include "host/sheet.h"
#include "hosting/addin_manager.h"
#include "hosting/process.h"
#include "platform/registry/registry.h"
#include "platform/text/qstring.h"

namespace quillet::hosting {

namespace {

constexpr char16_t kProgId[] = u"Quillsheet.Connect";

// The program whose batch mode runs, for its messages.
const BatchProgram* program = nullptr;

void say(const QString& message) {
    std::fprintf(stderr, "%s: %s\n", program->name, forTerminal(message).c_str());
    std::fflush(stderr);
}

// How far a long open or save has come, on one line of the terminal that
// keeps being rewritten; nothing for one that ends within a second.
class FileMeter {
public:
    FileMeter(bool on, QString what) : m_on(on), m_what(std::move(what)) {}
    ~FileMeter() {
        if (m_percent >= 0) {
            std::fputs("\n", stderr);
            std::fflush(stderr);
        }
    }
    FileMeter(const FileMeter&) = delete;
    FileMeter& operator=(const FileMeter&) = delete;

    FileProgress callback() {
        if (!m_on)
            return {};
        return [this](double done) {
            show(done);
        };
    }

private:
    void show(double done) {
        const int percent = std::clamp(int(done * 100), 0, 100);
        if (percent == m_percent || std::chrono::steady_clock::now() - m_start < kQuiet)
            return;
        m_percent = percent;
        std::fprintf(stderr, "\r%s: %s %d%%", program->name, forTerminal(m_what).c_str(), percent);
        std::fflush(stderr);
    }

    static constexpr std::chrono::seconds kQuiet{1};
    bool m_on;
    QString m_what;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    int m_percent = -1;
};

int usageError(const QString& message) {
    say(message);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program->name);
    return kBatchUsage;
}

QString q(const std::u16string& text) {
    return quillet::text::toQString(text);
}

} // namespace

host::Error noSheetNamed(const std::u16string& sheet) {
    return host::Error(host::kFailed, u"there is no sheet named '" + sheet + u"'");
}

const char kBatchOptionsHelp[] =
    "  --convert MODE        upper, proper, lower or sentence\n"
    "  --range RANGE         cells to convert, as B2:B40, Sheet2!A1:C9, 'My Sheet'!B2\n"
    "                        or A1:A3,C1; each --range is one run, in order\n"
    "                        (default: the used range of the active sheet)\n"
    "  --text START:LENGTH   convert only that stretch of the active cell's text\n"
    "                        (of the last range), counted in UTF-16 units from 0\n"
    "                        over the cell's content as typed\n"
    "  --keep-partial        save the cells converted so far when a run fails\n"
    "  -o, --output OUTPUT   save there instead of over INPUT\n"
    "  -h, --help            show this help and exit\n";

std::string batchUsage(const BatchProgram& program) {
    return std::string(program.synopsis) + "\n" + kBatchOptionsHelp + program.ownOptions + "\n" +
           program.epilogue;
}

void addBatchOptions(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("convert"), {}, QStringLiteral("MODE")});
    parser.addOption({QStringLiteral("range"), {}, QStringLiteral("RANGE")});
    parser.addOption({QStringLiteral("text"), {}, QStringLiteral("START:LENGTH")});
    parser.addOption({QStringLiteral("keep-partial"), {}});
    parser.addOption(
        {{QStringLiteral("o"), QStringLiteral("output")}, {}, QStringLiteral("OUTPUT")});
}

namespace {

constexpr BatchMode kModes[] = {
    {"upper", "Option1"}, {"proper", "Option2"}, {"lower", "Option3"}, {"sentence", "Option4"}};

using TextStretch = BatchOptions::TextStretch;

// A file name for a message.
QString shown(const std::filesystem::path& path) {
    return QString::fromLocal8Bit(path.c_str());
}

// What the exception being handled says about itself.
QString describeCaught() {
    return text::toQString(host::describeException(std::current_exception()));
}

// One --range: the sheet it names (empty for the active one) and its areas
// without sheet prefixes, as the host's selection takes them.
struct Selection {
    QString spelled;
    std::u16string sheet;
    std::u16string areas;
};

std::optional<int> parseCount(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<TextStretch> parseStretch(const QString& text) {
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    const auto start = parseCount(text.left(colon));
    const auto length = parseCount(text.mid(colon + 1));
    if (!start || !length)
        return std::nullopt;
    return TextStretch{*start, *length};
}

} // namespace

QString readBatchOptions(const QCommandLineParser& parser, BatchOptions& options) {
    const QStringList modes = parser.values(QStringLiteral("convert"));
    if (modes.size() > 1)
        return QStringLiteral("--convert given twice");
    if (modes.isEmpty())
        return QStringLiteral("--convert MODE is required");
    for (const BatchMode& m : kModes)
        if (modes.front() == QLatin1String(m.name))
            options.mode = &m;
    if (!options.mode)
        return QStringLiteral("unknown mode '%1' (upper, proper, lower or sentence)")
            .arg(modes.front());
    for (const QString& range : parser.values(QStringLiteral("range"))) {
        if (range.trimmed().isEmpty())
            return QStringLiteral("--range needs a reference such as B2:B40");
        options.ranges.push_back(range);
    }
    const QStringList texts = parser.values(QStringLiteral("text"));
    if (texts.size() > 1)
        return QStringLiteral("--text given twice");
    if (!texts.isEmpty()) {
        options.text = parseStretch(texts.front());
        if (!options.text)
            return QStringLiteral("--text needs START:LENGTH in whole numbers, not '%1'")
                .arg(texts.front());
        if (options.text->length < 1)
            return QStringLiteral("--text: LENGTH must be at least 1");
    }
    options.keepPartial = parser.isSet(QStringLiteral("keep-partial"));
    const QStringList outputs = parser.values(QStringLiteral("output"));
    if (outputs.size() > 1)
        return QStringLiteral("-o given twice");
    if (!outputs.isEmpty()) {
        if (outputs.front().isEmpty())
            return QStringLiteral("-o needs a file name");
        options.output = argumentBytes(outputs.front());
    }
    const QStringList inputs = parser.positionalArguments();
    if (inputs.isEmpty())
        return QStringLiteral("no input file given");
    if (inputs.size() > 1)
        return QStringLiteral("unexpected argument '%1' (one input file only)").arg(inputs[1]);
    options.input = argumentBytes(inputs.front());
    if (options.output.empty())
        options.output = options.input;
    return {};
}

QWidget* findDialog() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == u"Form1")
            return top;
        if (auto* inner = top->findChild<QWidget*>(QStringLiteral("Form1")))
            return inner;
    }
    return nullptr;
}

QWidget* findDialogControl(const char* name) {
    QWidget* form = findDialog();
    return form ? form->findChild<QWidget*>(QLatin1String(name)) : nullptr;
}

namespace {

// "Sheet2!A1:B3,Sheet2!C1", "'My Sheet'!B2", "A1:A3, C1": the host's own
// reference grammar, with spaces allowed around the commas as people type
// lists. The sheet is named on the first area or on none.
std::optional<Selection> parseSelection(const QString& spelled, QString& error) {
    formula::ReferenceFault fault{};
    const auto reference = formula::parseReference(text::fromQString(spelled), fault,
                                                   formula::ListSpacing::AroundCommas);
    if (!reference) {
        switch (fault) {
        case formula::ReferenceFault::UnterminatedQuote:
            error = QStringLiteral("unterminated quote in range '%1'").arg(spelled);
            break;
        case formula::ReferenceFault::NoBangAfterQuote:
            error =
                QStringLiteral("a quoted sheet name must be followed by '!' in '%1'").arg(spelled);
            break;
        case formula::ReferenceFault::MalformedPrefix:
            error = QStringLiteral("malformed range '%1' (a sheet name that is not one plain "
                                   "word is quoted: 'My Sheet'!B2)")
                        .arg(spelled);
            break;
        case formula::ReferenceFault::MalformedArea:
            error = QStringLiteral("malformed range '%1'").arg(spelled);
            break;
        case formula::ReferenceFault::MoreThanOneSheet:
            error = QStringLiteral("range '%1' spans more than one sheet (a sheet named on a "
                                   "later area is named on the first one too)")
                        .arg(spelled);
            break;
        }
        return std::nullopt;
    }
    if (reference->book) {
        error = QStringLiteral("range '%1' names a workbook; a range names cells of INPUT")
                    .arg(spelled);
        return std::nullopt;
    }
    Selection selection;
    selection.spelled = spelled;
    selection.sheet = reference->sheet.value_or(u"");
    for (const formula::AreaRef& area : reference->areas) {
        if (!selection.areas.empty())
            selection.areas += u',';
        selection.areas += formula::formatArea(area);
    }
    return selection;
}

std::u16string withoutDollars(std::u16string text) {
    std::erase(text, u'$');
    return text;
}

// A press and a release at the widget's middle, as a person's click comes:
// first the focus goes where a click puts it (the widget, or the nearest
// parent that takes focus on a click), which Qt does itself only for
// clicks from the window system.
void click(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
            w->setFocus(Qt::MouseFocusReason);
            break;
        }
    const QPointF at = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// Waits, running events, until the window is the active one; false when it
// is not within the time.
bool waitUntilActive(QWidget* window) {
    QDeadlineTimer deadline(std::chrono::seconds(5));
    while (!window->isActiveWindow() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return window->isActiveWindow();
}

// Answers the message boxes the add-in shows, as a person reading them
// would: the text is kept, then OK pressed. The boxes are modal, so the
// answer is given from their own event loop, once the box is up.
class BoxAnswerer final : public QObject {
public:
    BoxAnswerer() { qApp->installEventFilter(this); }
    ~BoxAnswerer() override { qApp->removeEventFilter(this); }
    // The texts read since the last call.
    std::vector<QString> take() { return std::exchange(m_texts, {}); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                QPointer<QMessageBox> shown(box);
                QTimer::singleShot(0, this, [this, shown] { answer(shown); });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void answer(const QPointer<QMessageBox>& box) {
        if (!box || !box->isVisible())
            return;
        m_texts.push_back(box->text());
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        if (!ok && !box->buttons().isEmpty())
            ok = box->buttons().front();
        if (ok)
            click(ok);
        // A box whose button did not close it would wait for ever.
        if (box && box->isVisible())
            box->done(QMessageBox::Ok);
    }

    std::vector<QString> m_texts;
};

// Nobody sees the offscreen screen, so nothing is painted on it, in any
// window: the dialog's progress display would otherwise cost more than the
// conversion.
class NoPainting final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Paint:
        case QEvent::UpdateRequest:
        case QEvent::UpdateLater:
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

// The offscreen platform says what it cannot do with windows nobody sees;
// that is not news to a person reading a batch job's messages.
QtMessageHandler previousHandler = nullptr;

void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if ((type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg) &&
        (message.startsWith(u"This plugin does not support") ||
         message.startsWith(u"QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", forTerminal(message).c_str());
}

// Runs posted events (deferred deletes among them) so what the add-in left
// for later has happened.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

QString registerHint() {
    QString module = QStringLiteral("/path/to/libquillet.so");
    const QString beside =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/libquillet.so");
    if (QFileInfo::exists(beside))
        module = QFileInfo(beside).canonicalFilePath();
    return QStringLiteral("register it for this user with: quillet-regsvr %1").arg(module);
}

class BatchRun {
public:
    explicit BatchRun(BatchOptions options)
        : m_options(std::move(options)), m_progress(::isatty(STDERR_FILENO) == 1) {}

    int run() {
        const registry::FailureListener previous =
            registry::setFailureListener([this](const registry::RegistryError& e) {
                const QString why = e.explanation();
                if (!m_registryFailures.contains(why))
                    m_registryFailures.push_back(why);
            });
        const int status = runListened();
        flushReports();
        registry::setFailureListener(previous);
        return status;
    }

private:
    int runListened() {
        try {
            m_host = program->makeHost([](const std::u16string& m) { say(q(m)); });
        } catch (const std::exception& e) {
            say(fromTerminal(e.what()));
            return kBatchUsage;
        }
        const int status = work();
        m_manager.reset();
        settle();
        m_app = nullptr;
        m_host->close();
        return status;
    }

    int work() {
        try {
            m_host->checkOutput(m_options.output, m_options.input);
        } catch (const std::exception&) {
            return usageError(QStringLiteral("cannot save '%1': %2")
                                  .arg(shown(m_options.output), describeCaught()));
        }
        try {
            FileMeter meter(m_progress, QStringLiteral("reading %1").arg(shown(m_options.input)));
            m_host->open(m_options.input, meter.callback());
        } catch (const std::exception&) {
            say(describeCaught());
            return kBatchUsage;
        }
        m_app = m_host->application();

        std::vector<Selection> selections;
        for (const QString& spelled : m_options.ranges) {
            QString error;
            auto selection = parseSelection(spelled, error);
            if (!selection)
                return usageError(error);
            selections.push_back(std::move(*selection));
        }
        if (selections.empty()) {
            Selection used;
            try {
                if (const auto sheet = m_app->ActiveSheet().as<host::Worksheet>())
                    used.areas = withoutDollars(sheet->UsedRange()->Address(false));
            } catch (const host::Error&) {
                // No worksheet is active: the add-in says so when OK is pressed.
            }
            used.spelled = q(used.areas);
            selections.push_back(std::move(used));
        }
        // Every range is tried before anything runs, so a bad one converts
        // nothing.
        for (const Selection& s : selections) {
            if (s.areas.empty())
                continue;
            try {
                m_host->select(s.sheet, s.areas);
            } catch (const host::Error& e) {
                return usageError(
                    QStringLiteral("bad range '%1': %2").arg(s.spelled, q(e.description())));
            }
        }
        if (m_options.text) {
            const QString problem = stretchProblem();
            if (!problem.isEmpty())
                return usageError(problem);
        }

        if (!connectAddIn())
            return kBatchUsage;

        int status = kBatchDone;
        for (std::size_t i = 0; i < selections.size() && status == kBatchDone; ++i)
            status = convert(selections[i], i + 1 == selections.size());
        closeDialog();

        if (status == kBatchStopped) {
            const QString why = m_host->whyStopped();
            if (!why.isEmpty()) {
                say(why);
                return status;
            }
        }
        if (status == kBatchStopped && !m_options.keepPartial) {
            say(QStringLiteral("the run stopped before the end; nothing was saved "
                               "(--keep-partial saves the cells converted so far)"));
            return status;
        }
        if (status != kBatchDone && status != kBatchStopped)
            return status;
        try {
            FileMeter meter(m_progress, QStringLiteral("writing %1").arg(shown(m_options.output)));
            m_host->save(m_options.output, meter.callback());
        } catch (const std::exception&) {
            say(describeCaught());
            return kBatchSaveFailed;
        }
        if (m_progress)
            say(QStringLiteral("saved %1").arg(shown(m_options.output)));
        return status;
    }

    // Empty when --text fits the active cell's text, else what is wrong.
    QString stretchProblem() {
        std::u16string text;
        try {
            text = m_app->ActiveCell()->Formula();
        } catch (const host::Error&) {
            return QStringLiteral("--text: there is no active cell");
        }
        const auto end = static_cast<long long>(m_options.text->start) + m_options.text->length;
        if (end > static_cast<long long>(text.size()))
            return QStringLiteral("--text %1:%2 lies outside the active cell's text, which is "
                                  "%3 characters long")
                .arg(m_options.text->start)
                .arg(m_options.text->length)
                .arg(text.size());
        return {};
    }

    bool connectAddIn() {
        m_manager = std::make_unique<hosting::AddInManager>(
            m_app.get(), [this](const std::u16string& m) { m_reports.push_back(q(m)); });
        bool registered = false;
        for (const auto& info : m_manager->addIns())
            if (quillet::text::toQString(info.progId).compare(q(kProgId), Qt::CaseInsensitive) == 0)
                registered = true;
        if (!registered) {
            flushReports();
            say(QStringLiteral("the Quillet add-in (%1) is not registered for this user; %2")
                    .arg(q(kProgId), registerHint()));
            return false;
        }
        const bool connected = m_manager->connect(kProgId, host::ext_cm_External);
        settle();
        const std::vector<QString> boxes = m_boxes.take();
        flushReports();
        for (const QString& text : boxes)
            say(text);
        if (!connected || !boxes.empty()) {
            say(QStringLiteral("the Quillet add-in could not be loaded; %1").arg(registerHint()));
            return false;
        }
        QWidget* form = findDialog();
        if (!form) {
            say(QStringLiteral("the Quillet add-in connected but showed no dialog"));
            return false;
        }
        // Focus moves between the dialog's controls only in an active window.
        form->window()->activateWindow();
        if (!waitUntilActive(form->window()))
            say(QStringLiteral("the dialog's window could not be activated"));
        return true;
    }

    int convert(const Selection& s, bool last) {
        if (!s.areas.empty()) {
            try {
                m_host->select(s.sheet, s.areas);
            } catch (const host::Error& e) {
                return usageError(
                    QStringLiteral("bad range '%1': %2").arg(s.spelled, q(e.description())));
            }
        }
        settle();
        if (m_progress)
            say(QStringLiteral("%1: %2…").arg(s.spelled.isEmpty() ? QStringLiteral("selection")
                                                                  : s.spelled,
                                              QLatin1String(m_options.mode->name)));
        QWidget* option = findDialogControl(m_options.mode->option);
        if (!option)
            return stopped();
        click(option);
        if (last && m_options.text) {
            // Earlier ranges may have changed the cell's text.
            const QString problem = stretchProblem();
            if (!problem.isEmpty())
                return usageError(problem);
            auto* box = qobject_cast<QPlainTextEdit*>(findDialogControl("Text1"));
            if (!box)
                return stopped();
            // A person selects only in what the box shows, the start of a
            // very long text.
            const int shown = box->document()->characterCount() - 1;
            if (static_cast<long long>(m_options.text->start) + m_options.text->length > shown)
                return usageError(
                    QStringLiteral("--text %1:%2 lies beyond the first %3 characters of the "
                                   "active cell's text, which are all the dialog shows of a text "
                                   "this long")
                        .arg(m_options.text->start)
                        .arg(m_options.text->length)
                        .arg(shown));
            click(box);
            QTextCursor cursor = box->textCursor();
            cursor.setPosition(m_options.text->start);
            cursor.setPosition(m_options.text->start + m_options.text->length,
                               QTextCursor::KeepAnchor);
            box->setTextCursor(cursor);
        }
        QWidget* ok = findDialogControl("OKButton");
        if (!ok)
            return stopped();
        click(ok);
        settle();
        const std::vector<QString> boxes = m_boxes.take();
        flushReports();
        if (!boxes.empty()) {
            for (const QString& text : boxes)
                say(text);
            say(QStringLiteral("the Quillet add-in refused; nothing was saved"));
            return kBatchRefused;
        }
        // Its failure path closes the dialog without a word.
        if (!findDialog())
            return stopped();
        return kBatchDone;
    }

    int stopped() {
        say(QStringLiteral("the conversion stopped: the Quillet dialog closed during the run"));
        return kBatchStopped;
    }

    // Close, then the host lets the add-in go as it does when it ends.
    void closeDialog() {
        if (QWidget* close = findDialogControl("CancelButton")) {
            click(close);
            settle();
        }
        m_manager->shutDown();
        settle();
        for (const QString& text : m_boxes.take())
            say(text);
        flushReports();
    }

    // What the registry met is said too, unless a report already says it:
    // the add-in may go on past such a failure without a word.
    void flushReports() {
        const std::vector<QString> reports = std::exchange(m_reports, {});
        for (const QString& failure : std::exchange(m_registryFailures, {})) {
            const bool told = std::any_of(reports.begin(), reports.end(),
                                          [&](const QString& m) { return m.contains(failure); });
            if (!told)
                say(failure);
        }
        for (const QString& m : reports)
            say(m);
    }

    BatchOptions m_options;
    bool m_progress;
    std::unique_ptr<BatchHost> m_host;
    com::ComPtr<host::Application> m_app;
    std::unique_ptr<hosting::AddInManager> m_manager;
    std::vector<QString> m_reports;
    QList<QString> m_registryFailures;
    BoxAnswerer m_boxes;
};

} // namespace

bool isBatchCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "--convert") == 0 || std::strncmp(argv[i], "--convert=", 10) == 0)
            return true;
    }
    return false;
}

int runBatch(int argc, char** argv, const BatchProgram& batchProgram) {
    program = &batchProgram;
    const QStringList args = programArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (asksForHelp(args)) {
        std::fputs(batchUsage(batchProgram).c_str(), stdout);
        return kBatchDone;
    }
    QCommandLineParser parser;
    addBatchOptions(parser);
    if (const QString error = parseArguments(parser, args); !error.isEmpty())
        return usageError(error);
    BatchOptions options;
    if (const QString problem = readBatchOptions(parser, options); !problem.isEmpty())
        return usageError(problem);
    return runBatch(argc, argv, batchProgram, std::move(options));
}

int runBatch(int argc, char** argv, const BatchProgram& batchProgram, BatchOptions options) {
    program = &batchProgram;
    previousHandler = qInstallMessageHandler(quietHandler);
    // No window is ever shown, and none must need a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The run reads the time of day at every cell; without TZ the C library
    // looks at the zone file each time. The same file, read once.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(batchProgram.name));
    NoPainting noPainting;
    qapp.installEventFilter(&noPainting);
    return BatchRun(std::move(options)).run();
}

} // namespace quillet::hosting
