// Refilling the palette's top list with 1,000 records and repainting it at
// once, beside its floor: a bare widget of the same size and font painting
// the same visible lines (a framed swatch and a name each) the same way.
//
// The palette is the real one: the plug-in connected to the host in this
// process, the host's desktop headless on Qt's offscreen platform, the
// palette opened from its menu command with no document open, and the
// separation list filled through the spot table. Each iteration rebuilds
// the top list's lines from the table (PaletteRefillLists(true)) and then
// paints them, in one of two ways:
//   - repaint: QWidget::repaint() on the list's viewport, which runs the
//     list's paint code at once into the palette window's backing store and
//     flushes it to the (offscreen) screen, as PaletteRedrawSeparations does;
//   - render: QWidget::render() of the whole list (frame, scroll bar and
//     viewport) into a QImage of its size.
// The argument is the first line in view: the top of the list, or its end,
// where each drawn line finds its record farthest down the linked list.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/av/host_av.h"
#include "host/gui/qt_desktop.h"
#include "palette/palette.h"
#include "palette/palette_look.h"
#include "palette/separation_list_box.h"
#include "palette/spot_palette_dlg.h"
#include "table/spot_table.h"
#include "tests/support/connect_plugin.h"

namespace {

constexpr int kRecords = 1000;
constexpr int kLine = CSpotListBox::kLineHeight;

// Distinct names and spread inks: every tenth colour carries black, some
// are pale tints, some solid overprints of two inks.
void fillSeparations() {
    spotTableClear();
    for (int i = 0; i < kRecords; ++i) {
        SpotColor_t rec{};
        char name[kSpotNameSize];
        std::snprintf(name, sizeof name, "Spot Colour %04d", i);
        spotSetName(&rec, name);
        rec.cmykEquiv[0] = ((i * 37) % 101) * kSpotFullInk / 100;
        rec.cmykEquiv[1] = ((i * 53) % 101) * kSpotFullInk / 100;
        rec.cmykEquiv[2] = ((i * 71) % 101) * kSpotFullInk / 100;
        rec.cmykEquiv[3] = i % 10 == 0 ? ((i * 13) % 101) * kSpotFullInk / 100 : 0;
        spotComputeOpacity(&rec);
        rec.number = -1;
        rec.page = i % 50;
        spotAdd(kSpotIndexEnd, &rec, nullptr);
    }
    PaletteRefillLists(false);
    PaletteUpdateSepCount();
}

// The first line in view: 0 or the last page of lines.
int scrollTo(QScrollBar* bar, int64_t where) {
    bar->setValue(where == 0 ? 0 : bar->maximum());
    return bar->value();
}

CSeparationListBox* topList(benchmark::State& state) {
    if (!gPalette || !gPalette->TopList()->isVisible()) {
        state.SkipWithError("the palette is not on screen");
        return nullptr;
    }
    if (sepList.count != kRecords || gPalette->TopList()->GetCount() != kRecords) {
        state.SkipWithError("the separation list does not hold the records");
        return nullptr;
    }
    return gPalette->TopList();
}

// Counts the paint events a widget receives, so that the report shows that
// every iteration ran the paint code.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    ~PaintCounter() override { m_widget->removeEventFilter(this); }
    long count() const { return m_count; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++m_count;
        return false;
    }

private:
    QWidget* m_widget;
    long m_count = 0;
};

void reportPaints(benchmark::State& state, const PaintCounter& paints) {
    state.counters["paints_per_iteration"] =
        state.iterations() ? double(paints.count()) / double(state.iterations()) : 0.0;
}

void reportLines(benchmark::State& state, QWidget* viewport, int first) {
    state.counters["lines_in_view"] = viewport->height() / kLine + 1;
    state.counters["first_line"] = first;
    state.counters["width"] = viewport->width();
    state.counters["height"] = viewport->height();
}

void BM_PaletteRefillRepaint(benchmark::State& state) {
    CSeparationListBox* list = topList(state);
    if (!list) return;
    const int first = scrollTo(list->verticalScrollBar(), state.range(0));
    QApplication::processEvents();
    PaintCounter paints(list->viewport());
    for (auto _ : state) {
        PaletteRefillLists(true);
        list->viewport()->repaint();
    }
    reportPaints(state, paints);
    reportLines(state, list->viewport(), first);
}

void BM_PaletteRefillRender(benchmark::State& state) {
    CSeparationListBox* list = topList(state);
    if (!list) return;
    const int first = scrollTo(list->verticalScrollBar(), state.range(0));
    QApplication::processEvents();
    QImage image(list->size(), QImage::Format_ARGB32_Premultiplied);
    PaintCounter paints(list->viewport());
    for (auto _ : state) {
        PaletteRefillLists(true);
        list->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    reportPaints(state, paints);
    reportLines(state, list->viewport(), first);
}

// The floor: a widget of the list's viewport size, as a tool window of its
// own, that paints the lines in view from an array (a colour and a name
// per line), in the palette's font, with the list's geometry.
class FloorList : public QWidget {
public:
    FloorList() : QWidget(nullptr, Qt::Tool) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        for (int i = 0; i < kRecords; ++i) {
            m_colour.emplace_back((i * 37) % 256, (i * 53) % 256, (i * 71) % 256);
            m_name.push_back(QStringLiteral("Spot Colour %1").arg(i, 4, 10, QLatin1Char('0')));
        }
    }
    void setFirst(int first) { m_first = first; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setFont(m_font);
        painter.setPen(Qt::black);
        const int last = std::min(kRecords, m_first + height() / kLine + 1);
        for (int i = m_first; i < last; ++i) {
            const QRect line(1, (i - m_first) * kLine + 1, width() - 2, kLine - 2);
            const QRect swatch(line.left() + 1, line.top(), 16, line.height());
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(swatch.adjusted(0, 0, -1, -1));
            painter.fillRect(swatch.adjusted(0, 0, -1, -1), m_colour[i]);
            painter.drawText(line.adjusted(22, 0, 0, 0),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_name[i]);
        }
    }

private:
    QFont m_font = PaletteFont();
    std::vector<QColor> m_colour;
    std::vector<QString> m_name;
    int m_first = 0;
};

std::unique_ptr<FloorList> gFloor;

FloorList* floorList(benchmark::State& state) {
    CSeparationListBox* list = topList(state);
    if (!list) return nullptr;
    if (!gFloor) gFloor = std::make_unique<FloorList>();
    gFloor->resize(list->viewport()->size());
    gFloor->show();
    QApplication::processEvents();
    const int visible = list->viewport()->height() / kLine;
    gFloor->setFirst(state.range(0) == 0 ? 0 : kRecords - visible);
    return gFloor.get();
}

void BM_PaletteRepaintFloor(benchmark::State& state) {
    FloorList* floor = floorList(state);
    if (!floor) return;
    PaintCounter paints(floor);
    for (auto _ : state) floor->repaint();
    reportPaints(state, paints);
    reportLines(state, floor, state.range(0) == 0 ? 0 : kRecords - floor->height() / kLine);
}

void BM_PaletteRenderFloor(benchmark::State& state) {
    FloorList* floor = floorList(state);
    if (!floor) return;
    QImage image(floor->size(), QImage::Format_ARGB32_Premultiplied);
    PaintCounter paints(floor);
    for (auto _ : state) {
        floor->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    reportPaints(state, paints);
    reportLines(state, floor, state.range(0) == 0 ? 0 : kRecords - floor->height() / kLine);
}

// Arg: 0 the top of the list in view, 1 its end.
BENCHMARK(BM_PaletteRefillRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteRepaintFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteRefillRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteRenderFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Offscreen, and with preferences of its own: the palette reads them when
    // it opens and must neither see nor change the user's.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir config;
    if (!config.isValid()) return 1;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    auto desktop = std::make_unique<host::gui::QtDesktop>(true);

    std::string why;
    if (!testing_support::connectPlugin(&why)) {
        std::fprintf(stderr, "palette_bench: %s\n", why.c_str());
        return 1;
    }
    PaletteShow();
    if (!gPalette) {
        std::fprintf(stderr, "palette_bench: the palette did not open\n");
        return 1;
    }
    QApplication::processEvents();
    fillSeparations();
    QApplication::processEvents();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    gFloor.reset();
    PaletteDestroy();
    spotTableClear();
    desktop.reset();
    return 0;
}
