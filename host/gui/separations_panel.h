// The Separations panel (View > Separations): a dock beside the page view
// listing the plates of the front document's current page as the plug-in
// arranges them (process plates first), each with its swatch, a check box
// to show or hide it, its name and its coverage; and, while it is shown (or
// while View > Overprint Preview is on), the painter of the front view's
// pages: each page rendered as its separations by MuPDF on a thread of its
// own, then laid together from the shown plates on the user-interface
// thread, so showing or hiding a plate does not render the page again.
//
// Keys in the plate list: Space shows or hides the plate, Enter (or a click
// on the name) shows that plate alone and again all of them, Escape shows
// every plate. Under the list: the single plate in grey or in its ink,
// each plate's tint and the total under the pointer, the page's largest
// total (TAC), and the areas above a limit (a setting, 300 % at first)
// highlighted on request.
#pragma once

#include <QDockWidget>
#include <QImage>
#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/pi_types.h"
#include "host/gui/page_view.h"
#include "host/sep/plates.h"

class QCheckBox;
class QLabel;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace host::gui {

class SepWorker;

class SeparationsPanel : public QDockWidget, public PagePainter {
    Q_OBJECT

public:
    explicit SeparationsPanel(QWidget* parent = nullptr);
    ~SeparationsPanel() override;

    // The view whose pages it paints while active; null for none.
    void setView(PageView* view);
    PageView* view() const { return m_view; }
    // Overprint preview: the planes as the inks overprint; off, every ink
    // knocks out what is under it.
    void setOverprint(bool on);
    bool overprint() const { return m_overprint; }
    // Paints the view's pages (the panel shown or overprint preview on).
    void setActive(bool on);
    bool active() const { return m_active; }
    // The plug-in arranged `doc`'s plates anew.
    void arrangementChanged(AVDoc doc);

    // What the panel shows, for tests and the keys.
    QTreeWidget* list() const { return m_list; }
    int rowCount() const;
    QString rowName(int row) const;
    double rowCoverage(int row) const;  // percent; -1 while unknown
    bool rowShown(int row) const;
    void setRowShown(int row, bool shown);
    // Shows `row` alone; -1 shows them all again.
    void showOnly(int row);
    int soloRow() const;
    void setSoloGrey(bool grey);
    void setTacHighlight(bool on);
    void setTacLimit(int percent);
    int tacLimit() const;
    // The current page's largest total, percent; -1 while unknown.
    double pageMaxTac() const;
    double coveragePpi() const;
    // Each row's tint under `device` (viewport pixels of the view) and
    // their total, percent; false off the pages or before they render.
    bool tintsAt(QPointF device, std::vector<double>* tints, double* total) const;
    QLabel* pointerLabel() const { return m_pointer; }
    // Whether every page in view is rendered as the panel shows it.
    bool settled() const;

    // PagePainter
    bool paintPage(QPainter& painter, int page, const QRectF& target) override;

signals:
    // A page came back from the renderer.
    void pageRendered(int page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        std::shared_ptr<const host::sep::Planes> planes;
        bool overprint = true;
        double wanted = 0;  // the resolution asked for, while asked
        bool wantedOverprint = true;
        bool failed = false;
        host::sep::Arrangement arrangement;
        std::uint64_t arrangementGen = 0;
        QImage image;  // as shown, turned by the page's rotation
        std::uint64_t lookGen = 0;
        std::vector<double> coverage;
        double maxTac = -1;
    };

    void reset();
    void request(int page, double ppi);
    void delivered(std::uint64_t source, int page, double ppi, bool overprint,
                   std::shared_ptr<const host::sep::Planes> planes);
    double wantedPpi(int page) const;
    Entry* ready(int page);  // arranged, composed; null before it is rendered
    void updateRows();
    void updatePointer(QPointF device);
    void lookChanged();
    void trim();
    host::sep::Look look(const Entry& e) const;

    QPointer<PageView> m_view;
    AVDoc m_doc = nullptr;
    std::uint64_t m_revision = 0;
    std::uint64_t m_source = 0;
    std::uint64_t m_sourceId = 0;  // the source below is m_source's
    std::string m_sourcePath;
    std::shared_ptr<const std::string> m_sourceBytes;
    bool m_active = false;
    bool m_overprint = true;
    std::unique_ptr<SepWorker> m_worker;
    std::map<int, Entry> m_pages;
    std::vector<host::sep::ArrangedInk> m_inks;
    std::uint64_t m_arrangementGen = 1;
    std::uint64_t m_lookGen = 1;
    std::set<std::string> m_hidden;  // rows hidden, by name
    std::string m_solo;              // the row shown alone, or empty
    bool m_soloGrey = true;
    bool m_tacHighlight = false;
    QMetaObject::Connection m_viewChanged, m_pointerMoved;

    QTreeWidget* m_list;
    QCheckBox* m_grey;
    QCheckBox* m_highlight;
    QSpinBox* m_limit;
    QLabel* m_pageInfo;
    QLabel* m_pointer;
    bool m_filling = false;
};

}  // namespace host::gui
