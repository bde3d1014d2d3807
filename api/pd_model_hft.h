// The "PDModel" table: documents and pages.
#pragma once

#include "pi_types.h"

#define PD_MODEL_HFT_NAME "PDModel"

struct PDModelHFT {
    size_t size;

    ASInt32 (*PDDocGetNumPages)(PDDoc doc);
    // The page of 0-based number `pageNum`; release it with PDPageRelease.
    // Raises pdErrBadPageNumber outside 0 .. count-1.
    PDPage (*PDDocAcquirePage)(PDDoc doc, ASInt32 pageNum);
    void (*PDPageRelease)(PDPage page);
    // The page dictionary.
    CosObj (*PDPageGetCosObj)(PDPage page);
    // The page's resource dictionary, inherited from the page tree when the
    // page has none of its own; the null object when there is none at all.
    CosObj (*PDPageGetCosResources)(PDPage page);
    ASInt32 (*PDPageGetNumber)(PDPage page);
    PDDoc (*PDPageGetDoc)(PDPage page);
    CosDoc (*PDDocGetCosDoc)(PDDoc doc);

    // Document flags; PDDocNeedsSave (1) marks unsaved changes.
    ASInt32 (*PDDocGetFlags)(PDDoc doc);
    void (*PDDocSetFlags)(PDDoc doc, ASInt32 flags);
    void (*PDDocClearFlags)(PDDoc doc, ASInt32 flags);

    // Saves the document in place (path null) or as `path` (an empty
    // path raises hostErrBadParm). The file is
    // written to a temporary file in the target folder and renamed over the
    // target, so a failed save leaves the old file as it was. Raises
    // pdErrWriteFailed, or before writing anything pdErrReadOnly (a file
    // without write permission) or pdErrNotRegular (a device, FIFO or folder
    // once links are followed). Clears PDDocNeedsSave on success.
    void (*PDDocSave)(PDDoc doc, const char* path);
};
