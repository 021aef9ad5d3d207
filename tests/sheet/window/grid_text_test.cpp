#include "window_fixture.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QTableView>

namespace quillet::sheet::test {
namespace {

// A paint device that keeps only the texts drawn on it, each whole, as the
// painter was given it: what a person would read, before any clipping.
class TextRecorder final : public QPaintEngine {
public:
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRect*, int) override {}
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
    }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    Type type() const override { return User; }

    QStringList texts;
};

class RecordingDevice final : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size) : m_size(size) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const QStringList& texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 96; // the resolutions
        }
    }

private:
    QSize m_size;
    mutable TextRecorder m_engine;
};

QStringList textsDrawn(QWidget* widget) {
    RecordingDevice device(widget->size());
    widget->render(&device);
    return device.texts();
}

class GridTextTest : public WindowTest {};

// A text wider than its cell is cut at the cell's edge where the next cell
// holds something, and runs on where it is empty: either way it is drawn
// whole, never shortened with an ellipsis.
TEST_F(GridTextTest, ALongTextIsCutOrRunsOnButNeverEllipsized) {
    openBook();
    const QString cut = QStringLiteral("O'BRIEN AND MCDONALD'S COMPANY OF TRADERS");
    const QString runsOn = QStringLiteral("A TEXT THAT RUNS ON OVER ITS EMPTY NEIGHBOURS");
    window->user().typeInto(u"A1", cut.toStdU16String());
    window->user().typeInto(u"B1", u"next");
    window->user().typeInto(u"A3", runsOn.toStdU16String());
    window->user().typeInto(u"A5", u"FIRST LINE OF TWO\nSECOND LINE");
    window->user().typeInto(u"B5", u"beside");
    show();
    window->grid()->setColumnWidth(0, 60);
    window->refreshNow();
    QApplication::processEvents();
    const QStringList texts = textsDrawn(window->grid()->viewport());
    for (const QString& t : texts) {
        EXPECT_FALSE(t.contains(QChar(0x2026))) << t.toStdString();
        EXPECT_FALSE(t.contains(QStringLiteral("..."))) << t.toStdString();
    }
    EXPECT_TRUE(texts.contains(cut)) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(runsOn)) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("next")));
    // Its line break is a space: the second line is not cut away unseen.
    EXPECT_TRUE(texts.contains(QStringLiteral("FIRST LINE OF TWO SECOND LINE")))
        << texts.join(u'|').toStdString();
}

// A number cut at its edge would read as another number: one too wide for
// its cell shows as #### until the column is wide enough.
TEST_F(GridTextTest, ANumberTooWideForItsCellShowsHashes) {
    openBook();
    window->user().typeInto(u"A1", u"1234567890123");
    show();
    window->grid()->setColumnWidth(0, 40);
    window->refreshNow();
    QStringList texts = textsDrawn(window->grid()->viewport());
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_FALSE(texts.contains(QStringLiteral("1234567890123")));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) {
        return !t.isEmpty() && t.count(u'#') == t.size();
    })) << texts.join(u'|').toStdString();
    window->grid()->setColumnWidth(0, 200);
    window->refreshNow();
    texts = textsDrawn(window->grid()->viewport());
    EXPECT_TRUE(texts.contains(QStringLiteral("1234567890123"))) << texts.join(u'|').toStdString();
}

} // namespace
} // namespace quillet::sheet::test
