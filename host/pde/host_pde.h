// pdfhost's page content model and its tables, "PagePDEContent",
// "PDFEditRead" and "PDFEditWrite" ("PDFEditWrite" has no entries).
//
// A page's model (content_model.h) is built on its first acquire and kept
// with the document until the document changes through the "Cos" table or
// closes, or the cache drops it: at most kMaxCachedPages models holding
// at most kMaxCachedBytes are kept, the least recently used dropped first,
// never one that is acquired and not yet released. A page is built afresh
// on its next acquire after a change or a drop, and handles into the old
// model are then refused (hostErrBadParm), as are handles of a closed
// document's pages.
//
// Handles name a model by a number never reused and an index into it, so
// every entry checks what it is given without following a pointer.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

#include "api/pde_hft.h"

namespace host::pd {
class Document;
}

namespace host::pde {

struct Model;  // content_model.h

constexpr std::size_t kMaxCachedPages = 16;
constexpr std::size_t kMaxCachedBytes = std::size_t{64} << 20;

const PagePDEContentHFT* pagePDEContentTable();
const PDFEditReadHFT* pdfEditReadTable();
const PDFEditWriteHFT* pdfEditWriteTable();

// The model of page `page` (0-based) of `doc`, from the cache or built now.
// Raises pdErrBadPageNumber for a page outside the document.
std::shared_ptr<const Model> pageModel(host::pd::Document* doc, int page);
// Prints the model of that page (content_dump.h), the same way;
// answers why the model ends early (a bound, damaged content), or "".
std::string dumpPage(host::pd::Document* doc, int page, std::ostream& out);
// Drops the cached models of a document that is closing.
void forgetDocument(host::pd::Document* doc);
// Drops every cached model (for tests).
void resetForTests();

}  // namespace host::pde
