// Opens arbitrary bytes as a PDF through the host and walks every page's
// resources as a plug-in would: the "ColorSpace" entries, their arrays and
// every stream they reach, decoded.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/core/host_core.h"
#include "host/pd/host_pd.h"

namespace {

const CosHFT* cos;
const PDModelHFT* pd;
const AppSupportHFT* support;

void walk(CosObj obj, int depth);

ASBool walkEntry(CosObj, CosObj value, void*) {
    walk(value, 0);
    return true;
}

ASCallback walkCallback() {
    static ASCallback cb = host::callbackCreate(nullptr, reinterpret_cast<void*>(&walkEntry));
    return cb;
}

// Walks a colour space value a few levels deep: arrays, dictionaries and
// the data of streams.
void walk(CosObj obj, int depth) {
    if (depth > 4) return;
    switch (cos->CosObjGetType(obj)) {
        case CosArray: {
            ASInt32 n = cos->CosArrayLength(obj);
            for (ASInt32 i = 0; i < n && i < 16; ++i) walk(cos->CosArrayGet(obj, i), depth + 1);
            break;
        }
        case CosStream: {
            cos->CosStreamDict(obj);
            ASStm stm = cos->CosStreamOpenStm(obj, cosOpenFiltered);
            char buf[1024];
            support->ASStmRead(buf, 1, sizeof buf, stm);
            support->ASStmClose(stm);
            break;
        }
        case CosName:
            host::atomString(cos->CosNameValue(obj));
            break;
        case CosFixed:
        case CosInteger:
            cos->CosFixedValue(obj);
            cos->CosIntegerValue(obj);
            break;
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cos = host::pd::cosTable();
    pd = host::pd::pdModelTable();
    support = host::appSupportTable();
    fuzz::MemFile file(data, size);
    host::pd::Document* doc = nullptr;
    try {
        doc = host::pd::open(file.path());
    } catch (const HostError&) {
        return 0;
    }
    PDDoc pdDoc = host::pd::handle(doc);
    ASInt32 n = pd->PDDocGetNumPages(pdDoc);
    static const ASAtom colorSpace = host::atomFromString("ColorSpace");
    for (ASInt32 p = 0; p < n && p < 64; ++p) {
        try {
            PDPage page = pd->PDDocAcquirePage(pdDoc, p);
            CosObj res = pd->PDPageGetCosResources(page);
            pd->PDPageRelease(page);
            if (cos->CosObjGetType(res) != CosDict) continue;
            CosObj cs = cos->CosDictGet(res, colorSpace);
            if (cos->CosObjGetType(cs) == CosDict) cos->CosObjEnum(cs, walkCallback(), nullptr);
        } catch (const HostError&) {
            // A damaged page: the host reported it; go on with the next one.
        }
    }
    host::pd::close(doc);
    return 0;
}
