// The page view of one document: its pages one below the other, rendered
// by Poppler from the document as host::pd holds it, scrolled continuously.
// The Poppler document is loaded when the view is first shown or asked
// for what it shows, so a view nobody looks at costs nothing.
//
// It tells host::av which pages are visible and which one is current (the
// visible page that shows most, or the page last gone to until the user
// scrolls), and serves the table's page-view operations that need a
// screen. Clicks and cursor moves over it go to the plug-ins' handlers.
//
// Page sizes are read from Poppler and crop boxes from QPDF page by page:
// the first pages at once, those in view whenever they come into view, and
// the rest a chunk at a time while the event loop is idle, each chunk
// laying the pages out again with the top of the view kept in place. Until
// then a page takes the size of the first one. The first paint therefore
// costs the same at any page count.
//
// Only what is in view is rendered, in square tiles, on the view's
// renderer's thread (see TileRenderer): the window paints the tiles rendered
// so far and, where they are still to come, blank paper saying "Rendering
// page N…" (after a zoom, what was in view at the zoom before, enlarged or
// reduced, beneath the words; after a change of the document, the tiles of
// its last state) until they are there. Rendered tiles are kept up to a
// number of bytes, so memory stays bounded at any zoom. Keys:
// Page Up/Down and Space a screen, arrows a step, Home/End the first and
// last page; Ctrl+wheel zooms around the pointer. Every zoom keeps a point
// in place: the one under the pointer, or the middle of the view.
#pragma once

#include <poppler/qt6/poppler-qt6.h>

#include <QAbstractScrollArea>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "api/pi_types.h"
#include "host/av/host_av.h"
#include "host/gui/poppler_source.h"
#include "host/gui/tile_renderer.h"

namespace host::gui {

// What paints pages in place of Poppler (the separations preview). It is
// asked for each page in view; it paints `target` (viewport pixels, the
// page as shown: turned by its rotation) and may leave a page to Poppler.
class PagePainter {
public:
    virtual ~PagePainter() = default;
    // False: Poppler paints the page.
    virtual bool paintPage(QPainter& painter, int page, const QRectF& target) = 0;
};

class PageView : public QAbstractScrollArea, public host::av::ViewPort {
    Q_OBJECT

public:
    // REQUIRES: `doc` is open.
    explicit PageView(AVDoc doc, QWidget* parent = nullptr);
    ~PageView() override;

    AVDoc document() const { return m_doc; }
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    // The pages whose size and crop box have been read so far.
    int measuredPages() const;
    double zoom() const { return m_zoom; }  // 1.0: a point is a point at the screen's resolution
    static double minZoom();
    static double maxZoom();
    bool fitsWidth() const { return m_fitWidth; }
    int firstVisiblePage() const { return m_first; }  // 0-based
    int lastVisiblePage() const { return m_last; }
    int currentPage() const { return m_current; }

    // Bytes held by rendered tiles (with those of the zoom before, kept
    // while the new ones come), and the most they may hold beyond what the
    // last paint needed at once.
    std::size_t cacheBytes() const { return m_cacheBytes + m_previousBytes; }
    static std::size_t cacheLimit();
    // Whether every page in view is shown finished: none of its tiles is
    // still to come from the renderer (pages the painter paints aside; a
    // hidden view shows none).
    bool rendered() const;
    // Pages in view shown as being rendered at the last paint.
    std::vector<int> pagesRendering() const { return m_rendering; }
    // The finished tiles held of `page`.
    int tilesOf(int page) const;

    // Where a point of `page` (in points from its top-left corner, as shown)
    // is on the viewport, and back. Every mapping between the page and the
    // screen goes through these two.
    QPointF pageToView(int page, QPointF point) const;
    QPointF viewToPage(int page, QPointF device) const;
    // The page under a viewport y (the nearest one in the gaps); -1 when none.
    int pageAtView(double y) const;

    // The pages' painter in place of Poppler; null: Poppler. Not owned.
    void setPagePainter(PagePainter* painter);
    PagePainter* pagePainter() const { return m_painter; }
    // The page's rotation as shown (0, 90, 180, 270 clockwise) and its
    // crop box in user space.
    int pageRotation(int page) const { return rotationOf(page); }
    QRectF pageBox(int page) const { return m_pages[size_t(page)].box; }
    // The point of user space of `page` shown at `device` (viewport pixels).
    QPointF userPointAt(int page, QPointF device) const { return deviceToUser(page, device); }
    // Pixels per point on the device: the resolution pages are shown at, / 72.
    double devicePixelsPerPoint() const { return scale() * devicePixelRatioF(); }

    // host::av::ViewPort
    void goToPage(ASInt32 page) override;
    void drawNow() override;
    ASFixedPoint devicePointToPage(ASInt16 x, ASInt16 y) override;
    void pointToDevice(const ASFixedPoint& p, ASInt16* x, ASInt16* y) override;
    void scrollToDeviceRect(const AVRect& rect, bool favorLeft, bool favorTop, int margin) override;
    void setCurrentPage(ASInt32 page) override;
    void selectionChanged() override;

public slots:
    void zoomIn();
    void zoomOut();
    void actualSize();
    void fitWidth();
    // Keeps the middle of the view in place.
    void setZoom(double zoom);
    // Keeps what is under `anchor` (viewport pixels) in place.
    void zoomAround(double zoom, QPointF anchor);
    // Reloads the document when it changed since it was last shown.
    void refresh();

signals:
    // The visible pages, the current page or the zoom changed.
    void viewChanged();
    // The pointer moved over the view to `device` (viewport pixels).
    void pointerMoved(QPointF device);
    // Tiles of `page` came back from the renderer.
    void tilesRendered(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;  // nothing more is rendered

private:
    struct Page {
        QSizeF size;            // points, as Poppler shows it
        QRectF box;             // the crop box in user space
        bool measured = false;  // else the first page's size stands in
    };
    using TileKey = std::tuple<int, int, int>;  // page, column, row
    struct Tile {
        QImage image;
        std::uint64_t used;  // the paint that last drew it
        bool stale = false;  // of the document's last state: shown until the new one comes
    };
    // The columns and rows of `page`'s tiles in view; false when none is.
    struct TileRange {
        int c0 = 0, c1 = -1, r0 = 0, r1 = -1;
    };
    bool tilesInView(int page, TileRange* range) const;

    void load();
    void ensureLoaded();
    // Reads page `page`'s size and crop box if not read yet; true when its
    // size changed from the one laid out.
    bool measure(int page);
    // The next pages not measured yet (see m_measureTimer).
    void measureMore();
    // Lays the pages out again, the page at the top of the view and the
    // part of it shown there kept in place.
    void layOutKeepingView();
    // Measures the visible pages; lays out again while that changes them,
    // and then answers true (the visible pages have been reported).
    bool measureVisible();
    void layOut();
    void reportVisiblePages();
    double scale() const;             // pixels per point
    QRectF pageRect(int page) const;  // in content pixels
    void scrollBy(int dx, int dy);
    // Scrolls to `scrolled` with `page` as the current page (Home and End).
    void goToEnd(int page, int scrolled);
    double tileDpi() const;
    int tileSide() const;
    void delivered(const TileRenderer::Rendered& rendered);
    void paintPrevious(QPainter& painter, int page, QPointF origin, const QRectF& area);
    void trimCache();

    // Page-view services for plug-ins: page and device points with the
    // page's rotation and crop box, the selection's highlight, cursors.
    int rotationOf(int page) const;  // 0, 90, 180 or 270, clockwise
    QPointF userToDevice(int page, double x, double y) const;
    QPointF deviceToUser(int page, QPointF device) const;
    void paintSelection(QPainter& painter);
    static Qt::CursorShape cursorShapeFor(bool handled, ASInt32 cursorId);

    AVDoc m_doc;
    AVPageView m_view;
    std::shared_ptr<void> m_pdfSource;  // what m_pdf reads; outlives it
    std::unique_ptr<Poppler::Document> m_pdf;
    PopplerSource m_source;                    // what m_pdf reads, for the renderer
    std::uint64_t m_sourceId = 0;              // counts the loads
    std::unique_ptr<TileRenderer> m_renderer;  // made at the first load
    bool m_loaded = false;
    std::uint64_t m_revision = 0;
    std::vector<Page> m_pages;
    int m_measuredUpTo = 0;  // every page below this one is measured
    QTimer m_measureTimer;   // measures the rest while idle, no tile in view to come
    bool m_measuringVisible = false;
    std::vector<double> m_tops;  // content y of each page at the current scale
    QSize m_content;
    std::map<TileKey, Tile> m_tiles;  // rendered at m_tileScale and m_tileRatio
    double m_tileScale = 0;
    // The tiles the last paint at the zoom before showed, and that zoom's scale.
    std::map<TileKey, QImage> m_previous;
    std::size_t m_previousBytes = 0;
    double m_previousScale = 0;
    double m_tileRatio = 0;  // the device pixel ratio they were rendered for
    std::size_t m_cacheBytes = 0;
    std::uint64_t m_paint = 0;
    std::vector<int> m_rendering;  // pages shown as being rendered at the last paint
    std::vector<int> m_painted;    // pages the painter took at the last paint
    double m_zoom = 1.0;
    double m_wheelSteps = 0;  // wheel turns not yet zoomed by (fine-grained wheels)
    bool m_fitWidth = false;
    int m_first = 0;
    int m_last = 0;
    int m_current = 0;
    int m_goneTo = -1;  // the page gone to, current until the user scrolls
    bool m_scrollingTo = false;
    PagePainter* m_painter = nullptr;
};

}  // namespace host::gui
