// A PDF document open in MuPDF with a context of its own: what the page
// renderers of host/sep share. Internal to host/sep.
//
// Not thread-safe: the document and its context are used by one thread.
#pragma once

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <string>

namespace host::sep {

struct MuDocument {
    // The PDF file at `path`, or, when `bytes` is not null, the PDF in
    // those bytes (which must outlive the document). MuPDF's complaints
    // about a damaged file are kept quiet: what cannot be rendered raises.
    // Raises Error (host/sep/separations.h) when MuPDF cannot start or
    // cannot read the document.
    MuDocument(const std::string& path, const std::string* bytes);
    ~MuDocument();
    MuDocument(const MuDocument&) = delete;
    MuDocument& operator=(const MuDocument&) = delete;

    // The document's pages; 0 when MuPDF cannot count them.
    int pageCount() const;

    fz_context* ctx = nullptr;
    pdf_document* doc = nullptr;
};

}  // namespace host::sep
