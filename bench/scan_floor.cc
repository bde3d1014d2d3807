// The scan's floor as a whole process, for the whole-process benchmark
// (bench/process_bench.py): QPDF alone doing the scan's walk for every ink
// a document prints, from the file read whole (bench::qpdfProcessWhole).
// For each page: its "ColorSpace" resources (inherited through the page
// tree), then what its resources reach (form XObjects through their own
// resources, images' colour spaces, tiling patterns' resources, shading
// patterns' and shadings' colour spaces, soft masks' group forms), then the
// normal appearances of its annotations that print. A Separation space
// gives its colorant, a DeviceN space the colorants of its "Colorants"
// dictionary or its own names; Indexed and Pattern spaces their base. Each
// colour's tint transform is read whole (a stream's data decoded, a
// stitching function's parts, an exponential's entries). Each object is
// visited once, as the scan visits it.
//   scan_floor FILE.pdf
// Prints the number of colours found and of tint transforms read.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cstdio>
#include <exception>
#include <set>
#include <string>
#include <unordered_set>

#include "bench/big_pdf.h"

namespace {

constexpr int kMaxDepth = 32;

// Process colours and the two special names are no spot colours.
bool isSpot(const std::string& name) {
    for (const char* other : {"/Cyan", "/Magenta", "/Yellow", "/Black", "/All", "/None"})
        if (name == other) return false;
    return true;
}

struct Walk {
    std::set<QPDFObjGen> visited;
    std::unordered_set<std::string> colours;
    long transforms = 0;
    size_t decoded = 0;

    // False when `obj` (an indirect object) was met before.
    bool first(QPDFObjectHandle obj) {
        return !obj.isIndirect() || visited.insert(obj.getObjGen()).second;
    }

    void function(QPDFObjectHandle fn, int depth) {
        if (depth > kMaxDepth) return;
        if (fn.isArray()) {
            for (auto& part : fn.aitems()) function(part, depth + 1);
            return;
        }
        ++transforms;
        if (fn.isStream()) {
            decoded += fn.getStreamData(qpdf_dl_generalized)->getSize();
            return;
        }
        if (!fn.isDictionary()) return;
        for (const char* key : {"/Domain", "/Range", "/C0", "/C1", "/N", "/Bounds", "/Encode"})
            if (fn.hasKey(key)) ++decoded;
        QPDFObjectHandle parts = fn.getKey("/Functions");
        if (parts.isArray())
            for (auto& part : parts.aitems()) function(part, depth + 1);
    }

    void space(QPDFObjectHandle cs, int depth) {
        if (!cs.isArray() || cs.getArrayNItems() < 2 || depth > kMaxDepth) return;
        QPDFObjectHandle family = cs.getArrayItem(0);
        if (!family.isName()) return;
        const std::string f = family.getName();
        if (f == "/Separation" && cs.getArrayNItems() >= 4) {
            if (!first(cs)) return;  // a space shared by many pages, decoded once
            if (cs.getArrayItem(1).isName() && isSpot(cs.getArrayItem(1).getName()))
                colours.insert(cs.getArrayItem(1).getName());
            function(cs.getArrayItem(3), 0);
        } else if (f == "/DeviceN" && cs.getArrayNItems() >= 4) {
            QPDFObjectHandle attributes = cs.getArrayItem(4);
            QPDFObjectHandle colorants =
                attributes.isDictionary() ? attributes.getKey("/Colorants") : attributes;
            if (colorants.isDictionary() && first(cs)) {
                for (auto& [key, value] : colorants.ditems()) space(value, depth + 1);
            } else if (cs.getArrayItem(1).isArray() && first(cs)) {
                for (auto& name : cs.getArrayItem(1).aitems())
                    if (name.isName() && isSpot(name.getName())) colours.insert(name.getName());
                function(cs.getArrayItem(3), 0);
            }
        } else if (f == "/Indexed" || f == "/Pattern") {
            if (depth == 0) space(cs.getArrayItem(1), depth + 1);
        }
    }

    void spaces(QPDFObjectHandle dict) {
        if (!dict.isDictionary()) return;
        for (auto& [key, value] : dict.ditems()) space(value, 0);
    }

    void content(QPDFObjectHandle stream, int depth) {
        if (depth > kMaxDepth || !first(stream)) return;
        resources(stream.getDict().getKey("/Resources"), depth + 1, true);
    }

    void shading(QPDFObjectHandle sh) {
        if (sh.isStream()) sh = sh.getDict();
        if (sh.isDictionary() && first(sh)) space(sh.getKey("/ColorSpace"), 0);
    }

    void resources(QPDFObjectHandle res, int depth, bool withSpaces) {
        if (!res.isDictionary() || depth > kMaxDepth) return;
        if (withSpaces) spaces(res.getKey("/ColorSpace"));
        QPDFObjectHandle xobjects = res.getKey("/XObject");
        if (xobjects.isDictionary())
            for (auto& [key, x] : xobjects.ditems()) {
                if (!x.isStream()) continue;
                QPDFObjectHandle subtype = x.getDict().getKey("/Subtype");
                if (subtype.isNameAndEquals("/Form"))
                    content(x, depth);
                else if (subtype.isNameAndEquals("/Image") && first(x))
                    space(x.getDict().getKey("/ColorSpace"), 0);
            }
        QPDFObjectHandle patterns = res.getKey("/Pattern");
        if (patterns.isDictionary())
            for (auto& [key, pattern] : patterns.ditems()) {
                QPDFObjectHandle dict = pattern.isStream() ? pattern.getDict() : pattern;
                if (!dict.isDictionary()) continue;
                QPDFObjectHandle type = dict.getKey("/PatternType");
                if (type.isInteger() && type.getIntValue() == 1 && pattern.isStream())
                    content(pattern, depth);
                else if (type.isInteger() && type.getIntValue() == 2)
                    shading(dict.getKey("/Shading"));
            }
        QPDFObjectHandle shadings = res.getKey("/Shading");
        if (shadings.isDictionary())
            for (auto& [key, sh] : shadings.ditems()) shading(sh);
        QPDFObjectHandle states = res.getKey("/ExtGState");
        if (states.isDictionary())
            for (auto& [key, gs] : states.ditems()) {
                if (!gs.isDictionary()) continue;
                QPDFObjectHandle mask = gs.getKey("/SMask");
                if (mask.isDictionary() && mask.getKey("/G").isStream())
                    content(mask.getKey("/G"), depth);
            }
    }

    void annotations(QPDFObjectHandle page) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) return;
        for (auto& annot : annots.aitems()) {
            if (!annot.isDictionary()) continue;
            QPDFObjectHandle flags = annot.getKey("/F");
            if (!flags.isInteger() || !(flags.getIntValue() & 4) || (flags.getIntValue() & 2))
                continue;
            QPDFObjectHandle ap = annot.getKey("/AP");
            QPDFObjectHandle normal = ap.isDictionary() ? ap.getKey("/N") : ap;
            if (normal.isStream())
                content(normal, 0);
            else if (normal.isDictionary())
                for (auto& [key, state] : normal.ditems())
                    if (state.isStream()) content(state, 0);
        }
    }

    void page(QPDFObjectHandle page) {
        QPDFObjectHandle res = page.getKey("/Resources");
        QPDFObjectHandle node = page;
        for (int depth = 0; !res.isDictionary() && depth < 64; ++depth) {
            node = node.getKey("/Parent");
            if (!node.isDictionary()) break;
            res = node.getKey("/Resources");
        }
        if (res.isDictionary()) {
            spaces(res.getKey("/ColorSpace"));
            if (first(res)) resources(res, 0, false);
        }
        annotations(page);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scan_floor FILE.pdf\n");
        return 2;
    }
    Walk walk;
    try {
        std::string bytes;
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        bench::qpdfProcessWhole(pdf, argv[1], bytes);
        for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages())
            walk.page(page.getObjectHandle());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scan_floor: %s\n", e.what());
        return 1;
    }
    std::printf("%zu colours, %ld transforms, %zu bytes\n", walk.colours.size(), walk.transforms,
                walk.decoded);
    return 0;
}
