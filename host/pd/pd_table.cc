// The "PDModel" table. Each entry is a shim whose body runs through
// host::guarded.
#include "host/core/host_core.h"
#include "host/cos/cos_object.h"
#include "host/cos/host_cos.h"
#include "host/pd/pd_document.h"

namespace host::pd {
namespace {

using host::guarded;

ASInt32 PDDocGetNumPages(PDDoc doc) {
    return guarded([&] { return ASInt32{fromHandle(doc)->pageCount()}; });
}

PDPage PDDocAcquirePage(PDDoc doc, ASInt32 pageNum) {
    return guarded([&] {
        Document* d = fromHandle(doc);
        if (pageNum < 0 || pageNum >= d->pageCount()) host::raise(pdErrBadPageNumber);
        return pageHandle(*d, pageNum);
    });
}

// Pages live as long as their document, so releasing only checks the handle.
void PDPageRelease(PDPage page) {
    guarded([&] {
        if (page) pageFromHandle(page);
    });
}

CosObj PDPageGetCosObj(PDPage page) {
    return guarded([&] {
        PageRef p = pageFromHandle(page);
        return p.doc->pageObject(p.number);
    });
}

CosObj PDPageGetCosResources(PDPage page) {
    return guarded([&] {
        PageRef p = pageFromHandle(page);
        return p.doc->pageResources(p.number);
    });
}

ASInt32 PDPageGetNumber(PDPage page) {
    return guarded([&] { return ASInt32{pageFromHandle(page).number}; });
}

PDDoc PDPageGetDoc(PDPage page) {
    return guarded([&] { return handle(pageFromHandle(page).doc); });
}

CosDoc PDDocGetCosDoc(PDDoc doc) {
    return guarded([&] { return fromHandle(doc)->cos().handle(); });
}

ASInt32 PDDocGetFlags(PDDoc doc) {
    return guarded([&] { return fromHandle(doc)->flags(); });
}

void PDDocSetFlags(PDDoc doc, ASInt32 flags) {
    guarded([&] { fromHandle(doc)->setFlags(flags); });
}

void PDDocClearFlags(PDDoc doc, ASInt32 flags) {
    guarded([&] { fromHandle(doc)->clearFlags(flags); });
}

void PDDocSave(PDDoc doc, const char* path) {
    guarded([&] {
        // Null is "in place"; an empty name is a mistake, not another way to say it.
        if (path && !*path) host::raise(hostErrBadParm);
        save(fromHandle(doc), path ? path : "");
    });
}

const PDModelHFT kTable = {
    sizeof(PDModelHFT),    PDDocGetNumPages, PDDocAcquirePage, PDPageRelease,  PDPageGetCosObj,
    PDPageGetCosResources, PDPageGetNumber,  PDPageGetDoc,     PDDocGetCosDoc, PDDocGetFlags,
    PDDocSetFlags,         PDDocClearFlags,  PDDocSave,
};

}  // namespace

const CosHFT* cosTable() { return cos::table(); }
const PDModelHFT* pdModelTable() { return &kTable; }

}  // namespace host::pd
