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
// Only what is in view is rendered, in square tiles, and rendered tiles are
// kept up to a number of bytes, so memory stays bounded at any zoom. Keys:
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
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "api/pi_types.h"
#include "host/av/host_av.h"

namespace host::gui {

class PageView : public QAbstractScrollArea, public host::av::ViewPort {
    Q_OBJECT

public:
    // REQUIRES: `doc` is open.
    explicit PageView(AVDoc doc, QWidget* parent = nullptr);
    ~PageView() override;

    AVDoc document() const { return m_doc; }
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    double zoom() const { return m_zoom; }  // 1.0: a point is a point at the screen's resolution
    static double minZoom();
    static double maxZoom();
    bool fitsWidth() const { return m_fitWidth; }
    int firstVisiblePage() const { return m_first; }  // 0-based
    int lastVisiblePage() const { return m_last; }
    int currentPage() const { return m_current; }

    // Bytes held by rendered tiles, and the most they may hold beyond what
    // the last paint needed at once.
    std::size_t cacheBytes() const { return m_cacheBytes; }
    static std::size_t cacheLimit();

    // Where a point of `page` (in points from its top-left corner, as shown)
    // is on the viewport, and back. Every mapping between the page and the
    // screen goes through these two.
    QPointF pageToView(int page, QPointF point) const;
    QPointF viewToPage(int page, QPointF device) const;
    // The page under a viewport y (the nearest one in the gaps); -1 when none.
    int pageAtView(double y) const;

    // host::av::ViewPort
    void goToPage(ASInt32 page) override;
    void drawNow() override;
    ASFixedPoint devicePointToPage(ASInt16 x, ASInt16 y) override;
    void pointToDevice(const ASFixedPoint& p, ASInt16* x, ASInt16* y) override;
    void scrollToDeviceRect(const AVRect& rect, bool favorLeft, bool favorTop,
                            int margin) override;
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

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Page {
        QSizeF size;  // points, as Poppler shows it
        QRectF box;   // the crop box in user space
    };
    using TileKey = std::tuple<int, int, int>;  // page, column, row
    struct Tile {
        QImage image;
        std::uint64_t used;  // the paint that last drew it
    };

    void load();
    void ensureLoaded();
    void layOut();
    void reportVisiblePages();
    double scale() const;             // pixels per point
    QRectF pageRect(int page) const;  // in content pixels
    void scrollBy(int dx, int dy);
    // Scrolls to `scrolled` with `page` as the current page (Home and End).
    void goToEnd(int page, int scrolled);
    void renderTiles(int page, int c0, int c1, int r0, int r1);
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
    bool m_loaded = false;
    std::uint64_t m_revision = 0;
    std::vector<Page> m_pages;
    std::vector<double> m_tops;  // content y of each page at the current scale
    QSize m_content;
    std::map<TileKey, Tile> m_tiles;  // rendered at m_tileScale and m_tileRatio
    double m_tileScale = 0;
    double m_tileRatio = 0;  // the device pixel ratio they were rendered for
    std::size_t m_cacheBytes = 0;
    std::uint64_t m_paint = 0;
    double m_zoom = 1.0;
    double m_wheelSteps = 0;  // wheel turns not yet zoomed by (fine-grained wheels)
    bool m_fitWidth = false;
    int m_first = 0;
    int m_last = 0;
    int m_current = 0;
    int m_goneTo = -1;  // the page gone to, current until the user scrolls
    bool m_scrollingTo = false;
};

}  // namespace host::gui
