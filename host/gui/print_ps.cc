// Printing to PostScript: Poppler writes the job through a CommentsDevice,
// which sends notification 55 where the header comments end. Poppler reads
// the document's file itself while that holds the document as it is.

#include <poppler/qt6/poppler-qt6.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>
#include <memory>

#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/gui/comments_device.h"
#include "host/gui/host_gui.h"
#include "host/gui/poppler_source.h"
#include "host/pd/host_pd.h"

namespace host::gui {
namespace {

// Lets the notification's handlers write into the job; the stream is
// closed when they are done, unless one of them closed it.
void sendCommentsNotification(PDDoc pd, QIODevice& job) {
    ASStm stm = host::streamHandle(host::callbackWriteStream([&job](const char* data, size_t n) {
        if (job.write(data, static_cast<qint64>(n)) != static_cast<qint64>(n))
            host::raise(pdErrWriteFailed);
    }));
    host::av::sendWillPrintPSComments(pd, stm);
    try {
        host::streamClose(stm);
    } catch (const HostError&) {
        // A handler closed it already.
    }
}

}  // namespace

void printPostScript(AVDoc doc, QIODevice& out) {
    host::pd::Document* pd = host::av::pdDocument(doc);
    std::shared_ptr<void> source;
    std::unique_ptr<Poppler::Document> pdf = loadPoppler(pd, source, true);
    if (!pdf || pdf->isLocked() || pdf->numPages() < 1) host::raise(pdErrDamaged);

    QList<int> pages;
    for (int i = 1; i <= pdf->numPages(); ++i) pages.append(i);
    // The paper is the first page's size; Poppler centres other sizes on it.
    QSizeF paper(612, 792);
    if (std::unique_ptr<Poppler::Page> first = pdf->page(0)) paper = first->pageSizeF();

    CommentsDevice job(&out, [&] { sendCommentsNotification(host::pd::handle(pd), out); });
    std::unique_ptr<Poppler::PSConverter> ps = pdf->psConverter();
    ps->setOutputDevice(&job);
    ps->setPageList(pages);
    ps->setPaperWidth(static_cast<int>(paper.width() + 0.5));
    ps->setPaperHeight(static_cast<int>(paper.height() + 0.5));
    ps->setTitle(QFileInfo(QString::fromStdString(host::pd::filePath(pd))).fileName());
    ps->setPSOptions(Poppler::PSConverter::Printing);
    const bool converted = ps->convert();
    job.finish();
    if (!converted || !job.ok()) host::raise(pdErrWriteFailed);
}

void printPostScript(AVDoc doc, const std::string& path) {
    host::av::pdDocument(doc);  // an unknown document fails before any output
    if (path == "-") {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly)) host::raise(pdErrWriteFailed);
        printPostScript(doc, out);
        if (!out.flush()) host::raise(pdErrWriteFailed);
        return;
    }
    QSaveFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::WriteOnly)) host::raise(pdErrWriteFailed);
    try {
        printPostScript(doc, out);
    } catch (...) {
        out.cancelWriting();
        throw;
    }
    if (!out.commit()) host::raise(pdErrWriteFailed);
}

}  // namespace host::gui
