#include "host/gui/poppler_source.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <string>

namespace host::gui {
namespace {

// The bytes and the device Poppler reads them through, without a copy.
struct Bytes {
    std::string bytes;
    QByteArray raw;
    QBuffer device;
};

}  // namespace

std::unique_ptr<Poppler::Document> loadPoppler(host::pd::Document* pd,
                                               std::shared_ptr<void>& keep) {
    keep.reset();
    const std::string file = host::pd::unchangedFile(pd);
    if (!file.empty()) {
        std::unique_ptr<Poppler::Document> pdf =
            Poppler::Document::load(QFile::decodeName(QByteArray::fromStdString(file)));
        // A damaged file that QPDF repaired may read otherwise in Poppler:
        // then it reads QPDF's repair, as a save would write it.
        if (pdf && !pdf->isLocked() && pdf->numPages() == host::pd::pageCount(pd)) return pdf;
    }
    auto source = std::make_shared<Bytes>();
    source->bytes = host::pd::currentBytes(pd);
    source->raw =
        QByteArray::fromRawData(source->bytes.data(), static_cast<qsizetype>(source->bytes.size()));
    source->device.setBuffer(&source->raw);
    if (!source->device.open(QIODevice::ReadOnly)) return nullptr;
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(&source->device);
    if (pdf) keep = std::move(source);
    return pdf;
}

}  // namespace host::gui
