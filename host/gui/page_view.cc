#include "host/gui/page_view.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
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
constexpr double kMaxZoom = 8.0;
constexpr double kZoomStep = 1.25;
constexpr size_t kCachedPages = 12;  // rendered pages kept around the visible ones
const QColor kBackground(0x52, 0x56, 0x5c);
const QColor kShadowColor(0, 0, 0, 70);

ASFixed toFixed(double v) {
    const double f = std::round(v * fixedOne);
    return static_cast<ASFixed>(std::clamp(f, double(std::numeric_limits<ASFixed>::min()),
                                           double(std::numeric_limits<ASFixed>::max())));
}

double fromFixed(ASFixed f) { return double(f) / fixedOne; }

ASInt16 toInt16(double v) {
    return static_cast<ASInt16>(std::clamp(std::round(v), -32768.0, 32767.0));
}

QRectF cropBox(host::pd::Document* pd, int n, QSizeF size) {
    try {
        QPDFPageObjectHelper page(pd->page(n));
        const QPDFObjectHandle::Rectangle r = page.getCropBox().getArrayAsRectangle();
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
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    host::av::attachViewPort(m_view, this);
    layOut();
}

PageView::~PageView() { host::av::attachViewPort(m_view, nullptr); }

void PageView::load() {
    m_loaded = true;
    host::pd::Document* pd = host::av::pdDocument(m_doc);
    m_revision = host::pd::revision(pd);
    m_pages.clear();
    m_cache.clear();
    m_pdf.reset();
    try {
        m_pdf = loadPoppler(pd, m_pdfSource);
    } catch (const std::exception&) {
        m_pdf.reset();  // shown as a document that cannot be shown
    }
    if (!m_pdf || m_pdf->isLocked()) {
        m_pdf.reset();
        return;
    }
    m_pdf->setRenderHint(Poppler::Document::Antialiasing);
    m_pdf->setRenderHint(Poppler::Document::TextAntialiasing);
    m_pdf->setRenderHint(Poppler::Document::TextHinting);
    for (int i = 0; i < m_pdf->numPages(); ++i) {
        std::unique_ptr<Poppler::Page> page = m_pdf->page(i);
        const QSizeF size = page ? page->pageSizeF() : QSizeF(612, 792);
        m_pages.push_back({size, i < host::pd::pageCount(pd) ? cropBox(pd, i, size)
                                                             : QRectF(QPointF(0, 0), size)});
    }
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

void PageView::showEvent(QShowEvent* event) {
    ensureLoaded();
    QAbstractScrollArea::showEvent(event);
}

void PageView::refresh() {
    if (!m_loaded) return;  // the first load shows the document as it is then
    try {
        if (host::pd::revision(host::av::pdDocument(m_doc)) == m_revision) return;
    } catch (const HostError&) {
        return;  // the document is going away
    }
    const int keep = verticalScrollBar()->value();
    load();
    layOut();
    verticalScrollBar()->setValue(keep);
    viewport()->update();
}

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
    m_tops.clear();
    double y = kMargin;
    double width = 0;
    for (const Page& p : m_pages) {
        m_tops.push_back(y);
        y += std::ceil(p.size.height() * s) + kGap;
        width = std::max(width, std::ceil(p.size.width() * s));
    }
    m_content = QSize(int(width) + 2 * kMargin, int(y) - kGap + kMargin);
    m_cache.clear();

    verticalScrollBar()->setRange(0, std::max(0, m_content.height() - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setRange(0, std::max(0, m_content.width() - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(40);
    reportVisiblePages();
    viewport()->update();
}

QRectF PageView::pageRect(int page) const {
    const double s = scale();
    const QSizeF size = m_pages[size_t(page)].size * s;
    const double room = std::max(m_content.width(), viewport()->width());
    const double x = std::max<double>(kMargin, std::floor((room - size.width()) / 2));
    return QRectF(QPointF(x, m_tops[size_t(page)]),
                  QSizeF(std::ceil(size.width()), std::ceil(size.height())));
}

void PageView::reportVisiblePages() {
    const int top = verticalScrollBar()->value();
    const int height = std::max(1, viewport()->height());
    int first = -1, last = -1, best = 0;
    double bestShown = -1;
    for (int i = 0; i < pageCount(); ++i) {
        const QRectF r = pageRect(i);
        const double shown =
            std::min(r.bottom(), double(top + height)) - std::max(r.top(), double(top));
        if (shown <= 0) continue;
        if (first < 0) first = i;
        last = i;
        if (shown > bestShown) bestShown = shown, best = i;
    }
    if (first < 0) first = last = best = std::max(0, pageAt(0));
    const int current = m_goneTo >= 0 ? m_goneTo : best;
    const bool changed = first != m_first || last != m_last || current != m_current;
    m_first = first;
    m_last = last;
    m_current = current;
    try {
        host::av::setVisiblePages(m_view, first, last);
        host::av::setCurrentPage(m_view, current);
    } catch (const HostError&) {
        // The document is going away; nobody asks any more.
    }
    if (changed) emit viewChanged();
}

int PageView::pageAt(int deviceY) const {
    const double y = deviceY + verticalScrollBar()->value();
    int page = 0;
    for (int i = 0; i < pageCount(); ++i)
        if (m_tops[size_t(i)] - kGap <= y) page = i;
    return pageCount() ? page : -1;
}

const QImage& PageView::rendered(int page) {
    auto it = m_cache.find(page);
    if (it != m_cache.end()) return it->second;
    // Drop the rendered pages farthest from this one.
    while (m_cache.size() >= kCachedPages) {
        auto far = std::max_element(m_cache.begin(), m_cache.end(), [&](auto& a, auto& b) {
            return std::abs(a.first - page) < std::abs(b.first - page);
        });
        m_cache.erase(far);
    }
    QImage image;
    if (std::unique_ptr<Poppler::Page> p = m_pdf ? m_pdf->page(page) : nullptr) {
        const double dpr = devicePixelRatioF();
        const double dpi = 72.0 * scale() * dpr;
        image = p->renderToImage(dpi, dpi);
        image.setDevicePixelRatio(dpr);
    }
    return m_cache.emplace(page, std::move(image)).first->second;
}

void PageView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), kBackground);
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    for (int i = m_first; i <= m_last && i < pageCount(); ++i) {
        const QRectF r = pageRect(i).translated(offset);
        painter.fillRect(r.translated(kShadow, kShadow), kShadowColor);
        painter.fillRect(r, Qt::white);
        const QImage& image = rendered(i);
        if (!image.isNull()) painter.drawImage(r.topLeft(), image);
    }
    if (!m_pdf) {
        painter.setPen(Qt::white);
        painter.drawText(viewport()->rect(), Qt::AlignCenter, tr("This document cannot be shown."));
    }
}

void PageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    layOut();
}

void PageView::scrollContentsBy(int, int) {
    if (!m_scrollingTo) m_goneTo = -1;
    reportVisiblePages();
    viewport()->update();
}

void PageView::setZoom(double zoom) {
    m_fitWidth = false;
    const double before = scale();
    const double ratio = verticalScrollBar()->value() / std::max(1.0, before);
    m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    layOut();
    m_scrollingTo = true;
    verticalScrollBar()->setValue(int(ratio * scale()));
    m_scrollingTo = false;
    reportVisiblePages();
    emit viewChanged();
}

void PageView::zoomIn() { setZoom(m_zoom * kZoomStep); }

void PageView::zoomOut() { setZoom(m_zoom / kZoomStep); }

void PageView::fitWidth() {
    m_fitWidth = true;
    layOut();
    emit viewChanged();
}

// ---- host::av::ViewPort ---------------------------------------------------

void PageView::goToPage(ASInt32 page) {
    ensureLoaded();
    if (page < 0 || page >= pageCount()) host::raise(pdErrBadPageNumber);
    m_goneTo = page;
    m_scrollingTo = true;
    verticalScrollBar()->setValue(int(m_tops[size_t(page)]) - kGap / 2);
    m_scrollingTo = false;
    reportVisiblePages();
    viewport()->update();
}

void PageView::scrollToRect(const ASFixedRect& rect) {
    ensureLoaded();
    if (pageCount() == 0) return;
    ASInt16 left, top;
    pointToDevice(ASFixedPoint{std::min(rect.left, rect.right), std::max(rect.top, rect.bottom)},
                  &left, &top);
    const QRect shown = viewport()->rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    if (shown.contains(left, top)) return;
    m_scrollingTo = true;
    verticalScrollBar()->setValue(verticalScrollBar()->value() + top - kMargin);
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + left - kMargin);
    m_scrollingTo = false;
    reportVisiblePages();
}

void PageView::drawNow() {
    refresh();
    viewport()->repaint();
}

ASFixedPoint PageView::devicePointToPage(ASInt16 x, ASInt16 y) {
    ensureLoaded();
    if (pageCount() == 0) host::raise(hostErrNotAvailable);
    const QRectF r = pageRect(m_current);
    const Page& p = m_pages[size_t(m_current)];
    const double s = scale();
    const double u = (x + horizontalScrollBar()->value() - r.left()) / s;
    const double v = (y + verticalScrollBar()->value() - r.top()) / s;
    return ASFixedPoint{toFixed(p.box.left() + u), toFixed(p.box.bottom() - v)};
}

void PageView::pointToDevice(const ASFixedPoint& point, ASInt16* x, ASInt16* y) {
    ensureLoaded();
    if (pageCount() == 0) host::raise(hostErrNotAvailable);
    const QRectF r = pageRect(m_current);
    const Page& p = m_pages[size_t(m_current)];
    const double s = scale();
    // QRectF's bottom() is the larger y: the box's top edge in user space.
    *x = toInt16(r.left() + (fromFixed(point.h) - p.box.left()) * s -
                 horizontalScrollBar()->value());
    *y =
        toInt16(r.top() + (p.box.bottom() - fromFixed(point.v)) * s - verticalScrollBar()->value());
}

// ---- Plug-ins' handlers ---------------------------------------------------

void PageView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const ASInt16 flags = event->modifiers() & Qt::ShiftModifier ? 1 : 0;
    try {
        if (!host::av::sendPageViewClick(m_view, toInt16(at.x()), toInt16(at.y()), flags, 1))
            QAbstractScrollArea::mousePressEvent(event);
    } catch (const HostError&) {
        // The document went away under the click.
    }
}

void PageView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    try {
        const bool handled =
            host::av::sendPageViewAdjustCursor(m_view, toInt16(at.x()), toInt16(at.y()));
        viewport()->setCursor(handled && host::av::currentCursorId() != 0 ? Qt::CrossCursor
                                                                          : Qt::ArrowCursor);
    } catch (const HostError&) {
    }
}

}  // namespace host::gui
