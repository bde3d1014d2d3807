#include "host/gui/page_view.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <limits>

#include "host/core/host_core.h"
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
    load();
    host::av::attachViewPort(m_view, this);
    layOut();
}

PageView::~PageView() { host::av::attachViewPort(m_view, nullptr); }

void PageView::load() {
    host::pd::Document* pd = host::av::pdDocument(m_doc);
    m_revision = host::pd::revision(pd);
    m_pages.clear();
    m_cache.clear();
    try {
        const std::string bytes = host::pd::currentBytes(pd);
        m_pdf = Poppler::Document::loadFromData(
            QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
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

void PageView::refresh() {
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
    paintSelection(painter);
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
    if (page < 0 || page >= pageCount()) host::raise(pdErrBadPageNumber);
    m_goneTo = page;
    m_scrollingTo = true;
    verticalScrollBar()->setValue(int(m_tops[size_t(page)]) - kGap / 2);
    m_scrollingTo = false;
    reportVisiblePages();
    viewport()->update();
}

void PageView::drawNow() {
    refresh();
    viewport()->repaint();
}

ASFixedPoint PageView::devicePointToPage(ASInt16 x, ASInt16 y) {
    if (pageCount() == 0) host::raise(hostErrNotAvailable);
    const QPointF u = deviceToUser(m_current, QPointF(x, y));
    return ASFixedPoint{toFixed(u.x()), toFixed(u.y())};
}

void PageView::pointToDevice(const ASFixedPoint& point, ASInt16* x, ASInt16* y) {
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

int PageView::rotationOf(int page) const {
    try {
        host::pd::Document* pd = host::av::pdDocument(m_doc);
        if (page < 0 || page >= host::pd::pageCount(pd)) return 0;
        QPDFObjectHandle r = QPDFPageObjectHelper(pd->page(page)).getAttribute("/Rotate", false);
        if (!r.isInteger()) return 0;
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
        case 90: u = y - b.top(), v = x - b.left(); break;
        case 180: u = b.right() - x, v = y - b.top(); break;
        case 270: u = b.bottom() - y, v = b.right() - x; break;
        default: break;
    }
    const QRectF r = pageRect(page);
    const double s = scale();
    return QPointF(r.left() + u * s - horizontalScrollBar()->value(),
                   r.top() + v * s - verticalScrollBar()->value());
}

QPointF PageView::deviceToUser(int page, QPointF device) const {
    const QRectF& b = m_pages[size_t(page)].box;
    const QRectF r = pageRect(page);
    const double s = scale();
    const double u = (device.x() + horizontalScrollBar()->value() - r.left()) / s;
    const double v = (device.y() + verticalScrollBar()->value() - r.top()) / s;
    switch (rotationOf(page)) {
        case 90: return QPointF(b.left() + v, b.top() + u);
        case 180: return QPointF(b.right() - u, b.top() + v);
        case 270: return QPointF(b.right() - v, b.bottom() - u);
        default: return QPointF(b.left() + u, b.bottom() - v);
    }
}

void PageView::scrollToDeviceRect(const AVRect& rect, bool favorLeft, bool favorTop, int margin) {
    if (pageCount() == 0) return;
    // How far to move along one axis so that [lo, hi] shows in [0, size].
    auto shift = [margin](int lo, int hi, int size, bool favorLow) {
        lo -= margin, hi += margin;
        if (lo >= 0 && hi <= size) return 0;
        if (lo < 0 || (hi - lo > size && favorLow)) return lo;
        return favorLow ? std::min(hi - size, lo) : hi - size;
    };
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
    if (page < 0 || page >= pageCount()) host::raise(pdErrBadPageNumber);
    m_goneTo = page;
    reportVisiblePages();
}

void PageView::selectionChanged() { viewport()->update(); }

void PageView::paintSelection(QPainter& painter) {
    ASInt32 page = 0;
    ASFixedRect r;
    try {
        if (!host::av::highlightedSelection(m_doc, &page, &r)) return;
    } catch (const HostError&) {
        return;
    }
    if (page < m_first || page > m_last || page >= pageCount()) return;
    const QPointF a = userToDevice(page, fromFixed(r.left), fromFixed(r.top));
    const QPointF b = userToDevice(page, fromFixed(r.right), fromFixed(r.bottom));
    const QRectF box = QRectF(a, b).normalized();
    painter.fillRect(box, kSelectionFill);
    painter.setPen(QPen(kSelectionEdge, 1));
    painter.drawRect(box);
}

Qt::CursorShape PageView::cursorShapeFor(bool handled, ASInt32 cursorId) {
    // A plug-in's own cursor numbers other than these two show the cross.
    if (!handled || cursorId == 0) return Qt::ArrowCursor;
    return cursorId == kCursorOverElement ? Qt::PointingHandCursor : Qt::CrossCursor;
}

}  // namespace host::gui
