#include "analysis/page_info.h"

#include <cstdio>
#include <cstring>

#include "analysis/tint_transform.h"

namespace {

struct Atoms {
    ASAtom colorSpace, separation, deviceN, deviceCMYK, iccBased, colorants, cmykParent;
};
const Atoms& atoms() {
    static const Atoms a{
        ASAtomFromString("ColorSpace"), ASAtomFromString("Separation"),
        ASAtomFromString("DeviceN"),    ASAtomFromString("DeviceCMYK"),
        ASAtomFromString("ICCBased"),   ASAtomFromString("Colorants"),
        ASAtomFromString("CMYKParent"),
    };
    return a;
}

ObjectKey_t objectKeyOf(CosObj obj) { return {obj.doc, obj.num, obj.gen, obj.kind}; }

// The state of one collection.
struct Decoder {
    PageInfo_t* info;
    // Every DeviceN space entered so far, finished or not: meeting one again
    // is either a cycle or a repeat that could only give duplicates.
    std::vector<CosObj> entered;
    int depth = 0;  // DeviceN spaces being decoded, one inside the other
};

void classify(Decoder& d, CosObj key, CosObj space);

ASBool classifyEntry(CosObj key, CosObj value, void* clientData) {
    Decoder& d = *static_cast<Decoder*>(clientData);
    const int depth = d.depth;
    try {
        classify(d, key, value);
    } catch (const HostError& e) {
        // A malformed name (a stray '#', or "#00" kept as a NUL byte) in the
        // key, family, colorant or alternate: the host cannot make an atom
        // of it, and that one entry is refused like any other bad one.
        if (e.code != cosErrExpectedName) throw;
        d.depth = depth;
    }
    return true;  // one bad entry never ends the enumeration
}

void classifyEntries(Decoder& d, CosObj dict) {
    ASCallback proc = ASCallbackCreateProto<CosObjEnumProc>(classifyEntry);
    try {
        CosObjEnum(dict, proc, &d);
    } catch (...) {
        ASCallbackDestroy(proc);
        throw;
    }
    ASCallbackDestroy(proc);
}

bool isName(CosObj obj, ASAtom name) {
    return CosObjGetType(obj) == CosName && CosNameValue(obj) == name;
}

// DeviceCMYK, or any ICC-based space: its profile is not read, the tint
// transform's outputs are taken as CMYK whatever its component count.
bool acceptedAlternate(CosObj alternate) {
    switch (CosObjGetType(alternate)) {
        case CosName:
            return CosNameValue(alternate) == atoms().deviceCMYK;
        case CosArray:
            return isName(CosArrayGet(alternate, 0), atoms().iccBased);
        default:
            return false;
    }
}

// What a Separation space gives by itself, whatever page it is on: false
// when it is refused. With `listed` a name already on the page's list is
// refused before the tint transform is read.
bool decodeSeparationSpace(const PageInfo_t* listed, CosObj array, SpaceResult& out) {
    if (!isName(CosArrayGet(array, 0), atoms().separation)) return false;
    CosObj colorantObj = CosArrayGet(array, 1);
    if (CosObjGetType(colorantObj) != CosName) return false;
    const char* spelled = ASAtomGetString(CosNameValue(colorantObj));
    // A name longer than a record holds is refused, not cut: two colours
    // that differ only past the cut would otherwise become one record.
    if (std::strlen(spelled) >= kSpotNameSize) return false;
    std::strcpy(out.name, spelled);
    if (std::strcmp(out.name, "All") == 0 || std::strcmp(out.name, "None") == 0) return false;
    if (listed && pageInfoHasName(listed, out.name)) return false;
    if (!acceptedAlternate(CosArrayGet(array, 2))) return false;
    return tintEvaluate(CosArrayGet(array, 3), out.cmyk) == kTintOk;
}

void decodeSeparation(Decoder& d, CosObj key, CosObj array) {
    SpaceResult found{};
    bool ok;
    if (d.info->cache) {
        // A space shared by many pages is decoded once per scan.
        const ObjectKey_t id = objectKeyOf(array);
        auto hit = d.info->cache->separations.find(id);
        if (hit == d.info->cache->separations.end()) {
            found.ok = decodeSeparationSpace(nullptr, array, found);
            hit = d.info->cache->separations.emplace(id, found).first;
        }
        found = hit->second;
        ok = found.ok && !pageInfoHasName(d.info, found.name);
    } else {
        ok = decodeSeparationSpace(d.info, array, found);
    }
    if (!ok) return;
    const ASAtom csName = CosObjGetType(key) == CosName ? CosNameValue(key) : atoms().cmykParent;
    d.info->separations.push_back(std::make_unique<SepInfo_t>(found.name, found.cmyk, csName));
    d.info->names.insert(found.name);
}

void decodeDeviceN(Decoder& d, CosObj array) {
    if (CosArrayLength(array) < 5) return;
    CosObj attributes = CosArrayGet(array, 4);
    if (CosObjGetType(attributes) != CosDict) return;
    CosObj colorants = CosDictGet(attributes, atoms().colorants);
    if (CosObjGetType(colorants) != CosDict) return;
    if (d.depth >= kMaxColorantNesting) return;
    for (const CosObj& seen : d.entered)
        if (CosObjEqual(seen, array)) return;
    d.entered.push_back(array);
    ++d.depth;
    classifyEntries(d, colorants);
    --d.depth;
}

void classify(Decoder& d, CosObj key, CosObj space) {
    // A name is a device space or a space named some other way; only arrays
    // can be Separation or DeviceN.
    if (CosObjGetType(space) != CosArray) return;
    CosObj family = CosArrayGet(space, 0);
    if (CosObjGetType(family) != CosName) return;
    const ASAtom f = CosNameValue(family);
    if (f == atoms().separation)
        decodeSeparation(d, key, space);
    else if (f == atoms().deviceN)
        decodeDeviceN(d, space);
}

}  // namespace

SepInfo_t::SepInfo_t(const char* colorant, const float cmyk[4], ASAtom key)
    : csName(key), overprint(0), number(-1), code(0), merged(0) {
    // Callers refuse longer names (see decodeSeparation); the cut here only
    // keeps the copy inside the field.
    std::snprintf(name, sizeof name, "%s", colorant);
    for (int i = 0; i < 4; ++i) cmykEquiv[i] = cmyk[i];
    opacity = sepOpacity(name, cmykEquiv);
}

SepInfo_t::~SepInfo_t() = default;

PageInfo_t::PageInfo_t(PDDoc doc, ASInt32 pageNum) : document(doc), page(pageNum) {
    DURING {
        PDPage p = PDDocAcquirePage(document, page);
        PDPageRelease(p);
    }
    HANDLER {
        ASPopExceptionFrame();
        const ASErrorCode err = ASGetExceptionErrorCode();
        char text[kPageErrorTextSize] = {};
        ASGetErrorString(err, text, sizeof text);
        text[sizeof text - 1] = '\0';
        std::printf("\ntheErr= %d\nMessage = %s\n", static_cast<int>(err), text);
        std::fflush(stdout);
        std::printf("error in constructor of PageInfo_t\n ");
        std::fflush(stdout);
    }
    END_HANDLER;
}

PageInfo_t::~PageInfo_t() = default;

const std::vector<std::unique_ptr<SepInfo_t>>& pageInfoCollect(PageInfo_t* info) {
    info->separations.clear();
    info->names.clear();
    const CosObj resources = pageInfoPageObject(info->document, info->page, PDPageGetCosResources);
    if (CosObjEqual(resources, CosNewNull()) || CosObjGetType(resources) != CosDict)
        return info->separations;
    CosObj spaces = CosDictGet(resources, atoms().colorSpace);
    if (CosObjEqual(spaces, CosNewNull()) || CosObjGetType(spaces) != CosDict)
        return info->separations;
    Decoder d{info, {}, 0};
    classifyEntries(d, spaces);
    return info->separations;
}

CosObj pageInfoPageObject(PDDoc doc, ASInt32 pageNum, CosObj (*get)(PDPage)) {
    PDPage page = PDDocAcquirePage(doc, pageNum);
    CosObj obj;
    try {
        obj = get(page);
    } catch (...) {
        PDPageRelease(page);
        throw;
    }
    PDPageRelease(page);
    return obj;
}

bool pageInfoHasName(const PageInfo_t* info, const char* name) {
    if (info->names.size() == info->separations.size()) return info->names.count(name) > 0;
    for (const auto& sep : info->separations)
        if (std::strcmp(sep->name, name) == 0) return true;
    return false;
}

void pageInfoClassify(PageInfo_t* info, CosObj key, CosObj space) {
    Decoder d{info, {}, 0};
    classify(d, key, space);
}

float sepOpacity(const char* name, const float cmyk[4]) {
    if (spotIsProcessName(name)) return 0.0f;
    // Single-precision weights. Their products with the inks are exact in
    // double precision, so the sum, taken in this order, is rounded to
    // float once, at the end.
    constexpr float kCyan = 0.45f, kMagenta = 0.35f, kYellow = 0.2f;
    double sum = static_cast<double>(kYellow) * cmyk[2] + static_cast<double>(kMagenta) * cmyk[1];
    sum += static_cast<double>(kCyan) * cmyk[0];
    sum += cmyk[3];
    return static_cast<float>(sum);
}
