/*
 * Tries the unchanged file first and falls back to a copy of the current bytes; what worked is
 * noted in a PopplerSource, from which openPoppler opens further documents without going back to
 * host::pd. A document on bytes reads through a QBuffer whose owner is handed out in `keep`; for
 * one on a file `keep` stays null.
 */
#include "host/gui/poppler_source.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <string>

namespace host::gui {
namespace {

// The bytes and the device Poppler reads them through, without a copy.
struct Bytes {
    // Members are destroyed in reverse order: the device before the array it points to, the array
    // before the string it borrows.
    std::shared_ptr<const std::string> bytes;
    QByteArray raw;
    QBuffer device;
};

std::unique_ptr<Poppler::Document> openBytes(std::shared_ptr<const std::string> bytes,
                                             std::shared_ptr<void>& keep) {
    auto source = std::make_shared<Bytes>();
    source->bytes = std::move(bytes);
    source->raw = QByteArray::fromRawData(source->bytes->data(),
                                          static_cast<qsizetype>(source->bytes->size()));
    // The device keeps this pointer, so the struct lives on the heap and is never moved.
    source->device.setBuffer(&source->raw);
    if (!source->device.open(QIODevice::ReadOnly)) return nullptr;
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(&source->device);
    if (pdf) keep = std::move(source);
    return pdf;
}

}  // namespace

std::unique_ptr<Poppler::Document> loadPoppler(host::pd::Document* pd, std::shared_ptr<void>& keep,
                                               PopplerSource* source) {
    // Drops what an earlier document may read from, so that document must be destroyed before this
    // call.
    keep.reset();
    if (source) *source = PopplerSource();
    const std::string file = host::pd::unchangedFile(pd);
    if (!file.empty()) {
        std::unique_ptr<Poppler::Document> pdf =
            Poppler::Document::load(QFile::decodeName(QByteArray::fromStdString(file)));
        // A damaged file that QPDF repaired may read otherwise in Poppler:
        // then it reads QPDF's repair, as a save would write it.
        if (pdf && !pdf->isLocked() && pdf->numPages() == host::pd::pageCount(pd)) {
            if (source) source->path = file;
            return pdf;
        }
    }
    auto bytes = std::make_shared<const std::string>(host::pd::currentBytes(pd));
    std::unique_ptr<Poppler::Document> pdf = openBytes(bytes, keep);
    // After a failure the source stays empty, and openPoppler returns null for it.
    if (pdf && source) source->bytes = std::move(bytes);
    return pdf;
}

std::unique_ptr<Poppler::Document> openPoppler(const PopplerSource& source,
                                               std::shared_ptr<void>& keep) {
    keep.reset();
    if (source.bytes) return openBytes(source.bytes, keep);
    if (source.path.empty()) return nullptr;
    return Poppler::Document::load(QFile::decodeName(QByteArray::fromStdString(source.path)));
}

}  // namespace host::gui
