// Builds large PDF files for the benchmarks: many pages, each defining
// spot colour spaces in its resources, some shared between pages and some
// its own, with exponential (type 2) and calculator (type 4) tint
// transforms.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <string>

namespace bench {

struct BigPdfSpec {
    int pages = 1000;
    int spacesPerPage = 4;       // half shared by every page, half the page's own
    bool objectStreams = false;  // objects packed into object streams, as many producers write
    // Each page also shows a page of text (60 lines in Helvetica), as most
    // pages a print job carries do; without it the pages paint one square.
    bool text = false;
};

// Writes the document to `path` (overwritten). Throws on failure.
void writeBigPdf(const std::string& path, const BigPdfSpec& spec = {});

// A path in the temporary folder for a generated file named `name`,
// written once per process.
std::string bigPdfPath(const std::string& name, const BigPdfSpec& spec = {});

// The floors' walk with QPDF alone: the "ColorSpace" dictionary of a page's
// resources, inherited from the page tree (null when there is none).
QPDFObjectHandle qpdfColorSpaces(QPDFObjectHandle page);

// Reads the file at `path` whole into `bytes` and has `pdf` parse it from
// there (bytes must outlive pdf). QPDF reading a file itself moves about it
// a few bytes at a time through stdio, which the host avoids with its own
// 64 KiB blocks; a floor reading that way would pay for I/O the job does
// not. Throws on failure.
void qpdfProcessWhole(QPDF& pdf, const std::string& path, std::string& bytes);

// The floors' whole pass with QPDF alone: opens `path` and calls
// visit(space) for every value of every page's "ColorSpace" dictionary.
template <class Visit>
void qpdfForEachColorSpace(const std::string& path, Visit visit) {
    std::string bytes;
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    qpdfProcessWhole(pdf, path, bytes);
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        QPDFObjectHandle cs = qpdfColorSpaces(page.getObjectHandle());
        if (!cs.isDictionary()) continue;
        for (auto const& key : cs.getKeys()) visit(cs.getKey(key));
    }
}

}  // namespace bench
