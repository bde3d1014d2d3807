/*
 * Shows the pages of a view as separations: paintPage asks for a page's planes, a worker thread
 * renders them, and a queued call brings them back to delivered on the panel's thread. There ready
 * turns planes into a picture in two steps, first the ink arrangement and then the look, each
 * redone when its generation counter has moved on. Hiding a plate or moving the ink limit
 * therefore composes again without rendering. The worker's queue is guarded by its mutex, while
 * planes and document bytes cross threads as shared pointers to const data.
 */
#include "host/gui/separations_panel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSpinBox>
#include <QTransform>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/gui/ink_coverage.h"
#include "host/gui/main_window.h"
#include "host/gui/settings_file.h"
#include "host/pd/host_pd.h"
#include "host/sep/plane_renderer.h"

namespace host::gui {

// ---- The renderer's thread ------------------------------------------------

// Renders pages as their separations, one at a time, on a thread of its
// own with its own MuPDF document (MuPDF's documents are not shared between
// threads). Only the last request of each page waits; what is done is
// handed to `done` on that thread.
class SepWorker {
public:
    // One state of one document. The id changes with each state, so the worker can tell when its
    // open renderer is out of date; bytes are set only when path is empty.
    struct Source {
        std::uint64_t id = 0;
        std::string path;                          // the file itself, or
        std::shared_ptr<const std::string> bytes;  // the document's bytes
    };
    using Done = std::function<void(std::uint64_t source, int page, double ppi, bool overprint,
                                    std::shared_ptr<const host::sep::Planes>)>;

    explicit SepWorker(Done done) : m_done(std::move(done)), m_thread([this] { run(); }) {}
    // The flag is set under the mutex so that the thread cannot miss it between testing its
    // condition and going to sleep. A page already being rendered is finished first, so this can
    // block for that long.
    ~SepWorker() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            m_jobs.clear();
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void request(const Source& source, int page, double ppi, bool overprint) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Waiting jobs carry no source of their own, so those of the earlier document state
            // must go before m_source is replaced.
            if (source.id != m_source.id) m_jobs.clear();
            m_source = source;
            // A newer wish for a page replaces the older one and goes to the back of the queue:
            // with pages 3, 4, 5 waiting, a new request for 3 leaves 4, 5, 3.
            m_jobs.erase(std::remove_if(m_jobs.begin(), m_jobs.end(),
                                        [&](const Job& j) { return j.page == page; }),
                         m_jobs.end());
            m_jobs.push_back({page, ppi, overprint});
        }
        m_wake.notify_all();
    }
    // Drops the waiting requests of pages outside [first, last].
    void keep(int first, int last) {
        // The job in hand has already left the queue, so it is still rendered and delivered.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.erase(std::remove_if(m_jobs.begin(), m_jobs.end(),
                                    [&](const Job& j) { return j.page < first || j.page > last; }),
                     m_jobs.end());
    }

private:
    struct Job {
        int page;
        double ppi;
        bool overprint;
    };

    // The thread's loop: takes one job and the source under the lock, then renders and delivers
    // with the lock released, so that request and keep never wait for a page to be rendered.
    void run() {
        std::unique_ptr<host::sep::PlaneRenderer> doc;
        std::shared_ptr<const std::string> bytes;  // what doc reads
        std::uint64_t open = 0;
        for (;;) {
            Job job;
            Source source;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // The condition is tested before sleeping too, so a job queued before the thread
                // got here is not missed.
                m_wake.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
                if (m_stop) return;
                job = m_jobs.front();
                m_jobs.pop_front();
                source = m_source;
            }
            std::shared_ptr<host::sep::Planes> planes;
            try {
                // Opening is costly, so the renderer is kept from job to job while the id stays
                // the same. A failed open leaves doc null, and the next job tries again although
                // the id was noted.
                if (open != source.id || !doc) {
                    // The old renderer reads the old bytes, so it is closed before they are let
                    // go.
                    doc.reset();
                    bytes = source.bytes;
                    open = source.id;
                    doc = std::make_unique<host::sep::PlaneRenderer>(source.path, bytes.get());
                }
                planes = std::make_shared<host::sep::Planes>(
                    doc->render(job.page, job.ppi, job.overprint));
            } catch (const std::exception&) {
                planes.reset();  // told as a page that cannot be rendered
            }
            // Called for failures as well, with null planes, so that the panel hears of each job
            // that was started.
            m_done(source.id, job.page, job.ppi, job.overprint, std::move(planes));
        }
    }

    Done m_done;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    Source m_source;
    bool m_stop = false;
    std::thread m_thread;  // last: started once the rest is there
};

namespace {

// What one page's planes may hold (pixels times plates, about eight of
// them): a page that would need more at the view's resolution is rendered
// at the resolution that fits and shown enlarged.
constexpr double kPagePixels = 8.0 * 1024 * 1024;
// Rendered pages kept: those in view, and others up to this many bytes.
constexpr std::size_t kCacheBytes = std::size_t{256} << 20;
// A page rendered at a resolution this close to the one wanted is shown as it is.
constexpr double kPpiSlack = 1.3;
constexpr int kDefaultTacLimit = 300;
const char* const kTacLimitKey = "separations/tacLimit";

// A 14 by 14 icon in the ink's colour. The outline is given as 13 wide because a one-pixel pen
// draws on both edges, columns 0 and 13.
QIcon swatch(const std::array<float, 4>& cmyk, host::sep::PlateKind kind) {
    QPixmap pix(14, 14);
    const std::uint32_t rgb = host::sep::inkRgb(cmyk);
    pix.fill(QColor(int(rgb >> 16 & 0xff), int(rgb >> 8 & 0xff), int(rgb & 0xff)));
    QPainter p(&pix);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 13, 13);
    if (kind == host::sep::PlateKind::Varnish || kind == host::sep::PlateKind::Base) {
        p.drawLine(0, 13, 13, 0);  // not an ink that colours the page
    }
    return QIcon(pix);
}

QString kindSuffix(host::sep::PlateKind kind) {
    switch (kind) {
        case host::sep::PlateKind::Varnish:
            return QObject::tr(" (varnish)");
        case host::sep::PlateKind::Base:
            return QObject::tr(" (base)");
        default:
            return QString();
    }
}

}  // namespace

// ---- The panel --------------------------------------------------------------

SeparationsPanel::SeparationsPanel(QWidget* parent)
    : QDockWidget(tr("Separations"), parent),
      m_list(new QTreeWidget(this)),
      m_grey(new QCheckBox(tr("Single plate in &grey"), this)),
      m_highlight(new QCheckBox(tr("&Highlight total above"), this)),
      m_limit(new QSpinBox(this)),
      m_pageInfo(new QLabel(this)),
      m_pointer(new QLabel(this)) {
    setObjectName("separationsPanel");
    m_list->setObjectName("plateList");
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({tr("Show"), tr("Plate"), tr("Coverage")});
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // Keys reach eventFilter before the tree acts on them.
    m_list->installEventFilter(this);
    m_list->setToolTip(
        tr("Space: show or hide the plate; Enter or a click on its name: that "
           "plate alone, again all; Escape: every plate"));
    // The starting values are set before any signal is connected, so they neither redraw nor write
    // the settings file.
    m_grey->setChecked(true);
    // The range must come before the value: a spin box starts with 0 to 99 and would cut the
    // default of 300 down to 99. It also bounds what the settings file holds, so a stored 900
    // becomes 400 and text that is no number becomes 1.
    m_limit->setRange(1, 400);
    m_limit->setSuffix(tr(" %"));
    const QVariant limit = readSetting(MainWindow::settingsPath(), kTacLimitKey);
    m_limit->setValue(limit.isValid() ? limit.toInt() : kDefaultTacLimit);
    m_pageInfo->setWordWrap(true);
    m_pointer->setWordWrap(true);
    m_pointer->setObjectName("pointerTints");

    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_grey);
    auto* tac = new QHBoxLayout;
    tac->addWidget(m_highlight);
    tac->addWidget(m_limit);
    tac->addStretch();
    layout->addLayout(tac);
    layout->addWidget(m_pageInfo);
    layout->addWidget(m_pointer);
    setWidget(body);

    connect(m_list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        // updateRows sets check marks itself and raises m_filling meanwhile; without this test it
        // would call itself through lookChanged. Changes of text and font arrive here too, for the
        // other columns.
        if (m_filling || column != 0) return;
        // Hidden plates are kept by name, not by row, so the choice holds on pages that list other
        // plates.
        const std::string name = item->data(1, Qt::UserRole).toString().toStdString();
        if (item->checkState(0) == Qt::Checked)
            m_hidden.erase(name);
        else
            m_hidden.insert(name);
        lookChanged();
    });
    connect(m_list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        // A click on the name of the plate shown alone brings all back; a click in another column
        // leaves the solo choice as it is.
        if (column == 1)
            showOnly(soloRow() == m_list->indexOfTopLevelItem(item)
                         ? -1
                         : m_list->indexOfTopLevelItem(item));
    });
    connect(m_grey, &QCheckBox::toggled, this, [this](bool on) { setSoloGrey(on); });
    connect(m_highlight, &QCheckBox::toggled, this, [this](bool on) { setTacHighlight(on); });
    connect(m_limit, &QSpinBox::valueChanged, this, [this](int v) {
        // Kept by the settings file's own rules; a file the host does not
        // read keeps the limit for this run only.
        writeSetting(MainWindow::settingsPath(), kTacLimitKey, v);
        // With the highlight off look passes a limit of 0, so the new value would change nothing
        // on the page.
        if (m_tacHighlight) lookChanged();
    });

    // The callback runs on the worker's thread, where widgets must not be touched, so it only
    // queues a call to delivered. Qt drops queued calls whose context object, the panel, is gone.
    m_worker = std::make_unique<SepWorker>([this](std::uint64_t source, int page, double ppi,
                                                  bool overprint,
                                                  std::shared_ptr<const host::sep::Planes> p) {
        QMetaObject::invokeMethod(
            this,
            [this, source, page, ppi, overprint, p] { delivered(source, page, ppi, overprint, p); },
            Qt::QueuedConnection);
    });
}

SeparationsPanel::~SeparationsPanel() {
    // Joining the thread first means that no callback can use the panel while it is taken apart.
    // The view is then left, so that it keeps no pointer to this painter.
    m_worker.reset();  // no more deliveries
    setView(nullptr);
}

// Forgets what was rendered and reads the document's revision and inks afresh. Hidden and solo
// plates are left alone, since setView also calls this for the same document after an edit.
void SeparationsPanel::reset() {
    m_pages.clear();
    m_doc = m_view ? m_view->document() : nullptr;
    m_revision = 0;
    // Planes still being rendered from the earlier state carry the old number, and delivered
    // discards them.
    ++m_source;
    m_inks.clear();
    m_sourcePath.clear();
    m_sourceBytes.reset();
    if (m_doc) {
        try {
            m_revision = host::pd::revision(host::av::pdDocument(m_doc));
            m_inks = arrangedInks(m_doc);
        } catch (const HostError&) {
            // A document that cannot be read is treated as none, and paintPage then declines its
            // pages.
            m_doc = nullptr;
        }
    }
    ++m_arrangementGen;
}

// Called with the current view again, this only checks for edits; with another view or document it
// moves the painter and the signal connections over and starts with every plate shown.
void SeparationsPanel::setView(PageView* view) {
    if (view == m_view && (!view || view->document() == m_doc)) {
        // The same document: rendered again only once it changed.
        try {
            // An unchanged revision keeps the rendered pages. If the revision cannot be read,
            // control falls through to reset.
            if (!m_doc || host::pd::revision(host::av::pdDocument(m_doc)) == m_revision) return;
        } catch (const HostError&) {
        }
        reset();
        if (m_view) m_view->viewport()->update();
        updateRows();
        return;
    }
    if (m_view) {
        m_view->setPagePainter(nullptr);
        disconnect(m_viewChanged);
        disconnect(m_pointerMoved);
    }
    m_view = view;
    // Another document: every plate shown again.
    m_hidden.clear();
    m_solo.clear();
    ++m_lookGen;
    reset();
    if (m_view) {
        m_viewChanged = connect(m_view, &PageView::viewChanged, this, [this] {
            // The connection stays while the panel is inactive, but scrolling then costs nothing.
            if (!m_active) return;
            // Scrolling fast would otherwise leave a long queue of pages already passed.
            if (m_worker) m_worker->keep(m_view->firstVisiblePage(), m_view->lastVisiblePage());
            trim();
            updateRows();
        });
        m_pointerMoved = connect(m_view, &PageView::pointerMoved, this,
                                 [this](QPointF at) { updatePointer(at); });
        m_view->setPagePainter(m_active ? this : nullptr);
    }
    updateRows();
}

// Rendered pages are kept when the panel is switched off, so switching it on again can show them
// at once.
void SeparationsPanel::setActive(bool on) {
    m_active = on;
    if (m_view) m_view->setPagePainter(on ? this : nullptr);
    updateRows();
}

// Overprint is part of the rendering, so other planes are needed. The old ones stay: paintPage
// sees the mismatch, asks again and shows the old picture until the new planes come.
void SeparationsPanel::setOverprint(bool on) {
    if (m_overprint == on) return;
    m_overprint = on;
    if (m_view) m_view->viewport()->update();
}

// How inks are put together into plates does not alter the rendered planes, so the pages are kept
// and ready arranges them again.
void SeparationsPanel::arrangementChanged(AVDoc doc) {
    if (doc != m_doc) return;
    try {
        m_inks = arrangedInks(doc);
    } catch (const HostError&) {
        return;
    }
    ++m_arrangementGen;
    lookChanged();
}

// Pictures are not rebuilt here: the new generation makes them stale, and each page is composed
// again when it is next painted.
void SeparationsPanel::lookChanged() {
    ++m_lookGen;
    if (m_view) m_view->viewport()->update();
    updateRows();
}

// The view's own resolution, at least 1 and lowered so that the page stays within kPagePixels. A
// page of 612 by 792 points has 484704 square points, which gives 72 * sqrt(8388608 / 484704),
// about 300 ppi at most, however far the view is enlarged.
double SeparationsPanel::wantedPpi(int page) const {
    const QRectF box = m_view->pageBox(page);
    double ppi = 72.0 * m_view->devicePixelsPerPoint();
    const double points = std::max(1.0, box.width() * box.height());
    const double most = 72.0 * std::sqrt(kPagePixels / points);
    return std::max(1.0, std::min(ppi, most));
}

void SeparationsPanel::request(int page, double ppi) {
    Entry& e = m_pages[page];
    // paintPage asks at every repaint, so the same wish must not queue a job again.
    if (e.wanted > 0 && std::abs(e.wanted - ppi) < 1e-6 && e.wantedOverprint == m_overprint) return;
    e.wanted = ppi;
    e.wantedOverprint = m_overprint;
    if (m_sourceId != m_source) {
        // What the renderer reads, once per state of the document: the file
        // itself while it holds the document, else one copy of its bytes.
        m_sourcePath.clear();
        m_sourceBytes.reset();
        try {
            host::pd::Document* pd = host::av::pdDocument(m_doc);
            m_sourcePath = host::pd::unchangedFile(pd);
            if (m_sourcePath.empty())
                m_sourceBytes = std::make_shared<const std::string>(host::pd::currentBytes(pd));
        } catch (const std::exception&) {
            e.failed = true;
            return;
        }
        // Noted only after a successful read, so that a failed one is tried again when another
        // page is asked for.
        m_sourceId = m_source;
    }
    SepWorker::Source source;
    source.id = m_source;
    source.path = m_sourcePath;
    source.bytes = m_sourceBytes;
    m_worker->request(source, page, ppi, m_overprint);
}

// Takes over a page's planes on the panel's thread. Results of an earlier document state, or for a
// page trimmed since, are dropped.
void SeparationsPanel::delivered(std::uint64_t source, int page, double ppi, bool overprint,
                                 std::shared_ptr<const host::sep::Planes> planes) {
    if (source != m_source) return;
    auto it = m_pages.find(page);
    if (it == m_pages.end()) return;
    Entry& e = it->second;
    // A result for an earlier zoom or overprint setting is still shown, but the later wish stays
    // open until its own planes come.
    if (std::abs(e.wanted - ppi) < 1e-6 && e.wantedOverprint == overprint) e.wanted = 0;
    e.failed = !planes;
    e.planes = std::move(planes);
    e.overprint = overprint;
    // New planes may hold other plates, so both steps in ready are marked as out of date.
    e.arrangementGen = 0;
    e.lookGen = 0;
    trim();
    if (m_view) m_view->viewport()->update();
    updateRows();
    emit pageRendered(page);
}

// The page's entry with arrangement and picture up to date, or null while it has no planes.
// Callers that read rows, coverage or the picture go through here first.
SeparationsPanel::Entry* SeparationsPanel::ready(int page) {
    auto it = m_pages.find(page);
    if (it == m_pages.end() || !it->second.planes) return nullptr;
    Entry& e = it->second;
    if (e.arrangementGen != m_arrangementGen) {
        e.arrangement = host::sep::arrange(m_inks, e.planes->plates);
        e.arrangementGen = m_arrangementGen;
        // The look indexes the arrangement's rows, so a new arrangement also makes the picture
        // stale.
        e.lookGen = 0;
        e.maxTac = -1;  // counted by the next picture
    }
    if (e.lookGen != m_lookGen) {
        // This format takes four bytes a pixel, so lines have no padding and composite can write
        // the picture as one run of integers.
        QImage image(e.planes->width, e.planes->height, QImage::Format_RGB32);
        host::sep::PageStats stats;
        host::sep::composite(*e.planes, e.arrangement, look(e),
                             reinterpret_cast<std::uint32_t*>(image.bits()),
                             e.maxTac < 0 ? &stats : nullptr);
        // Coverage and the largest total are measured once per arrangement, since they do not
        // depend on which plates are shown; a later change of look skips the count.
        if (e.maxTac < 0) {
            e.coverage = std::move(stats.coverage);
            e.maxTac = stats.maxTac;
        }
        const int turn = m_view ? m_view->pageRotation(page) : 0;
        // Only the picture is turned. The planes stay unrotated, and tintsAt relies on that.
        e.image = turn ? image.transformed(QTransform().rotate(turn)) : image;
        e.lookGen = m_lookGen;
    }
    return &e;
}

// Translates the choices made by name into this page's row order. When the page lacks the solo
// plate, no row matches and solo keeps its default.
host::sep::Look SeparationsPanel::look(const Entry& e) const {
    host::sep::Look l;
    for (std::size_t r = 0; r < e.arrangement.rows.size(); ++r) {
        const std::string& name = e.arrangement.rows[r].name;
        l.shown.push_back(!m_hidden.count(name));
        if (!m_solo.empty() && name == m_solo) l.solo = int(r);
    }
    l.soloGrey = m_soloGrey;
    l.tacLimit = m_tacHighlight ? m_limit->value() : 0;
    return l;
}

// Draws the page and returns true, or returns false without drawing when there is no readable
// document or the page's rendering failed.
bool SeparationsPanel::paintPage(QPainter& painter, int page, const QRectF& target) {
    if (!m_view || !m_doc) return false;
    const double ppi = wantedPpi(page);
    auto it = m_pages.find(page);
    // Returning before request keeps a page that cannot be rendered from being asked for at each
    // repaint.
    if (it != m_pages.end() && it->second.failed && !it->second.planes) return false;
    Entry* e = ready(page);
    // Planes serve while they are within a factor of 1.3 either way. Planes at 150 ppi do for a
    // wanted 190, since 150 * 1.3 is 195, but not for 200; nor for 110, where 143 is the most
    // accepted.
    const bool fresh = e && e->overprint == m_overprint && e->planes->ppi * kPpiSlack >= ppi &&
                       e->planes->ppi <= ppi * kPpiSlack;
    // The picture in hand is still drawn below, stretched to the target, so zooming does not blank
    // the page.
    if (!fresh) request(page, ppi);
    if (!e) {
        painter.fillRect(target, Qt::white);
        painter.setPen(Qt::darkGray);
        painter.drawText(target, Qt::AlignCenter, tr("Rendering page %1\u2026").arg(page + 1));
        return true;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, e->image);
    painter.restore();
    return true;
}

bool SeparationsPanel::settled() const {
    if (!m_view || !m_active) return true;
    for (int p = m_view->firstVisiblePage(); p <= m_view->lastVisiblePage(); ++p) {
        auto it = m_pages.find(p);
        // An entry is made by the first request, so a visible page without one has not been
        // painted yet.
        if (it == m_pages.end()) return false;
        if (it->second.wanted > 0) return false;
    }
    return true;
}

// Drops rendered pages until planes and pictures fit in kCacheBytes.
void SeparationsPanel::trim() {
    if (!m_view) return;
    const int first = m_view->firstVisiblePage(), last = m_view->lastVisiblePage();
    std::size_t bytes = 0;
    for (const auto& [page, e] : m_pages)
        if (e.planes) bytes += e.planes->samples.size() + std::size_t(e.image.sizeInBytes());
    while (bytes > kCacheBytes) {
        // The page farthest from those in view goes first.
        auto far = m_pages.end();
        int distance = 0;
        for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
            // Zero or less for a page in view, which is therefore never chosen. With pages 3 to 5
            // in view, page 4 gives -1, page 1 gives 2 and page 9 gives 4, so page 9 goes first.
            const int d = it->first < first ? first - it->first : it->first - last;
            if (d > 0 && it->second.planes && d > distance) far = it, distance = d;
        }
        // What is left is in view and may exceed the limit by itself.
        if (far == m_pages.end()) return;
        bytes -= far->second.planes->samples.size() + std::size_t(far->second.image.sizeInBytes());
        m_pages.erase(far);
    }
}

// ---- Rows -----------------------------------------------------------------

int SeparationsPanel::rowCount() const { return m_list->topLevelItemCount(); }

// The bare plate name comes from the item's data, because the visible text may end in a suffix for
// its kind.
QString SeparationsPanel::rowName(int row) const {
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    return item ? item->data(1, Qt::UserRole).toString() : QString();
}

double SeparationsPanel::rowCoverage(int row) const {
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    return item ? item->data(2, Qt::UserRole).toDouble() : -1;
}

bool SeparationsPanel::rowShown(int row) const {
    return !m_hidden.count(rowName(row).toStdString());
}

void SeparationsPanel::setRowShown(int row, bool shown) {
    // Goes through the check mark, so the itemChanged handler updates m_hidden just as for a
    // click.
    if (QTreeWidgetItem* item = m_list->topLevelItem(row))
        item->setCheckState(0, shown ? Qt::Checked : Qt::Unchecked);
}

// A negative row ends the solo view. The plate is remembered by name, so it stays alone on other
// pages whatever its row there.
void SeparationsPanel::showOnly(int row) {
    m_solo = row >= 0 ? rowName(row).toStdString() : std::string();
    lookChanged();
}

// Also -1 when a solo plate is set but the list has no row of that name.
int SeparationsPanel::soloRow() const {
    for (int r = 0; r < rowCount(); ++r)
        if (!m_solo.empty() && rowName(r).toStdString() == m_solo) return r;
    return -1;
}

void SeparationsPanel::setSoloGrey(bool grey) {
    // setChecked emits toggled, which calls this method again; the box then agrees, so the nesting
    // ends there.
    if (m_grey->isChecked() != grey) m_grey->setChecked(grey);
    m_soloGrey = grey;
    if (!m_solo.empty()) lookChanged();
}

void SeparationsPanel::setTacHighlight(bool on) {
    if (m_highlight->isChecked() != on) m_highlight->setChecked(on);
    m_tacHighlight = on;
    lookChanged();
}

// Through the spin box, so the value is held to 1 to 400 and saved like one typed in.
void SeparationsPanel::setTacLimit(int percent) { m_limit->setValue(percent); }
int SeparationsPanel::tacLimit() const { return m_limit->value(); }

// The largest ink total on the current page, or -1 while it has no planes or they have not been
// counted yet.
double SeparationsPanel::pageMaxTac() const {
    if (!m_view) return -1;
    auto it = m_pages.find(m_view->currentPage());
    return it != m_pages.end() && it->second.planes ? it->second.maxTac : -1;
}

double SeparationsPanel::coveragePpi() const {
    if (!m_view) return 0;
    auto it = m_pages.find(m_view->currentPage());
    return it != m_pages.end() && it->second.planes ? it->second.planes->ppi : 0;
}

// Brings the list and the page line in step with the current page. It may compose the page's
// picture, since coverage is measured along with it.
void SeparationsPanel::updateRows() {
    Entry* e = m_view && m_active ? ready(m_view->currentPage()) : nullptr;
    if (!e) {
        m_pageInfo->setText(!m_view ? tr("No document is open.")
                            : m_active
                                ? tr("Rendering page %1\u2026").arg(m_view->currentPage() + 1)
                                : QString());
        // While a page is being rendered the old rows stay, so the list does not flicker from page
        // to page.
        if (!m_view) m_list->clear();
        return;
    }
    const std::vector<host::sep::PlateRow>& rows = e->arrangement.rows;
    m_filling = true;
    // Rows are rebuilt only when the names or their order differ; otherwise the items are reused,
    // which keeps the current row for someone working by keyboard.
    bool same = int(rows.size()) == m_list->topLevelItemCount();
    for (int r = 0; same && r < int(rows.size()); ++r)
        same = rowName(r).toStdString() == rows[std::size_t(r)].name;
    if (!same) {
        m_list->clear();
        for (const host::sep::PlateRow& row : rows) {
            auto* item = new QTreeWidgetItem(m_list);
            const QString name = QString::fromStdString(row.name);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setIcon(0, swatch(row.cmyk, row.kind));
            item->setText(1, name + kindSuffix(row.kind));
            item->setData(1, Qt::UserRole, name);
            QStringList merged;
            for (const std::string& ink : row.inks) merged << QString::fromStdString(ink);
            item->setToolTip(
                1, merged.isEmpty() ? name : tr("%1, with %2").arg(name, merged.join(", ")));
            item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        }
        // Gives the keys a row to act on straight away.
        if (m_list->topLevelItemCount()) m_list->setCurrentItem(m_list->topLevelItem(0));
    }
    for (int r = 0; r < int(rows.size()); ++r) {
        QTreeWidgetItem* item = m_list->topLevelItem(r);
        item->setCheckState(
            0, m_hidden.count(rows[std::size_t(r)].name) ? Qt::Unchecked : Qt::Checked);
        const double c = e->coverage[std::size_t(r)];
        item->setText(2, tr("%1 %").arg(c, 0, 'f', 1));
        item->setData(2, Qt::UserRole, c);
        QFont f = item->font(1);
        f.setBold(!m_solo.empty() && rows[std::size_t(r)].name == m_solo);
        item->setFont(1, f);
    }
    m_filling = false;
    m_pageInfo->setText(tr("Page %1 at %2 ppi: largest total (TAC) %3 %")
                            .arg(m_view->currentPage() + 1)
                            .arg(e->planes->ppi, 0, 'f', 0)
                            .arg(e->maxTac, 0, 'f', 1));
}

// The plates' tints in percent under a point of the view, in row order, and their total. False off
// the page or when its planes are not ready; the outputs are then untouched.
bool SeparationsPanel::tintsAt(QPointF device, std::vector<double>* tints, double* total) const {
    if (!m_view || !m_active) return false;
    const int page = m_view->pageAtView(device.y());
    if (page < 0) return false;
    auto it = m_pages.find(page);
    // An arrangement from before the last change has other rows than the list, so nothing is told
    // until ready has redone it.
    if (it == m_pages.end() || !it->second.planes || it->second.arrangementGen != m_arrangementGen)
        return false;
    const Entry& e = it->second;
    const host::sep::Planes& p = *e.planes;
    const QPointF u = m_view->userPointAt(page, device);
    // User space is in points with y upwards, while the planes count pixels down from the top. At
    // 144 ppi, a point 36.3 points right of the left edge is at 72.6, so in pixel column 72.
    const int x = int(std::floor((u.x() - p.left) * p.ppi / 72.0));
    const int y = int(std::floor((p.top - u.y()) * p.ppi / 72.0));
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return false;
    std::vector<int> t;
    host::sep::rowTints(p, e.arrangement, std::size_t(y) * std::size_t(p.width) + std::size_t(x),
                        t);
    tints->clear();
    *total = 0;
    for (std::size_t r = 0; r < t.size(); ++r) {
        // A sample of 204 is 80 % and one of 153 is 60 %. If both plates count, the total is 140
        // %, so totals above 100 are normal.
        tints->push_back(100.0 * t[r] / 255.0);
        if (host::sep::countsInTac(e.arrangement.rows[r].kind)) *total += tints->back();
    }
    return true;
}

void SeparationsPanel::updatePointer(QPointF device) {
    std::vector<double> tints;
    double total = 0;
    if (!tintsAt(device, &tints, &total)) {
        m_pointer->clear();
        return;
    }
    const int page = m_view->pageAtView(device.y());
    // tintsAt has just found this page's entry, so at cannot throw here.
    const Entry& e = m_pages.at(page);
    QStringList parts;
    for (std::size_t r = 0; r < tints.size(); ++r)
        if (tints[r] > 0)
            parts << tr("%1 %2 %")
                         .arg(QString::fromStdString(e.arrangement.rows[r].name))
                         .arg(tints[r], 0, 'f', 0);
    m_pointer->setText(tr("Under the pointer: %1; total %2 %")
                           .arg(parts.isEmpty() ? tr("no ink") : parts.join(", "))
                           .arg(total, 0, 'f', 0));
}

// Handles the list's keys. Returning true keeps a key from the tree, whose own answer to Space
// could flip the check mark a second time.
bool SeparationsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int row =
            m_list->currentItem() ? m_list->indexOfTopLevelItem(m_list->currentItem()) : -1;
        switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (row >= 0) showOnly(soloRow() == row ? -1 : row);
                return true;
            case Qt::Key_Space:
                if (row >= 0) setRowShown(row, !rowShown(row));
                return true;
            case Qt::Key_Escape:
                // Both choices are cleared directly and redrawn once, rather than row by row,
                // which also frees plates that the current page does not list.
                m_hidden.clear();
                m_solo.clear();
                lookChanged();
                return true;
            default:
                break;
        }
    }
    return QDockWidget::eventFilter(watched, event);
}

}  // namespace host::gui
