// The content tables, each entry raising hostErrNotAvailable until the page
// content model is there.

#include "host/core/host_core.h"
#include "host/pde/host_pde.h"

namespace host::pde {
namespace {

// The entry for a table slot of type R (*)(A...): whatever the arguments,
// the operation is not served.
template <class Proc>
struct NotAvailable;
template <class R, class... A>
struct NotAvailable<R (*)(A...)> {
    static R call(A...) {
        return host::guarded([]() -> R { host::raise(hostErrNotAvailable); });
    }
};
#define PDE_NOT_AVAILABLE(Table, entry) .entry = NotAvailable<decltype(Table::entry)>::call

const PagePDEContentHFT kPagePDEContent = {
    .size = sizeof(PagePDEContentHFT),
    PDE_NOT_AVAILABLE(PagePDEContentHFT, PDPageAcquirePDEContent),
    PDE_NOT_AVAILABLE(PagePDEContentHFT, PDPageReleasePDEContent),
};

const PDFEditReadHFT kPDFEditRead = {
    .size = sizeof(PDFEditReadHFT),
    PDE_NOT_AVAILABLE(PDFEditReadHFT, PDEContentGetNumElems),
    PDE_NOT_AVAILABLE(PDFEditReadHFT, PDEContentGetElem),
    PDE_NOT_AVAILABLE(PDFEditReadHFT, PDEObjectGetType),
    PDE_NOT_AVAILABLE(PDFEditReadHFT, PDEElementGetBBox),
    PDE_NOT_AVAILABLE(PDFEditReadHFT, PDEElementGetGState),
    PDE_NOT_AVAILABLE(PDFEditReadHFT, PDEElementIsAtPoint),
    PDE_NOT_AVAILABLE(PDFEditReadHFT, PDETextGetNumRuns),
    PDE_NOT_AVAILABLE(PDFEditReadHFT, PDETextRunGetGState),
    PDE_NOT_AVAILABLE(PDFEditReadHFT, PDETextRunIsAtPoint),
    PDE_NOT_AVAILABLE(PDFEditReadHFT, PDEPathGetPaintOp),
    PDE_NOT_AVAILABLE(PDFEditReadHFT, PDEImageGetColorSpace),
    PDE_NOT_AVAILABLE(PDFEditReadHFT, PDEContainerGetContent),
    PDE_NOT_AVAILABLE(PDFEditReadHFT, PDEColorSpaceGetName),
    PDE_NOT_AVAILABLE(PDFEditReadHFT, PDEColorSpaceGetCosObj),
};

const PDFEditWriteHFT kPDFEditWrite = {.size = sizeof(PDFEditWriteHFT)};

}  // namespace

const PagePDEContentHFT* pagePDEContentTable() { return &kPagePDEContent; }
const PDFEditReadHFT* pdfEditReadTable() { return &kPDFEditRead; }
const PDFEditWriteHFT* pdfEditWriteTable() { return &kPDFEditWrite; }

}  // namespace host::pde
