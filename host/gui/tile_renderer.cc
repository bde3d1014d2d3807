/*
 * Runs one worker thread that turns requests for page tiles into images. Callers leave the newest
 * source and the waiting requests under a mutex and wake the thread; its loop opens a changed
 * source first, then takes one request at a time, renders it with the mutex free and passes the
 * result to the callback. A cancel flag, polled by Poppler during a render, ends work that a newer
 * request, a new source or destruction has made useless.
 */
#include "host/gui/tile_renderer.h"

#include <QRect>
#include <QVariant>
#include <algorithm>

namespace host::gui {
namespace {

std::atomic<void (*)(int)> gProbe{nullptr};

}  // namespace

TileRenderer::TileRenderer(Done done) : m_done(std::move(done)), m_thread([this] { run(); }) {}

TileRenderer::~TileRenderer() {
    {
        // The flags change under the mutex so that the thread cannot miss them between testing its
        // condition and going to sleep. The join comes before the members the thread uses are
        // destroyed.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_waiting.clear();
        m_cancel = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void TileRenderer::setProbe(void (*probe)(int)) { gProbe = probe; }

void TileRenderer::setSource(std::uint64_t id, const PopplerSource& source) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sourceId = id;
        m_source = source;
        m_waiting.clear();
        if (m_running) m_cancel = true;
    }
    m_wake.notify_all();
}

void TileRenderer::want(std::vector<Want> wants) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running) {
            // Still needed while one of its tiles is: those it renders are
            // not asked for again.
            bool needed = false;
            for (Want& w : wants) {
                if (w.page != m_job.page || w.dpi != m_job.dpi) continue;
                const auto before = w.tiles.size();
                // With tiles (0,0) and (1,0) being rendered, a request for (1,0) and (2,0) at the
                // same page and dpi shrinks to (2,0), and the change of size marks the render as
                // needed.
                w.tiles.erase(std::remove_if(w.tiles.begin(), w.tiles.end(),
                                             [&](const std::pair<int, int>& t) {
                                                 return std::find(m_job.tiles.begin(),
                                                                  m_job.tiles.end(),
                                                                  t) != m_job.tiles.end();
                                             }),
                              w.tiles.end());
                needed = needed || w.tiles.size() != before;
            }
            if (!needed) m_cancel = true;
        }
        m_waiting.clear();
        for (Want& w : wants)
            if (!w.tiles.empty()) m_waiting.push_back(std::move(w));
    }
    m_wake.notify_all();
}

bool TileRenderer::shouldStop(const QVariant& self) {
    auto* renderer = static_cast<TileRenderer*>(self.value<void*>());
    if (void (*probe)(int) = gProbe.load()) probe(renderer->m_renderingPage);
    return renderer->m_cancel.load();
}

void TileRenderer::run() {
    std::shared_ptr<void> keep;  // what pdf reads; outlives it
    std::unique_ptr<Poppler::Document> pdf;
    std::uint64_t open = 0;      // the source pdf is
    for (;;) {
        std::uint64_t id = 0;
        PopplerSource source;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Both ids start at 0, so no source is opened until setSource() gives another number.
            m_wake.wait(lock, [&] { return m_stop || m_sourceId != open || !m_waiting.empty(); });
            if (m_stop) return;
            id = m_sourceId;
            if (id == open) {
                // m_job changes only here, under the mutex and with m_running false, so render()
                // can read it unlocked while want() compares against it.
                m_job = std::move(m_waiting.front());
                m_waiting.pop_front();
                m_running = true;
                m_cancel = false;
            } else {
                source = m_source;
            }
        }
        if (id != open) {
            // Opened before anything is asked of it: the first paint asks
            // while this goes on.
            pdf.reset();
            keep.reset();
            pdf = openPoppler(source, keep);
            if (pdf) {
                pdf->setRenderHint(Poppler::Document::Antialiasing);
                pdf->setRenderHint(Poppler::Document::TextAntialiasing);
                pdf->setRenderHint(Poppler::Document::TextHinting);
            }
            // Recorded even when opening failed, or the loop would try the same source again
            // without end; jobs for it then yield tiles with null images.
            open = id;
            continue;
        }
        auto done = std::make_shared<Rendered>();
        done->source = id;
        render(m_job, pdf.get(), done.get());
        bool wanted = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running = false;
            wanted = !m_cancel && !m_stop && id == m_sourceId;
        }
        // Called with the mutex released, so the callback can itself call want() or setSource()
        // without deadlock.
        if (wanted) m_done(std::move(done));
    }
}

// Renders the box around the tiles wanted in one pass, then cuts it up.
void TileRenderer::render(const Want& job, Poppler::Document* pdf, Rendered* out) {
    out->page = job.page;
    out->dpi = job.dpi;
    QRect area;
    for (const auto& [column, row] : job.tiles)
        area |= QRect(column * job.side, row * job.side, job.side, job.side);
    // With side 256 and a page 600 pixels wide, column 2 spans 512 to 767 and is cut to 512 to
    // 599, 88 pixels.
    area &= QRect(QPoint(0, 0), job.pixels);
    QImage image;
    m_renderingPage = job.page;
    std::unique_ptr<Poppler::Page> page = pdf && !area.isEmpty() ? pdf->page(job.page) : nullptr;
    if (page)
        image = page->renderToImage(job.dpi, job.dpi, area.x(), area.y(), area.width(),
                                    area.height(), Poppler::Page::Rotate0, nullptr, nullptr,
                                    &TileRenderer::shouldStop, QVariant::fromValue<void*>(this));
    m_renderingPage = -1;
    if (m_cancel) return;
    // Pages are rendered on opaque paper: without the alpha channel, tiles
    // are copied to the screen rather than blended.
    if (image.format() == QImage::Format_ARGB32) image.reinterpretAsFormat(QImage::Format_RGB32);
    for (const auto& [column, row] : job.tiles) {
        Tile tile{column, row, QImage()};
        const QRect cell = QRect(column * job.side, row * job.side, job.side, job.side) & area;
        if (!image.isNull() && !cell.isEmpty()) {
            // The image starts at the area's corner, not the page's, so the cell is shifted by
            // that corner before copying.
            tile.image = image.copy(cell.translated(-area.topLeft()));
            tile.image.setDevicePixelRatio(job.ratio);
        }
        out->tiles.push_back(std::move(tile));
    }
}

}  // namespace host::gui
