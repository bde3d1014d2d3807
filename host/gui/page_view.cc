#include "host/gui/page_view.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "host/core/host_core.h"
#include "host/gui/poppler_source.h"
#include "host/pd/pd_document.h"

namespace host::gui {
namespace {

constexpr int kMargin = 20;  // pixels around the pages
constexpr int kGap = 14;     // pixels between pages
constexpr int kShadow = 3;   // pixels of the shadow below and right of a page
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 16.0;
constexpr double kZoomStep = 1.25;
constexpr int kScrollStep = 40;  // pixels an arrow key or a wheel notch scrolls
constexpr int kKeepOnPage = 40;  // pixels of the last screen still shown after Page Down
// Pages measured before the first paint (more than any screen shows at the
// least zoom), and per turn of the event loop after it.
constexpr int kMeasureFirst = 256;
constexpr int kMeasureChunk = 512;
// Tiles are this many pixels square on screen; on a high-density screen
// they hold more device pixels.
constexpr int kTile = 256;
// Rendered tiles kept beyond those the last paint drew: 256 tiles of
// 256 KiB at a device pixel ratio of one.
constexpr std::size_t kCacheBytes = std::size_t{64} << 20;
const QColor kBackground(0x52, 0x56, 0x5c);
const QColor kShadowColor(0, 0, 0, 70);

// Rounds to the nearest fixed-point step and clamps before the cast, because converting an
// out-of-range double to an integer is undefined.
ASFixed toFixed(double v) {
    const double f = std::round(v * fixedOne);
    return static_cast<ASFixed>(std::clamp(f, double(std::numeric_limits<ASFixed>::min()),
                                           double(std::numeric_limits<ASFixed>::max())));
}

double fromFixed(ASFixed f) { return double(f) / fixedOne; }

// Clamps like toFixed(): a coordinate of 40000 becomes 32767 instead of wrapping to a negative
// number.
ASInt16 toInt16(double v) {
    return static_cast<ASInt16>(std::clamp(std::round(v), -32768.0, 32767.0));
}

// The rectangle stays in user space, where y grows upward, so top() holds the lower edge and
// bottom() the upper one: a box of 0 0 612 792 gives top() 0 and bottom() 792. The coordinate
// conversions below depend on this.
QRectF cropBox(host::pd::Document* pd, int n, QSizeF size) {
    try {
        QPDFPageObjectHelper page(pd->page(n));
        const QPDFObjectHandle::Rectangle r = page.getCropBox().getArrayAsRectangle();
        // An empty box fails this test and takes the same fallback as one that throws.
        if (r.urx > r.llx && r.ury > r.lly)
            return QRectF(r.llx, r.lly, r.urx - r.llx, r.ury - r.lly);
    } catch (const std::exception&) {
        // A damaged box: the page's own size from the origin.
    }
    return QRectF(QPointF(0, 0), size);
}

}  // namespace

PageView::PageView(AVDoc doc, QWidget* parent)
    : QAbstractScrollArea(parent), m_doc(doc), m_view(host::av::pageView(doc)) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // fit width does not flip it
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    m_measureTimer.setInterval(0);
    connect(&m_measureTimer, &QTimer::timeout, this, &PageView::measureMore);
    host::av::attachViewPort(m_view, this);
    layOut();
}

PageView::~PageView() {
    m_renderer.reset();  // stops the render under way; nothing more comes back
    host::av::attachViewPort(m_view, nullptr);
}

double PageView::minZoom() { return kMinZoom; }
double PageView::maxZoom() { return kMaxZoom; }
std::size_t PageView::cacheLimit() { return kCacheBytes; }

void PageView::load() {
    m_loaded = true;
    host::pd::Document* pd = host::av::pdDocument(m_doc);
    m_revision = host::pd::revision(pd);
    m_pages.clear();
    m_measuredUpTo = 0;
    m_measureTimer.stop();
    // The tiles of the last state stay in view until the new ones come.
    for (auto& [key, tile] : m_tiles) tile.stale = true;
    m_pdf.reset();
    if (!m_renderer)
        m_renderer = std::make_unique<TileRenderer>(
            [this](std::shared_ptr<const TileRenderer::Rendered> done) {
                QMetaObject::invokeMethod(
                    this, [this, done] { delivered(*done); }, Qt::QueuedConnection);
            });
    // The renderer opens the file itself while this thread does, as it
    // most often reads it.
    PopplerSource file;
    file.path = host::pd::unchangedFile(pd);
    if (!file.path.empty()) m_renderer->setSource(++m_sourceId, file);
    try {
        m_pdf = loadPoppler(pd, m_pdfSource, &m_source);
    } catch (const std::exception&) {
        m_pdf.reset();  // shown as a document that cannot be shown
    }
    if (!m_pdf || m_pdf->isLocked()) {
        m_pdf.reset();
        m_source = PopplerSource();
        m_tiles.clear();
        m_cacheBytes = 0;
    }
    if (file.path.empty() || m_source.path != file.path || m_source.bytes)
        m_renderer->setSource(++m_sourceId, m_source);
    if (!m_pdf) return;
    const int count = std::max(0, m_pdf->numPages());
    if (count == 0) return;
    m_pages.assign(size_t(count), Page{QSizeF(612, 792), QRectF(0, 0, 612, 792)});
    measure(0);
    for (Page& p : m_pages)
        if (!p.measured) p.size = m_pages[0].size, p.box = QRectF(QPointF(0, 0), p.size);
    m_measuredUpTo = 1;
    while (m_measuredUpTo < count && m_measuredUpTo < kMeasureFirst) measure(m_measuredUpTo++);
    if (m_measuredUpTo < count) m_measureTimer.start();
}

int PageView::measuredPages() const {
    return int(
        std::count_if(m_pages.begin(), m_pages.end(), [](const Page& p) { return p.measured; }));
}

bool PageView::measure(int n) {
    Page& page = m_pages[size_t(n)];
    if (page.measured) return false;
    page.measured = true;
    std::unique_ptr<Poppler::Page> p = m_pdf ? m_pdf->page(n) : nullptr;
    const QSizeF size = p ? p->pageSizeF() : QSizeF(612, 792);
    QRectF box(QPointF(0, 0), size);
    try {
        host::pd::Document* pd = host::av::pdDocument(m_doc);
        if (n < host::pd::pageCount(pd)) box = cropBox(pd, n, size);
    } catch (const HostError&) {
        // The document is going away: its own size will do.
    }
    const bool changed = size != page.size;
    page.size = size;
    page.box = box;
    return changed;
}

void PageView::measureMore() {
    const int count = pageCount();
    bool changed = false;
    for (int done = 0; m_measuredUpTo < count && done < kMeasureChunk; ++m_measuredUpTo)
        if (!m_pages[size_t(m_measuredUpTo)].measured) {
            changed = measure(m_measuredUpTo) || changed;
            ++done;
        }
    if (m_measuredUpTo >= count) m_measureTimer.stop();
    if (changed) layOutKeepingView();
}

void PageView::layOutKeepingView() {
    const int page = pageAtView(0);
    if (page < 0) return layOut();
    const double height = std::max(1.0, pageRect(page).height());
    const double down = (verticalScrollBar()->value() - m_tops[size_t(page)]) / height;
    layOut();
    m_scrollingTo = true;
    verticalScrollBar()->setValue(
        int(std::lround(m_tops[size_t(page)] + down * pageRect(page).height())));
    m_scrollingTo = false;
    reportVisiblePages();
}

bool PageView::measureVisible() {
    if (m_measuringVisible || !m_pdf) return false;
    m_measuringVisible = true;
    bool laidOut = false;
    // Each round measures at least one page, so this ends.
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = std::max(0, m_first); i <= m_last && i < pageCount(); ++i)
            changed = measure(i) || changed;
        if (changed) layOutKeepingView(), laidOut = true;
    }
    m_measuringVisible = false;
    return laidOut;
}

void PageView::ensureLoaded() {
    if (m_loaded) return;
    try {
        load();
    } catch (const HostError&) {
        return;  // the document is going away
    }
    layOut();
}

// Loading at the first show means that a view which was never shown or asked for a page costs no
// rendering.
void PageView::showEvent(QShowEvent* event) {
    ensureLoaded();
    QAbstractScrollArea::showEvent(event);
}

void PageView::hideEvent(QHideEvent* event) {
    if (m_renderer) m_renderer->want({});
    QAbstractScrollArea::hideEvent(event);
}

void PageView::refresh() {
    if (!m_loaded) return;  // the first load shows the document as it is then
    try {
        // An unchanged revision ends the call here, so calling refresh() often is cheap and keeps
        // the tiles.
        if (host::pd::revision(host::av::pdDocument(m_doc)) == m_revision) return;
    } catch (const HostError&) {
        return;  // the document is going away
    }
    // What is kept is the offset in pixels, not the page: if pages were added above, other content
    // shows at the same offset. A shorter document clamps the offset to its new end.
    const int keep = verticalScrollBar()->value();
    load();
    layOut();
    verticalScrollBar()->setValue(keep);
    viewport()->update();
}

// Logical pixels per point. At 96 dpi and zoom 1 this is 96 / 72 = 1.333, so a page 612 points
// wide takes 816 pixels. The device pixel ratio is left out here and enters only in renderTiles().
double PageView::scale() const { return m_zoom * logicalDpiY() / 72.0; }

void PageView::layOut() {
    if (m_fitWidth && !m_pages.empty()) {
        double widest = 0;
        for (const Page& p : m_pages) widest = std::max(widest, p.size.width());
        // Two pixels to spare, so that rounding never calls for a horizontal scroll bar.
        const double pixels = std::max(1, viewport()->width() - 2 * kMargin - 2);
        m_zoom = std::clamp(pixels / (widest * logicalDpiY() / 72.0), kMinZoom, kMaxZoom);
    }
    const double s = scale();
    if (s != m_tileScale) {
        // What the last paint showed stands in, enlarged or reduced, until
        // the tiles at the new zoom come (zooms in quick succession: the
        // last zoom whose tiles came).
        std::map<TileKey, QImage> shown;
        std::size_t bytes = 0;
        for (auto& [key, tile] : m_tiles)
            if (tile.used == m_paint && !tile.stale && !tile.image.isNull()) {
                bytes += std::size_t(tile.image.sizeInBytes());
                shown.emplace(key, std::move(tile.image));
            }
        if (!shown.empty()) {
            m_previous = std::move(shown);
            m_previousBytes = bytes;
            m_previousScale = m_tileScale;
        }
        m_tiles.clear();
        m_cacheBytes = 0;
        m_tileScale = s;
    }
    m_tops.clear();
    double y = kMargin;
    double width = 0;
    for (const Page& p : m_pages) {
        m_tops.push_back(y);
        y += std::ceil(p.size.height() * s) + kGap;
        width = std::max(width, std::ceil(p.size.width() * s));
    }
    m_content = QSize(int(width) + 2 * kMargin, int(y) - kGap + kMargin);

    verticalScrollBar()->setRange(0, std::max(0, m_content.height() - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(kScrollStep);
    horizontalScrollBar()->setRange(0, std::max(0, m_content.width() - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(kScrollStep);
    reportVisiblePages();
    viewport()->update();
}

// In content coordinates, before scrolling is taken off. `page` must be a valid index, as it is
// not checked here. A page narrower than the room is centred: 816 pixels in a viewport of 1000
// start at x = 92.
QRectF PageView::pageRect(int page) const {
    const double s = scale();
    const QSizeF size = m_pages[size_t(page)].size * s;
    const double room = std::max(m_content.width(), viewport()->width());
    const double x = std::max<double>(kMargin, std::floor((room - size.width()) / 2));
    return QRectF(QPointF(x, m_tops[size_t(page)]),
                  QSizeF(std::ceil(size.width()), std::ceil(size.height())));
}

QPointF PageView::pageToView(int page, QPointF point) const {
    const QPointF origin = pageRect(page).topLeft();
    return origin + point * scale() -
           QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// The inverse of pageToView(). The result is not limited to the page, so a point beside it gives
// coordinates below zero or beyond its size.
QPointF PageView::viewToPage(int page, QPointF device) const {
    const QPointF origin = pageRect(page).topLeft();
    return (device + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()) -
            origin) /
           scale();
}

void PageView::reportVisiblePages() {
    const int top = verticalScrollBar()->value();
    const int height = std::max(1, viewport()->height());
    int first = -1, last = -1, best = 0;
    double bestShown = -1;
    // Pages are laid out top to bottom: start at the first one that can show.
    const int from = std::max(0, pageAtView(0));
    for (int i = from; i < pageCount(); ++i) {
        const QRectF r = pageRect(i);
        if (r.top() >= top + height) break;
        const double shown =
            std::min(r.bottom(), double(top + height)) - std::max(r.top(), double(top));
        if (shown <= 0) continue;
        if (first < 0) first = i;
        last = i;
        if (shown > bestShown) bestShown = shown, best = i;
    }
    if (first < 0) first = last = best = std::max(0, pageAtView(0));
    const int current = m_goneTo >= 0 ? m_goneTo : best;
    const bool changed = first != m_first || last != m_last || current != m_current;
    m_first = first;
    m_last = last;
    m_current = current;
    if (measureVisible()) {
        if (changed) emit viewChanged();
        return;
    }
    try {
        host::av::setVisiblePages(m_view, first, last);
        host::av::setCurrentPage(m_view, current);
    } catch (const HostError&) {
        // The document is going away; nobody asks any more.
    }
    if (changed) emit viewChanged();
}

// Returns -1 without pages, and 0 for a position above the first page. With tops at 20 and 1090,
// content y = 1082 belongs to page 0 and 1083 to page 1, the middle of the gap.
int PageView::pageAtView(double deviceY) const {
    if (m_tops.empty()) return -1;
    const double y = deviceY + verticalScrollBar()->value();
    // The last page whose top (less half the gap above it) is at or above y.
    auto it = std::upper_bound(m_tops.begin(), m_tops.end(), y + kGap / 2.0);
    return it == m_tops.begin() ? 0 : int(it - m_tops.begin()) - 1;
}

// ---- Rendering ------------------------------------------------------------

double PageView::tileDpi() const { return 72.0 * scale() * devicePixelRatioF(); }

int PageView::tileSide() const { return int(std::ceil(kTile * devicePixelRatioF())); }

bool PageView::tilesInView(int page, TileRange* range) const {
    const QRectF r(pageToView(page, QPointF(0, 0)), pageRect(page).size());
    const QRectF shown = r.intersected(QRectF(viewport()->rect())).translated(-r.topLeft());
    if (shown.isEmpty()) return false;
    range->c0 = int(shown.left()) / kTile, range->c1 = int(std::ceil(shown.right()) - 1) / kTile;
    range->r0 = int(shown.top()) / kTile, range->r1 = int(std::ceil(shown.bottom()) - 1) / kTile;
    return true;
}

bool PageView::rendered() const {
    if (!isVisible()) return true;  // nothing in view
    if (!m_loaded) return false;
    if (!m_pdf) return true;
    for (int i = m_first; i <= m_last && i < pageCount(); ++i) {
        if (std::count(m_painted.begin(), m_painted.end(), i)) continue;
        TileRange t;
        if (!tilesInView(i, &t)) continue;
        for (int row = t.r0; row <= t.r1; ++row)
            for (int column = t.c0; column <= t.c1; ++column) {
                auto it = m_tiles.find(TileKey{i, column, row});
                if (it == m_tiles.end() || it->second.stale) return false;
            }
    }
    return true;
}

int PageView::tilesOf(int page) const {
    int n = 0;
    for (const auto& [key, tile] : m_tiles)
        if (std::get<0>(key) == page && !tile.stale) ++n;
    return n;
}

// Tiles back from the renderer: kept while they are of the document as
// it is and at the resolution shown; those out of view go first.
void PageView::delivered(const TileRenderer::Rendered& done) {
    if (done.source != m_sourceId || done.dpi != tileDpi() || done.page >= pageCount()) return;
    TileRange t;
    const bool inView = done.page >= m_first && done.page <= m_last && tilesInView(done.page, &t);
    for (const TileRenderer::Tile& tile : done.tiles) {
        const TileKey key{done.page, tile.column, tile.row};
        auto it = m_tiles.find(key);
        if (it != m_tiles.end()) {
            if (!it->second.stale) continue;
            m_cacheBytes -= std::size_t(it->second.image.sizeInBytes());
            m_tiles.erase(it);
        }
        const bool shown = inView && tile.column >= t.c0 && tile.column <= t.c1 &&
                           tile.row >= t.r0 && tile.row <= t.r1;
        m_cacheBytes += std::size_t(tile.image.sizeInBytes());
        m_tiles.emplace(key, Tile{tile.image, shown ? m_paint : 0});
    }
    trimCache();
    viewport()->update();  // whose paint measures more pages once nothing is to come
    emit tilesRendered(done.page);
}

// The tiles of `page` at the zoom before, scaled to the zoom now, where
// they meet `area` (viewport pixels); `origin` is the page's top left.
void PageView::paintPrevious(QPainter& painter, int page, QPointF origin, const QRectF& area) {
    if (m_previous.empty() || m_previousScale <= 0) return;
    const double k = scale() / m_previousScale;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (auto it = m_previous.lower_bound(TileKey{page, INT_MIN, INT_MIN});
         it != m_previous.end() && std::get<0>(it->first) == page; ++it) {
        const QImage& image = it->second;
        const QSizeF logical = QSizeF(image.size()) / image.devicePixelRatio();
        const QRectF target(
            origin + QPointF(std::get<1>(it->first) * kTile, std::get<2>(it->first) * kTile) * k,
            logical * k);
        if (target.intersects(area)) painter.drawImage(target, image);
    }
}

// Drops the tiles drawn longest ago until the cache is within its bound;
// the tiles of the last paint stay, however many it took.
void PageView::trimCache() {
    while (m_cacheBytes > kCacheBytes) {
        auto oldest = m_tiles.end();
        for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it)
            if (it->second.used != m_paint &&
                (oldest == m_tiles.end() || it->second.used < oldest->second.used))
                oldest = it;
        // Only tiles of the current paint are left. They may exceed the bound, and without this
        // return the loop would never end.
        if (oldest == m_tiles.end()) return;
        m_cacheBytes -= std::size_t(oldest->second.image.sizeInBytes());
        m_tiles.erase(oldest);
    }
}

// Paints the tiles there are and asks the renderer for those in view
// that are not, the current page's first.
void PageView::paintEvent(QPaintEvent* event) {
    ++m_paint;
    if (devicePixelRatioF() != m_tileRatio) {  // moved to a screen of another density
        m_tiles.clear();
        m_cacheBytes = 0;
        m_previous.clear();
        m_previousBytes = 0;
        m_tileRatio = devicePixelRatioF();
    }
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    painter.fillRect(dirty, kBackground);
    std::vector<TileRenderer::Want> wants;
    m_rendering.clear();
    m_painted.clear();
    for (int i = m_first; i <= m_last && i < pageCount(); ++i) {
        const QRectF r(pageToView(i, QPointF(0, 0)), pageRect(i).size());
        // The shadow shows right of and below the page only: no need to
        // blend it under the whole page.
        painter.fillRect(QRectF(r.right(), r.top() + kShadow, kShadow, r.height()), kShadowColor);
        painter.fillRect(QRectF(r.left() + kShadow, r.bottom(), r.width() - kShadow, kShadow),
                         kShadowColor);
        if (!m_pdf) {
            painter.fillRect(r, Qt::white);
            continue;
        }
        if (m_painter && m_painter->paintPage(painter, i, r)) {
            m_painted.push_back(i);
            continue;
        }
        // Every tile of this page in view, though only those meeting the
        // part to be painted are drawn.
        TileRange t;
        if (!tilesInView(i, &t)) continue;
        TileRenderer::Want want;
        QRegion waiting;  // the tiles still to come, in viewport pixels
        for (int row = t.r0; row <= t.r1; ++row)
            for (int column = t.c0; column <= t.c1; ++column) {
                const QRectF cell =
                    QRectF(r.topLeft() + QPointF(column * kTile, row * kTile), QSizeF(kTile, kTile))
                        .intersected(r);
                auto it = m_tiles.find(TileKey{i, column, row});
                const Tile* tile = it != m_tiles.end() ? &it->second : nullptr;
                if (tile) it->second.used = m_paint;
                if (!tile || tile->stale) want.tiles.emplace_back(column, row);
                if (!tile) waiting += cell.toAlignedRect();
                if (!cell.intersects(QRectF(dirty))) continue;
                if (tile && !tile->image.isNull())
                    painter.drawImage(cell.topLeft(), tile->image);
                else  // blank paper until it comes, or where Poppler gave nothing
                    painter.fillRect(cell, Qt::white);
            }
        if (!waiting.isEmpty()) {
            m_rendering.push_back(i);
            const QRegion shown = waiting.intersected(viewport()->rect());
            const QRectF label = shown.boundingRect();
            painter.save();
            painter.setClipRegion(shown);
            paintPrevious(painter, i, r.topLeft(), label);
            painter.setPen(Qt::darkGray);
            painter.drawText(label, Qt::AlignCenter, tr("Rendering page %1\u2026").arg(i + 1));
            painter.restore();
        }
        if (want.tiles.empty()) continue;
        want.page = i;
        want.dpi = tileDpi();
        want.ratio = devicePixelRatioF();
        want.side = tileSide();
        const QSizeF size = m_pages[size_t(i)].size * scale() * want.ratio;
        want.pixels = QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
        wants.push_back(std::move(want));
    }
    paintSelection(painter);
    if (!m_pdf) {
        painter.setPen(Qt::white);
        painter.drawText(viewport()->rect(), Qt::AlignCenter, tr("This document cannot be shown."));
    }
    trimCache();
    // The pages not measured yet wait while tiles in view are to come.
    if (!wants.empty()) {
        m_measureTimer.stop();
    } else {
        m_previous.clear();
        m_previousBytes = 0;
        if (m_measuredUpTo < pageCount() && !m_measureTimer.isActive()) m_measureTimer.start();
    }
    if (m_renderer) {
        // The current page first, then the nearest to it.
        std::stable_sort(wants.begin(), wants.end(), [this](const auto& a, const auto& b) {
            return std::abs(a.page - m_current) < std::abs(b.page - m_current);
        });
        m_renderer->want(std::move(wants));
    }
}

void PageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    layOut();
}

// The distances are ignored because positions are read from the scroll bars. A scroll not made
// under m_scrollingTo releases the page held in m_goneTo, so the current page follows the view
// again.
void PageView::scrollContentsBy(int, int) {
    if (!m_scrollingTo) m_goneTo = -1;
    reportVisiblePages();
    viewport()->update();
}

// ---- Zoom -----------------------------------------------------------------

void PageView::zoomAround(double zoom, QPointF anchor) {
    // The point under the anchor is taken in page units while the old scale still holds; after
    // layOut() the same anchor would give another point.
    const int page = pageAtView(anchor.y());
    const QPointF point = page >= 0 ? viewToPage(page, anchor) : QPointF();
    m_fitWidth = false;
    m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    layOut();
    if (page >= 0) {
        // How far that point has drifted from the anchor at the new scale. Scrolling by this puts
        // it back, as far as the scroll ranges allow.
        const QPointF moved = pageToView(page, point) - anchor;
        m_scrollingTo = true;
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + qRound(moved.x()));
        verticalScrollBar()->setValue(verticalScrollBar()->value() + qRound(moved.y()));
        m_scrollingTo = false;
    }
    reportVisiblePages();
    // Sent even when the same pages show, because the zoom itself may have changed.
    emit viewChanged();
}

void PageView::setZoom(double zoom) { zoomAround(zoom, QRectF(viewport()->rect()).center()); }

void PageView::zoomIn() { setZoom(m_zoom * kZoomStep); }

void PageView::zoomOut() { setZoom(m_zoom / kZoomStep); }

void PageView::actualSize() { setZoom(1.0); }

// Keeps the height in the page that is at the middle of the window. m_fitWidth stays set, so each
// later layOut() fits again, until zoomAround() clears it.
void PageView::fitWidth() {
    const QPointF middle = QRectF(viewport()->rect()).center();
    const int page = pageAtView(middle.y());
    const double down = page >= 0 ? viewToPage(page, middle).y() : 0;
    m_fitWidth = true;
    layOut();
    if (page >= 0) {
        m_scrollingTo = true;
        verticalScrollBar()->setValue(verticalScrollBar()->value() +
                                      qRound(pageToView(page, QPointF(0, down)).y() - middle.y()));
        m_scrollingTo = false;
    }
    reportVisiblePages();
    emit viewChanged();
}

// ---- Keyboard and wheel ---------------------------------------------------

void PageView::scrollBy(int dx, int dy) {
    // m_scrollingTo is not set here, so a key that moves the view also releases m_goneTo. The
    // scroll bars clamp the values at both ends.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
    verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
}

// Names the page as well as the offset, since a short last page may not be the one that shows most
// at the very end.
void PageView::goToEnd(int page, int scrolled) {
    m_goneTo = page;
    m_scrollingTo = true;
    verticalScrollBar()->setValue(scrolled);
    m_scrollingTo = false;
    // setValue() does nothing when the bar is already there, so the new current page has to be
    // reported here.
    reportVisiblePages();
}

void PageView::keyPressEvent(QKeyEvent* event) {
    // A viewport 800 pixels high moves by 760. The lower bound keeps the step positive in a very
    // small window.
    const int screen = std::max(kScrollStep, viewport()->height() - kKeepOnPage);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
        case Qt::Key_PageDown:
            scrollBy(0, screen);
            break;
        case Qt::Key_PageUp:
            scrollBy(0, -screen);
            break;
        case Qt::Key_Space:
            scrollBy(0, shift ? -screen : screen);
            break;
        case Qt::Key_Down:
            scrollBy(0, kScrollStep);
            break;
        case Qt::Key_Up:
            scrollBy(0, -kScrollStep);
            break;
        case Qt::Key_Right:
            scrollBy(kScrollStep, 0);
            break;
        case Qt::Key_Left:
            scrollBy(-kScrollStep, 0);
            break;
        case Qt::Key_Home:
            if (pageCount()) goToEnd(0, 0);
            break;
        case Qt::Key_End:
            if (pageCount()) goToEnd(pageCount() - 1, verticalScrollBar()->maximum());
            break;
        default:
            // Other keys go to the base class, and the return leaves the event's acceptance to it.
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    event->accept();
}

void PageView::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // A notch is 120; fine-grained wheels send less and add up to it.
    m_wheelSteps += event->angleDelta().y() / 120.0;
    // The cast truncates toward zero and the remainder is kept with its sign: four events of 30
    // make one step, and a sum of -1.5 takes one step down and leaves -0.5.
    const int steps = int(m_wheelSteps);
    m_wheelSteps -= steps;
    if (steps != 0) zoomAround(m_zoom * std::pow(kZoomStep, steps), event->position());
    event->accept();
}

// ---- host::av::ViewPort ---------------------------------------------------

void PageView::goToPage(ASInt32 page) {
    ensureLoaded();
    if (page < 0 || page >= pageCount()) host::raise(pdErrBadPageNumber);
    if (measure(page)) layOut();
    m_goneTo = page;
    m_scrollingTo = true;
    verticalScrollBar()->setValue(int(m_tops[size_t(page)]) - kGap / 2);
    m_scrollingTo = false;
    reportVisiblePages();
    viewport()->update();
}

void PageView::drawNow() {
    refresh();
    // repaint() draws before it returns, where update() would only schedule a paint.
    viewport()->repaint();
}

// The current page's user space: x from the crop box's left edge, y up
// from its bottom edge (QRectF's bottom() is the larger y, the box's top).
ASFixedPoint PageView::devicePointToPage(ASInt16 x, ASInt16 y) {
    ensureLoaded();
    if (pageCount() == 0) host::raise(hostErrNotAvailable);
    const QPointF u = deviceToUser(m_current, QPointF(x, y));
    return ASFixedPoint{toFixed(u.x()), toFixed(u.y())};
}

void PageView::pointToDevice(const ASFixedPoint& point, ASInt16* x, ASInt16* y) {
    ensureLoaded();
    if (pageCount() == 0) host::raise(hostErrNotAvailable);
    const QPointF d = userToDevice(m_current, fromFixed(point.h), fromFixed(point.v));
    *x = toInt16(d.x());
    *y = toInt16(d.y());
}

// ---- Plug-ins' handlers ---------------------------------------------------

void PageView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const ASInt16 flags = event->modifiers() & Qt::ShiftModifier ? 1 : 0;
    try {
        // A click is on the page under the pointer: it becomes the current
        // page (without scrolling) before the handlers convert the point.
        ensureLoaded();
        const int page = pageAtView(at.y());
        if (page >= 0 && page < pageCount() && page != m_current) setCurrentPage(page);
        if (!host::av::sendPageViewClick(m_view, toInt16(at.x()), toInt16(at.y()), flags, 1))
            QAbstractScrollArea::mousePressEvent(event);
    } catch (const HostError&) {
        // The document went away under the click.
    }
}

void PageView::setPagePainter(PagePainter* painter) {
    if (painter == m_painter) return;
    m_painter = painter;
    viewport()->update();
}

void PageView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    emit pointerMoved(event->position());
    try {
        const bool handled =
            host::av::sendPageViewAdjustCursor(m_view, toInt16(at.x()), toInt16(at.y()));
        viewport()->setCursor(cursorShapeFor(handled, host::av::currentCursorId()));
    } catch (const HostError&) {
    }
}

// ---- Page-view services for plug-ins -------------------------------------

namespace {
constexpr ASInt32 kCursorOverElement = 1005;
const QColor kSelectionFill(0, 120, 215, 70);
const QColor kSelectionEdge(0, 90, 180);
}  // namespace

// Clockwise degrees, one of 0, 90, 180 or 270. Any other angle, a missing entry or an error counts
// as 0.
int PageView::rotationOf(int page) const {
    try {
        host::pd::Document* pd = host::av::pdDocument(m_doc);
        if (page < 0 || page >= host::pd::pageCount(pd)) return 0;
        // The value may be inherited from the page tree. With false it is not copied into the
        // page, so reading it does not alter the document.
        QPDFObjectHandle r = QPDFPageObjectHelper(pd->page(page)).getAttribute("/Rotate", false);
        if (!r.isInteger()) return 0;
        // The second modulo makes negative angles positive: -90 becomes 270, and 450 becomes 90.
        const long long deg = ((r.getIntValue() % 360) + 360) % 360;
        return deg == 90 || deg == 180 || deg == 270 ? int(deg) : 0;
    } catch (const std::exception&) {
        return 0;
    } catch (const HostError&) {
        return 0;
    }
}

// The page is shown turned clockwise by its rotation; (u, v) are points
// from the top left corner of the page as shown.
QPointF PageView::userToDevice(int page, double x, double y) const {
    const QRectF& b = m_pages[size_t(page)].box;  // bottom() is the top edge in user space
    double u = x - b.left(), v = b.bottom() - y;
    switch (rotationOf(page)) {
        case 90:
            u = y - b.top(), v = x - b.left();
            break;
        case 180:
            u = b.right() - x, v = y - b.top();
            break;
        case 270:
            u = b.bottom() - y, v = b.right() - x;
            break;
        default:
            break;
    }
    return pageToView(page, QPointF(u, v));
}

QPointF PageView::deviceToUser(int page, QPointF device) const {
    const QRectF& b = m_pages[size_t(page)].box;
    const QPointF shown = viewToPage(page, device);
    const double u = shown.x(), v = shown.y();
    switch (rotationOf(page)) {
        case 90:
            return QPointF(b.left() + v, b.top() + u);
        case 180:
            return QPointF(b.right() - u, b.top() + v);
        case 270:
            return QPointF(b.right() - v, b.bottom() - u);
        default:
            return QPointF(b.left() + u, b.bottom() - v);
    }
}

void PageView::scrollToDeviceRect(const AVRect& rect, bool favorLeft, bool favorTop, int margin) {
    ensureLoaded();
    if (pageCount() == 0) return;
    // How far to move along one axis so that [lo, hi] shows in [0, size].
    auto shift = [margin](int lo, int hi, int size, bool favorLow) {
        // With a margin of 10 and a size of 500, 480 to 600 becomes 470 to 610 and moves by 110. A
        // span larger than the view cannot fit: 100 to 700 without margin moves by 100 when the
        // low edge is favoured, otherwise by 200.
        lo -= margin, hi += margin;
        if (lo >= 0 && hi <= size) return 0;
        if (lo < 0 || (hi - lo > size && favorLow)) return lo;
        return favorLow ? std::min(hi - size, lo) : hi - size;
    };
    // The edges are put in order first, so a rectangle with swapped sides works too.
    const int dx = shift(std::min(rect.left, rect.right), std::max(rect.left, rect.right),
                         viewport()->width(), favorLeft);
    const int dy = shift(std::min(rect.top, rect.bottom), std::max(rect.top, rect.bottom),
                         viewport()->height(), favorTop);
    if (dx == 0 && dy == 0) return;
    m_scrollingTo = true;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
    verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
    m_scrollingTo = false;
    reportVisiblePages();
    viewport()->update();
}

void PageView::setCurrentPage(ASInt32 page) {
    ensureLoaded();
    if (page < 0 || page >= pageCount()) host::raise(pdErrBadPageNumber);
    // Nothing scrolls: the page is held as the current one until the next scroll by the user.
    m_goneTo = page;
    reportVisiblePages();
}

// Nothing is stored here, because paintSelection() asks host::av for the selection at each paint.
void PageView::selectionChanged() { viewport()->update(); }

void PageView::paintSelection(QPainter& painter) {
    ASInt32 page = 0;
    ASFixedRect r;
    try {
        if (!host::av::highlightedSelection(m_doc, &page, &r)) return;
    } catch (const HostError&) {
        return;
    }
    // Besides saving work, this keeps the page index valid for userToDevice(), which does not
    // check it.
    if (page < m_first || page > m_last || page >= pageCount()) return;
    const QPointF a = userToDevice(page, fromFixed(r.left), fromFixed(r.top));
    const QPointF b = userToDevice(page, fromFixed(r.right), fromFixed(r.bottom));
    // User space runs upward and the page may be turned, so the two corners can arrive in any
    // order.
    const QRectF box = QRectF(a, b).normalized();
    painter.fillRect(box, kSelectionFill);
    painter.setPen(QPen(kSelectionEdge, 1));
    painter.drawRect(box);
}

// The arrow covers both an event no handler took and cursor number 0.
Qt::CursorShape PageView::cursorShapeFor(bool handled, ASInt32 cursorId) {
    // A plug-in's own cursor numbers other than these two show the cross.
    if (!handled || cursorId == 0) return Qt::ArrowCursor;
    return cursorId == kCursorOverElement ? Qt::PointingHandCursor : Qt::CrossCursor;
}

}  // namespace host::gui
