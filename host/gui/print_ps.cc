// Printing to PostScript: Poppler's PostScript output device writes the
// job through a CommentsDevice, which sends notification 55 where the
// header comments end.
//
// The device is driven page by page on one Poppler document, as pdftops
// drives it: Poppler-Qt6's converter would have each page read through a
// fresh copy of the cross-reference table, which costs time in proportion
// to the document for every page (and unpacks object streams again each
// time). Poppler reads the document's file itself while that holds the
// document as it is, and one copy of the current bytes otherwise.

#include <poppler/Error.h>
#include <poppler/GlobalParams.h>
#include <poppler/PDFDoc.h>
#include <poppler/PSOutputDev.h>
#include <poppler/Page.h>
#include <poppler/Stream.h>
#include <poppler/goo/GooString.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/gui/comments_device.h"
#include "host/gui/flatten_ps.h"
#include "host/gui/host_gui.h"
#include "host/gui/job_spaces.h"
#include "host/gui/page_inks.h"
#include "host/pd/host_pd.h"
#include "host/sep/separations.h"

namespace host::gui {
namespace {

// Poppler's complaints about a damaged file are no news to the job: what
// it cannot print fails the print.
void quietPoppler(ErrorCategory, Goffset, const char*) {}

// The document as Poppler reads it, with what it reads from.
struct PopplerInput {
    std::string file;   // the file Poppler reads, or empty
    std::string bytes;  // empty while Poppler reads the file itself
    std::unique_ptr<PDFDoc> doc;
};

bool readable(PDFDoc& doc, host::pd::Document* pd) {
    return doc.isOk() && doc.getNumPages() == host::pd::pageCount(pd);
}

// `in` stays where it is: Poppler reads the bytes in place.
void openInput(host::pd::Document* pd, PopplerInput& in) {
    const std::string file = host::pd::unchangedFile(pd);
    if (!file.empty()) {
        in.doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(file));
        // A damaged file that QPDF repaired may read otherwise in Poppler:
        // then it reads QPDF's repair, as a save would write it.
        if (readable(*in.doc, pd)) {
            in.file = file;
            return;
        }
    }
    in.doc.reset();
    in.bytes = host::pd::currentBytes(pd);
    in.doc = std::make_unique<PDFDoc>(
        new MemStream(in.bytes.data(), 0, static_cast<Goffset>(in.bytes.size()), Object(objNull)));
    if (!in.doc->isOk() || in.doc->getNumPages() < 1) host::raise(pdErrDamaged);
}

// The largest file openInputInMemory reads into memory.
constexpr qint64 kMaxFileInMemory = qint64(256) << 20;

// As openInput, except that a file up to kMaxFileInMemory is read into
// memory first: Poppler reads a file a few hundred bytes at a time, one
// system call each, which for a walk through every page costs more than
// the pages' reading itself.
void openInputInMemory(host::pd::Document* pd, PopplerInput& in) {
    const std::string file = host::pd::unchangedFile(pd);
    QFile f(QString::fromStdString(file));
    if (!file.empty() && f.open(QIODevice::ReadOnly) && f.size() <= kMaxFileInMemory) {
        const QByteArray bytes = f.readAll();
        if (bytes.size() == f.size()) {
            in.bytes.assign(bytes.constData(), std::size_t(bytes.size()));
            in.doc = std::make_unique<PDFDoc>(new MemStream(
                in.bytes.data(), 0, static_cast<Goffset>(in.bytes.size()), Object(objNull)));
            if (readable(*in.doc, pd)) return;
        }
    }
    in.doc.reset();
    in.bytes.clear();
    openInput(pd, in);
}

// A document with colour spaces Poppler refuses prints from a copy where
// they are repaired (host/gui/job_spaces.h); `in` reads that copy then.
void repairInput(PopplerInput& in) {
    if (!hasRefusedSpaces(*in.doc, quietPoppler)) return;
    std::string repaired = repairRefusedSpaces(*in.doc, in.file, in.bytes, quietPoppler);
    if (repaired.empty()) return;
    auto doc = std::make_unique<PDFDoc>(
        new MemStream(repaired.data(), 0, static_cast<Goffset>(repaired.size()), Object(objNull)));
    if (!doc->isOk() || doc->getNumPages() != in.doc->getNumPages()) return;
    // The new document reads the string's buffer, which moves with it.
    in.doc = std::move(doc);
    in.bytes = std::move(repaired);
    in.file.clear();
}

// Poppler writes the job a few bytes at a time; they go on in large
// pieces, in order.
class JobBuffer {
public:
    explicit JobBuffer(CommentsDevice& job) : job_(job) { bytes_.reserve(kSize); }
    static void write(void* buffer, const char* data, size_t len) {
        auto& b = *static_cast<JobBuffer*>(buffer);
        if (b.bytes_.size() + len > kSize) b.flush();
        if (len >= kSize)
            b.job_.write(data, len);
        else
            b.bytes_.append(data, len);
    }
    void flush() {
        if (!bytes_.empty()) job_.write(bytes_.data(), bytes_.size());
        bytes_.clear();
    }

private:
    static constexpr size_t kSize = 64 * 1024;
    CommentsDevice& job_;
    std::string bytes_;
};

// Lets the notification's handlers write into the job; the stream is
// closed when they are done, unless one of them closed it. Returns the
// number of bytes they wrote; *handled is false when a handler failed.
// Nothing is thrown: this runs inside Poppler's writing of the job.
// `comments` gets what they wrote.
std::size_t sendCommentsNotification(PDDoc pd, const CommentsDevice::Target& job, bool* handled,
                                     std::string& comments) {
    std::size_t written = 0;
    ASStm stm = host::streamHandle(
        host::callbackWriteStream([&job, &written, &comments](const char* data, size_t n) {
            if (!job(data, n)) host::raise(pdErrWriteFailed);
            written += n;
            comments.append(data, n);
        }));
    *handled = host::av::sendWillPrintPSComments(pd, stm);
    try {
        host::streamClose(stm);
    } catch (const HostError&) {
        // A handler closed it already.
    }
    return written;
}

// The bytes a PostScript string's text (between its parentheses) stands
// for: its escapes (\n, \r, \t, \b, \f, \\, \(, \), \ddd in octal)
// undone, a backslash before any other character dropped.
std::string unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c >= '0' && c <= '7') {
            int v = 0;
            for (int digits = 0; digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7';
                 ++digits, ++i)
                v = v * 8 + (text[i] - '0');
            --i;
            out += static_cast<char>(v & 0xFF);
            continue;
        }
        switch (c) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

// The inks a comment block announces (its "%%DocumentCustomColors:" line
// and the "%%+" lines that go on from it), in its order, as their bytes.
std::vector<std::string> announcedInks(const std::string& comments) {
    std::vector<std::string> inks;
    bool inList = false;
    std::size_t at = 0;
    while (at < comments.size()) {
        std::size_t end = comments.find_first_of("\r\n", at);
        if (end == std::string::npos) end = comments.size();
        const std::string_view line(comments.data() + at, end - at);
        at = end + 1;
        // (C++17 here: QPDF's headers ask for it under clang.)
        auto startsWith = [&line](std::string_view head) {
            return line.substr(0, head.size()) == head;
        };
        const bool first = startsWith("%%DocumentCustomColors:");
        if (first || (inList && startsWith("%%+"))) {
            inList = true;
            const std::size_t open = line.find('('), close = line.rfind(')');
            if (open != std::string_view::npos && close != std::string_view::npos && close > open)
                inks.push_back(unescaped(line.substr(open + 1, close - open - 1)));
        } else {
            inList = false;
        }
    }
    return inks;
}

// The inks a LanguageLevel 2 job paints in process colours instead of on
// their own plates, each with the first page that does: every DeviceN
// colorant (the level has no DeviceN, so Poppler paints the space through
// its alternate), and every spot ink of a page with transparency (Poppler
// rasterises that page in process colours). Pages are added in order.
class Level2Inks {
public:
    void addPage(const PageInks& inks, int page) {
        for (const std::string& ink : inks.deviceN) m_first.emplace(ink, page);
        if (inks.transparency)
            for (const std::string& ink : inks.spot) m_first.emplace(ink, page);
    }
    // Those of `inks`, in their order.
    std::vector<InkInProcess> of(const std::vector<std::string>& inks) const {
        std::vector<InkInProcess> out;
        for (const std::string& ink : inks)
            if (auto found = m_first.find(ink); found != m_first.end())
                out.push_back({ink, found->second});
        return out;
    }

private:
    std::map<std::string, int> m_first;
};

// Complaints Poppler made while level2Inks read pages (Poppler's
// complaints go to whatever thread complains).
std::atomic<int> g_complaints{0};
void countComplaint(ErrorCategory, Goffset, const char*) { ++g_complaints; }

// What a LanguageLevel 2 job of the whole of `doc` paints in process
// colours. Poppler's complaints meanwhile go to `complaints`.
Level2Inks level2Inks(PDFDoc& doc, ErrorCallback complaints) {
    struct Listening {
        explicit Listening(ErrorCallback to) {
            g_complaints = 0;
            setErrorCallback(to);
        }
        ~Listening() { setErrorCallback(quietPoppler); }
    } listening(complaints);
    Level2Inks inProcess;
    for (int page = 1; page <= doc.getNumPages(); ++page)
        inProcess.addPage(scanPageInks(doc, page), page);
    return inProcess;
}

// The most samples (pixels times plates) of one flattened page: 2 GiB,
// an A0 page at 300 ppi with eight plates.
constexpr double kFlattenMaxSamples = 2.0 * (1u << 30);

// Poppler's PostScript device, told page by page what the page paints. At
// LanguageLevel 3 a page with transparency is flattened with its
// separations (host::sep), every other page goes out as Poppler writes it.
// At LanguageLevel 2 Poppler rasterises a page with transparency itself,
// in process colours, and the device notes the inks that go into process
// colours (DeviceN spaces, which that level lacks, and every ink of such a
// page).
class PlateJob : public PSOutputDev {
public:
    PlateJob(JobBuffer& buffer, char* title, const PopplerInput& in, const std::vector<int>& pages,
             int paperWidth, int paperHeight, const PrintOptions& options)
        : PSOutputDev(JobBuffer::write, &buffer, title, in.doc.get(), pages, psModePS, paperWidth,
                      paperHeight, false, false, 0, 0, paperWidth, paperHeight,
                      options.level == 2 ? psRasterizeWhenNeeded : psNeverRasterize, false, nullptr,
                      nullptr, options.level == 2 ? psLevel2 : psLevel3),
          m_buffer(buffer),
          m_in(in),
          m_doc(*in.doc),
          m_level(options.level),
          m_ppi(options.flattenPpi) {}

    // Pages flattened so far.
    int flattened = 0;
    // Pages with transparency that MuPDF could not render, printed as
    // Poppler writes them (opaque).
    std::vector<int> unflattened;
    // Set when a page could not be flattened: the job is not whole.
    bool failed = false;
    // Why, when the separations module could not be loaded.
    std::string missing;

    // At LanguageLevel 2, the inks painted in process colours.
    Level2Inks inProcess;

    bool checkPageSlice(Page* page, double hDPI, double vDPI, int rotate, bool useMediaBox,
                        bool crop, int sliceX, int sliceY, int sliceW, int sliceH, bool printing,
                        bool (*abortCheck)(void*), void* abortData,
                        bool (*annotDecide)(Annot*, void*), void* annotData) override {
        const PageInks inks = scanPageInks(m_doc, page->getNum());
        if (m_level == 2) inProcess.addPage(inks, page->getNum());
        // Writes the job's header before the first page, and at level 2
        // rasterises a page with transparency.
        if (!PSOutputDev::checkPageSlice(page, hDPI, vDPI, rotate, useMediaBox, crop, sliceX,
                                         sliceY, sliceW, sliceH, printing, abortCheck, abortData,
                                         annotDecide, annotData))
            return false;
        if (m_level == 2 || !inks.transparency || failed) return true;
        std::unique_ptr<host::sep::Page> separated;
        try {
            if (!m_separations)
                m_separations = std::make_unique<host::sep::Document>(
                    m_in.file, m_in.file.empty() ? &m_in.bytes : nullptr);
            // A damaged file may read otherwise in MuPDF: its pages are not Poppler's.
            if (m_separations->pageCount() != m_doc.getNumPages())
                throw host::sep::Error("MuPDF reads other pages");
            separated = m_separations->page(page->getNum() - 1, m_ppi);
            // A page too large for its raster at that resolution gets a lower one.
            const double samples = static_cast<double>(separated->width()) * separated->height() *
                                   separated->plates().size();
            if (samples > kFlattenMaxSamples)
                separated = m_separations->page(page->getNum() - 1,
                                                m_ppi * std::sqrt(kFlattenMaxSamples / samples));
        } catch (const host::sep::Error&) {
            // MuPDF cannot read it: Poppler's vector page, opaque.
            unflattened.push_back(page->getNum());
            return true;
        } catch (const host::sep::ModuleMissing& e) {
            // No page can be flattened: the job fails, saying why.
            failed = true;
            missing = e.what();
            return true;
        }
        PDFRectangle box;
        bool cropped = false;
        page->makeBox(72, 72, rotate, useMediaBox, false, sliceX, sliceY, sliceW, sliceH, &box,
                      &cropped);
        int turn = (rotate + page->getRotate()) % 360;
        if (turn < 0) turn += 360;
        GfxState state(72, 72, &box, turn, false);
        startPage(page->getNum(), &state, m_doc.getXRef());
        try {
            writeFlattenedPage(*separated, [this](std::string_view s) {
                JobBuffer::write(&m_buffer, s.data(), s.size());
            });
            ++flattened;
        } catch (const host::sep::Error&) {
            failed = true;
        }
        endPage();
        return false;
    }

private:
    JobBuffer& m_buffer;
    const PopplerInput& m_in;
    PDFDoc& m_doc;
    int m_level;
    int m_ppi;
    std::unique_ptr<host::sep::Document> m_separations;
};

// The job's title: the name of the file at `path`, in Qt's local 8-bit
// text. An ASCII name is that already: it is taken without Qt, so that a
// print does not touch Qt's code for file names and text.
std::string jobTitle(const std::string& path) {
    const bool ascii = std::all_of(path.begin(), path.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return path.substr(path.rfind('/') + 1);
    const QByteArray name = QFileInfo(QString::fromStdString(path)).fileName().toLocal8Bit();
    return std::string(name.constData(), std::size_t(name.size()));
}

// The job of `doc` into `out`.
PrintResult printJob(AVDoc doc, const CommentsDevice::Target& out, const PrintOptions& options) {
    host::pd::Document* pd = host::av::pdDocument(doc);
    // Poppler's settings, shared with any Poppler document alive meanwhile.
    GlobalParamsIniter poppler(quietPoppler);
    PopplerInput in;
    openInput(pd, in);
    repairInput(in);
    PDFDoc& pdf = *in.doc;
    const int count = pdf.getNumPages();
    const int first = options.firstPage ? options.firstPage : 1;
    const int last = options.lastPage ? options.lastPage : count;
    if (first < 1 || last > count || first > last) host::raise(pdErrBadPageNumber);
    std::vector<int> pages;
    for (int i = first; i <= last; ++i) pages.push_back(i);
    // The paper is the first printed page's size as shown (its crop box,
    // turned by its rotation); Poppler centres other sizes on it.
    const bool turned = pdf.getPageRotate(first) % 180 != 0;
    const double width = turned ? pdf.getPageCropHeight(first) : pdf.getPageCropWidth(first);
    const double height = turned ? pdf.getPageCropWidth(first) : pdf.getPageCropHeight(first);
    const int paperWidth = width > 0 ? static_cast<int>(width + 0.5) : 612;
    const int paperHeight = height > 0 ? static_cast<int>(height + 0.5) : 792;
    std::string title = jobTitle(host::pd::filePath(pd));

    PrintResult result;
    std::string comments;
    bool handled = true;
    CommentsDevice job(out, [&] {
        result.comments = sendCommentsNotification(host::pd::handle(pd), out, &handled, comments);
    });
    bool converted = false;
    JobBuffer buffer(job);
    Level2Inks inProcess;
    bool cancelled = false;
    std::string missing;
    {
        // The device writes the job's trailer when it goes.
        PlateJob ps(buffer, title.empty() ? nullptr : title.data(), in, pages, paperWidth,
                    paperHeight, options);
        if (ps.isOk()) {
            const int total = static_cast<int>(pages.size());
            int done = 0;
            for (int page : pages) {
                pdf.displayPage(&ps, page, 72, 72, 0, false, true, true);
                if (options.progress && !options.progress(++done, total)) {
                    cancelled = true;
                    break;
                }
            }
            converted = !ps.failed;
        }
        missing = std::move(ps.missing);
        result.flattened = ps.flattened;
        result.unflattened = std::move(ps.unflattened);
        inProcess = std::move(ps.inProcess);
    }
    buffer.flush();
    job.finish();
    if (cancelled) throw PrintCancelled();
    if (!missing.empty()) throw std::runtime_error(missing);
    // A handler that failed may have written part of its comments: a job
    // with them cut short would pass for a whole one.
    if (!converted || !job.ok() || !handled) host::raise(pdErrWriteFailed);
    result.inProcess = inProcess.of(announcedInks(comments));
    return result;
}

}  // namespace

std::size_t printPostScript(AVDoc doc, QIODevice& out) {
    return printPostScript(doc, out, {}).comments;
}

PrintResult printPostScript(AVDoc doc, QIODevice& out, const PrintOptions& options) {
    return printJob(
        doc,
        [&out](const char* data, size_t n) {
            return out.write(data, static_cast<qint64>(n)) == static_cast<qint64>(n);
        },
        options);
}

struct Level2Query::State {
    // Poppler's settings, for as long as the thread reads.
    GlobalParamsIniter poppler{quietPoppler};
    PopplerInput in;
    std::future<Level2Inks> found;
    std::optional<Level2Inks> answer;
    bool meanwhile = false;
};

Level2Query::Level2Query(AVDoc doc, bool meanwhile) : m_state(std::make_unique<State>()) {
    // What the document is read from is taken here, on the host's thread.
    openInputInMemory(host::av::pdDocument(doc), m_state->in);
    PopplerInput& in = m_state->in;
    m_state->meanwhile = meanwhile;
    m_state->found = std::async(meanwhile ? std::launch::async : std::launch::deferred, [&in] {
        // A print reads a copy where the spaces Poppler refuses are repaired
        // (repairInput), and finding them costs a walk through every object.
        // Poppler complains of each space it refuses as a page meets it, and
        // the copy differs in nothing else a page paints with: pages read
        // without a complaint read the same in it. So the copy is made only
        // when a page read as the document stands complained.
        Level2Inks inProcess = level2Inks(*in.doc, countComplaint);
        if (g_complaints > 0) {
            repairInput(in);
            inProcess = level2Inks(*in.doc, quietPoppler);
        }
        return inProcess;
    });
}

Level2Query::~Level2Query() {
    if (m_state->meanwhile && m_state->found.valid()) m_state->found.wait();
}

std::vector<InkInProcess> Level2Query::of(const std::vector<std::string>& inks) {
    if (!m_state->answer) m_state->answer = m_state->found.get();
    return m_state->answer->of(inks);
}

std::size_t printPostScript(AVDoc doc, const std::string& path, bool waitForReader) {
    return printPostScript(doc, path, {}, waitForReader).comments;
}

PrintResult printPostScript(AVDoc doc, const std::string& path, const PrintOptions& options,
                            bool waitForReader) {
    host::av::pdDocument(doc);  // an unknown document fails before any output
    PrintResult result;
    // Written with stdio: the job's pieces are large already.
    auto print = [&](FILE* file) {
        result = printJob(
            doc, [file](const char* data, size_t n) { return std::fwrite(data, 1, n, file) == n; },
            options);
        if (std::fflush(file) != 0 || std::ferror(file)) host::raise(pdErrWriteFailed);
    };
    if (path == "-") {
        print(stdout);
        return result;
    }
    // The job's target is taken as a save's, except that a FIFO (a pipe to
    // a spooler) or a device is written into as it is.
    host::pd::writeTarget(path,
                          waitForReader ? host::pd::SpecialTarget::writeIntoAndWait
                                        : host::pd::SpecialTarget::writeInto,
                          print);
    return result;
}

}  // namespace host::gui
