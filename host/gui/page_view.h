// The page view of one document: its pages one below the other, rendered
// by Poppler from the document as host::pd holds it, scrolled continuously.
//
// It tells host::av which pages are visible and which one is current (the
// visible page that shows most, or the page last gone to until the user
// scrolls), and serves the table's page-view operations that need a
// screen. Clicks and cursor moves over it go to the plug-ins' handlers.
#pragma once

#include <poppler/qt6/poppler-qt6.h>

#include <QAbstractScrollArea>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <cstdint>
#include <map>
#include <memory>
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
    bool fitsWidth() const { return m_fitWidth; }
    int firstVisiblePage() const { return m_first; }  // 0-based
    int lastVisiblePage() const { return m_last; }
    int currentPage() const { return m_current; }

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
    void fitWidth();
    void setZoom(double zoom);
    // Reloads the document when it changed since it was last shown.
    void refresh();

signals:
    // The visible pages, the current page or the zoom changed.
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct Page {
        QSizeF size;  // points, as Poppler shows it
        QRectF box;   // the crop box in user space
    };

    void load();
    void layOut();
    void reportVisiblePages();
    double scale() const;             // pixels per point
    QRectF pageRect(int page) const;  // in content pixels
    const QImage& rendered(int page);
    int pageAt(int deviceY) const;

    // Page-view services for plug-ins: page and device points with the
    // page's rotation and crop box, the selection's highlight, cursors.
    int rotationOf(int page) const;  // 0, 90, 180 or 270, clockwise
    QPointF userToDevice(int page, double x, double y) const;
    QPointF deviceToUser(int page, QPointF device) const;
    void paintSelection(QPainter& painter);
    static Qt::CursorShape cursorShapeFor(bool handled, ASInt32 cursorId);

    AVDoc m_doc;
    AVPageView m_view;
    std::unique_ptr<Poppler::Document> m_pdf;
    std::uint64_t m_revision = 0;
    std::vector<Page> m_pages;
    std::vector<double> m_tops;  // content y of each page at the current scale
    QSize m_content;
    std::map<int, QImage> m_cache;  // rendered pages at the current scale
    double m_zoom = 1.0;
    bool m_fitWidth = false;
    int m_first = 0;
    int m_last = 0;
    int m_current = 0;
    int m_goneTo = -1;  // the page gone to, current until the user scrolls
    bool m_scrollingTo = false;
};

}  // namespace host::gui
