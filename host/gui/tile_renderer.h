// The page view's renderer: Poppler renders the tiles a view asks for on a
// thread of its own, from a Poppler document of its own (a Poppler document
// is used by one thread only), so the window never waits for a page.
//
// The view tells it, at each paint, every tile it still needs, the page it
// shows most first; that replaces whatever waits. The render under way goes
// on only while the view still needs one of its tiles at its resolution:
// else (the page left, the zoom changed, another document state) Poppler is
// stopped at its next check and the render dropped. A page's tiles are
// rendered in one pass of Poppler over the page (its content read once
// however many tiles it needs), and handed back on the renderer's thread.
#pragma once

#include <QImage>
#include <QSize>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "host/gui/poppler_source.h"

namespace host::gui {

class TileRenderer {
public:
    // Tiles of one page at one resolution: columns and rows of squares
    // `side` device pixels wide, from the page's top-left corner.
    struct Want {
        int page = 0;
        double dpi = 0;
        double ratio = 1;  // the device pixel ratio the tiles are for
        int side = 0;
        QSize pixels;                            // the whole page at dpi
        std::vector<std::pair<int, int>> tiles;  // column, row
    };
    struct Tile {
        int column = 0, row = 0;
        QImage image;  // null where Poppler gave nothing
    };
    struct Rendered {
        std::uint64_t source = 0;
        int page = 0;
        double dpi = 0;
        std::vector<Tile> tiles;
    };
    // Called on the renderer's thread with each render finished.
    using Done = std::function<void(std::shared_ptr<const Rendered>)>;

    explicit TileRenderer(Done done);
    // Stops the render under way at Poppler's next check, and waits for the thread.
    ~TileRenderer();
    TileRenderer(const TileRenderer&) = delete;
    TileRenderer& operator=(const TileRenderer&) = delete;

    // Renders from `source` from now on (opening it at once), numbered `id`
    // in what it hands back; what was asked before is dropped.
    void setSource(std::uint64_t id, const PopplerSource& source);
    // The tiles needed now, the most wanted first.
    void want(std::vector<Want> wants);

    // A test aid: called on the rendering thread, with the page, each time
    // Poppler asks whether to go on with a render. Null: none.
    static void setProbe(void (*probe)(int page));

private:
    static bool shouldStop(const QVariant& self);
    void run();
    void render(const Want& job, Poppler::Document* pdf, Rendered* out);

    Done m_done;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Want> m_waiting;
    std::uint64_t m_sourceId = 0;
    PopplerSource m_source;
    bool m_stop = false;
    bool m_running = false;  // m_job is being rendered
    Want m_job;
    std::atomic<bool> m_cancel{false};  // the render under way is no longer wanted
    int m_renderingPage = -1;           // the renderer's thread's own
    std::thread m_thread;               // last: started once the rest is there
};

}  // namespace host::gui
