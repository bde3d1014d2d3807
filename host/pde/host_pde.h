// pdfhost's page content model and its tables, "PagePDEContent",
// "PDFEditRead" and "PDFEditWrite".
//
// The content model itself is not built yet: every entry of the first two
// tables raises hostErrNotAvailable, so a plug-in that asks for a page's
// content learns it through its exception frame and the host goes on.
// "PDFEditWrite" has no entries.
#pragma once

#include "api/pde_hft.h"

namespace host::pde {

const PagePDEContentHFT* pagePDEContentTable();
const PDFEditReadHFT* pdfEditReadTable();
const PDFEditWriteHFT* pdfEditWriteTable();

}  // namespace host::pde
