// The scan over third-party files (../shared/corpus/verapdf): each scans
// without a crash and gives exactly the records that the decoding rules
// give for its colour spaces. The expectation is worked out here, with QPDF
// directly on the document's objects: each page's /Resources /ColorSpace
// first, then what the page reaches (forms, images, patterns, shadings,
// soft masks, printing annotations' appearances); only the ink values of
// CMYK alternates come from the plug-in's own evaluator.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "analysis/calculator.h"
#include "analysis/doc_scan.h"
#include "analysis/page_info.h"
#include "analysis/tint_transform.h"
#include "host/cos/cos_object.h"
#include "table/spot_table.h"
#include "tests/analysis/analysis_support.h"

namespace {

// One colour the rules accept: its name, its page, and the keys that lead
// to its Separation array (the page's key, then "Colorants" keys).
struct Found {
    // Held without the leading slash of the PDF name. One page lists a name at most once, but
    // several pages may each list it, and the test later keeps the first of those.
    std::string name;
    // Zero-based index in the order of getAllPages, the same numbering that rec.page is compared
    // with.
    int page;
    // Outermost key first. Only the last element is compared, with the record's csName; for a
    // colour taken from a DeviceN's own names that is the key of the DeviceN space itself.
    std::vector<std::string> path;
    // The tint transform of a colour whose alternate is read as CMYK (its
    // inks are compared), else uninitialized.
    QPDFObjectHandle cmykFunction;
    // Its tint transform cannot be evaluated: the fallback CMYK.
    bool fallback = false;
};

// A stream that cannot be decoded: that function gives nothing.
struct Undecodable {};

// Clears `ok` for anything but a number and never sets it to true. Callers therefore start it at
// true and can pass the same flag through several reads, testing it once at the end.
double numberOf(QPDFObjectHandle h, bool* ok) {
    if (h.isInteger()) return static_cast<double>(h.getIntValue());
    // For example 0.1 becomes 6554 / 65536, about 0.100006, so comparisons with bounds and domains
    // are made on the rounded value.
    if (h.isReal()) return std::round(h.getNumericValue() * 65536) / 65536;  // as 16.16
    *ok = false;
    return 0;
}
// Numbers of an array entry; `present` false when absent; ok false when
// malformed.
std::vector<double> numbers(QPDFObjectHandle dict, const char* key, bool* present, bool* ok) {
    // Malformed items still add a 0, so the length of the result is that of the array even when
    // `ok` has been cleared.
    std::vector<double> v;
    QPDFObjectHandle a = dict.getKey(key);
    *present = !a.isNull();
    // An absent entry leaves `ok` alone: the caller decides whether a default applies. An explicit
    // null counts as absent too.
    if (!*present) return v;
    if (!a.isArray()) {
        *ok = false;
        return v;
    }
    for (auto& item : a.aitems()) v.push_back(numberOf(item, ok));
    return v;
}
// The one-input domain, [0 1] when absent.
bool domain(QPDFObjectHandle dict, double* lo, double* hi) {
    // Writes `lo` and `hi` only when it returns true. Equal bounds are accepted, reversed ones are
    // not, which is what std::clamp on the result requires.
    bool present, ok = true;
    std::vector<double> d = numbers(dict, "/Domain", &present, &ok);
    if (!present) {
        *lo = 0;
        *hi = 1;
        return true;
    }
    if (!ok || d.size() != 2 || d[0] > d[1]) return false;
    *lo = d[0];
    *hi = d[1];
    return true;
}
std::string streamData(QPDFObjectHandle s) {
    // Any failure of QPDF to decode becomes Undecodable, which outputsAt turns into a count of 0,
    // so a damaged function leads to the fallback instead of ending the test.
    try {
        auto buffer = s.getStreamData(qpdf_dl_all);
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception&) {
        throw Undecodable{};
    }
}

// Declared ahead because the two functions call each other: a stitching function asks outputsAt
// about the part it selects, one level deeper.
size_t outputsAtOrThrow(QPDFObjectHandle fn, double x, int depth);

// How many outputs the function gives at `x`, or 0 when it gives none.
size_t outputsAt(QPDFObjectHandle fn, double x, int depth) {
    try {
        return outputsAtOrThrow(fn, x, depth);
    } catch (const Undecodable&) {
        return 0;
    }
}

size_t outputsAtOrThrow(QPDFObjectHandle fn, double x, int depth) {
    // Ends a stitching function that contains itself, since each step into a part adds one to
    // `depth`.
    if (depth > kMaxFunctionNesting) return 0;
    double lo, hi;
    bool present, ok = true;
    if (fn.isStream()) {
        QPDFObjectHandle dict = fn.getDict();
        QPDFObjectHandle type = dict.getKey("/FunctionType");
        if (!type.isInteger() || !domain(dict, &lo, &hi)) return 0;
        std::vector<double> range = numbers(dict, "/Range", &present, &ok);
        // Range holds a pair for each output, so an odd length is malformed. An absent Range gives
        // an empty vector and passes here; the sampled branch refuses it, the calculator branch
        // does without it.
        if (!ok || range.size() % 2 || range.size() > 2 * kMaxFunctionOutputs) return 0;
        if (type.getIntValue() == 0) {
            std::vector<double> size = numbers(dict, "/Size", &present, &ok);
            QPDFObjectHandle bps = dict.getKey("/BitsPerSample");
            if (range.empty() || !ok || size.size() != 1 || size[0] < 1 || !bps.isInteger())
                return 0;
            const long long bits = bps.getIntValue();
            // Bits of the whole table, rounded up to bytes. A Size of 256 with four outputs of 8
            // bits needs (8192 + 7) / 8 = 1024 bytes; 3 samples of 1 bit need (3 + 7) / 8 = 1
            // byte.
            const long long need =
                (static_cast<long long>(size[0]) * static_cast<long long>(range.size() / 2) * bits +
                 7) /
                8;
            // The limit is tested first, so a table declared too large is refused without decoding
            // its stream.
            if (need > static_cast<long long>(kMaxSampleBytes) ||
                static_cast<long long>(streamData(fn).size()) < need)
                return 0;
            // The sample values are not read: a table long enough gives its outputs at whatever
            // input.
            return range.size() / 2;
        }
        if (type.getIntValue() != 4) return 0;
        std::string program = streamData(fn);
        std::vector<double> stack;
        if (program.size() > calc::kMaxProgramBytes ||
            !calc::calcRun(program, {std::clamp(x, lo, hi)}, stack))
            return 0;
        // With a Range, its pairs set the count and a deeper stack is accepted. A Range of 8
        // numbers wants 4 outputs: a stack of 5 gives 4, a stack of 3 gives 0. Without a Range,
        // everything left on the stack counts.
        const size_t n = range.empty() ? stack.size() : range.size() / 2;
        return stack.size() >= n && n <= kMaxFunctionOutputs ? n : 0;
    }
    if (!fn.isDictionary()) return 0;
    QPDFObjectHandle type = fn.getKey("/FunctionType");
    // A dictionary without a FunctionType is taken as exponential when it has C1, so << /C1 [0 0.2
    // 1 0] >> counts as a function of four outputs.
    const bool exponential =
        type.isNull() ? fn.hasKey("/C1") : type.isInteger() && type.getIntValue() == 2;
    if (exponential) {
        bool present0, present1;
        std::vector<double> c0 = numbers(fn, "/C0", &present0, &ok);
        std::vector<double> c1 = numbers(fn, "/C1", &present1, &ok);
        // C1 gets its default before C0, because a missing C0 takes its length from C1: C1 [0 0.2
        // 1 0] alone gives four zeros for C0. C0 of four numbers without C1 fails the size
        // comparison below, 4 against 1.
        if (!present1) c1 = {1};
        if (!present0) c0.assign(c1.size(), 0);
        if (!ok || c0.empty() || c0.size() != c1.size() || c1.size() > kMaxFunctionOutputs)
            return 0;
        return domain(fn, &lo, &hi) ? c1.size() : 0;
    }
    if (!type.isInteger() || type.getIntValue() != 3 || !domain(fn, &lo, &hi)) return 0;
    QPDFObjectHandle functions = fn.getKey("/Functions");
    if (!functions.isArray() || functions.getArrayNItems() < 1) return 0;
    const size_t k = static_cast<size_t>(functions.getArrayNItems());
    std::vector<double> bounds = numbers(fn, "/Bounds", &present, &ok);
    std::vector<double> encode = numbers(fn, "/Encode", &present, &ok);
    // Stitching k functions takes k - 1 bounds and k pairs of Encode. A missing array reads as
    // empty, so only Bounds can be left out, and only for a single function.
    if (!ok || bounds.size() != k - 1 || encode.size() != 2 * k) return 0;
    x = std::clamp(x, lo, hi);
    // Finds the part that holds `x`. An input equal to a bound belongs to the part above it, and
    // one at or above the last bound to the last part.
    size_t i = 0;
    while (i < bounds.size() && x >= bounds[i]) ++i;
    const double from = i == 0 ? lo : bounds[i - 1];
    const double to = i == bounds.size() ? hi : bounds[i];
    // Maps `x` from its part onto that part's Encode pair. With domain [0 1], Bounds [0.5] and
    // Encode [0 1 0 1], x = 1 selects part 1 and gives 0 + (1 - 0.5) * 1 / 0.5 = 1. A part of zero
    // width takes the start of its pair, which avoids a division by zero.
    const double e =
        to == from ? encode[2 * i]
                   : encode[2 * i] + (x - from) * (encode[2 * i + 1] - encode[2 * i]) / (to - from);
    // Only the selected part is examined, so a broken one elsewhere does not matter for this
    // input.
    return outputsAt(functions.getArrayItem(static_cast<int>(i)), e, depth + 1);
}

// A name as the host gives it; false for one it cannot read (a NUL byte).
bool nameText(QPDFObjectHandle name, std::string* out) {
    // getName includes the slash, which is cut off here. `out` is left untouched when the name is
    // empty or holds a NUL.
    std::string n = name.getName().substr(1);
    if (n.empty() || n.find('\0') != std::string::npos) return false;
    *out = n;
    return true;
}

// How many outputs an alternate needs (0: not accepted), and whether they
// are read as CMYK.
size_t alternateNeeds(QPDFObjectHandle alt, bool* cmyk) {
    *cmyk = false;
    std::string family;
    if (alt.isName()) {
        family = alt.getName();
        if (family == "/DeviceCMYK") *cmyk = true;
        return family == "/DeviceCMYK"   ? 4
               : family == "/DeviceRGB"  ? 3
               : family == "/DeviceGray" ? 1
                                         : 0;
    }
    if (!alt.isArray() || alt.getArrayNItems() < 1 || !alt.getArrayItem(0).isName()) return 0;
    family = alt.getArrayItem(0).getName();
    QPDFObjectHandle params = alt.getArrayItem(1);
    if (family == "/ICCBased") {
        // The component count comes from the profile stream's N, or from the second element itself
        // when that is no stream. Whatever is neither 3 nor 1, a missing N included, is read as
        // four CMYK inks.
        QPDFObjectHandle n = params.isStream() ? params.getDict().getKey("/N") : params;
        if (n.isInteger() && n.getIntValue() == 3) return 3;
        if (n.isInteger() && n.getIntValue() == 1) return 1;
        *cmyk = true;
        return 4;
    }
    if (family == "/CalRGB") return 3;
    if (family == "/CalGray") return 1;
    if (family == "/Lab") {
        if (!params.isDictionary()) return 0;
        QPDFObjectHandle wp = params.getKey("/WhitePoint");
        if (!wp.isArray() || wp.getArrayNItems() != 3) return 0;
        // All three white point numbers must be above zero; a zero or a non-number makes the
        // alternate unacceptable. Range may be absent, but if present it must have four elements.
        for (auto& v : wp.aitems())
            if (!v.isNumber() || !(v.getNumericValue() > 0)) return 0;
        QPDFObjectHandle range = params.getKey("/Range");
        if (!range.isNull() && !(range.isArray() && range.getArrayNItems() == 4)) return 0;
        return 3;
    }
    return 0;
}

// Outputs of a function of several inputs at a corner (calculator
// functions; sampled ones by the size of their table).
size_t outputsAtCorner(QPDFObjectHandle fn, size_t inputs, size_t one) {
    // With a single input the corner is simply full tint, so the general evaluation at 1.0 serves,
    // with its sampled, exponential and stitching cases.
    if (inputs == 1) return outputsAt(fn, 1.0, 0);
    if (!fn.isStream()) return 0;
    QPDFObjectHandle dict = fn.getDict();
    QPDFObjectHandle type = dict.getKey("/FunctionType");
    bool present, ok = true;
    std::vector<double> domain = numbers(dict, "/Domain", &present, &ok);
    // Domain has no default here: every input needs its own pair, and an absent Domain, read as
    // empty, is refused.
    if (!type.isInteger() || !ok || domain.size() != 2 * inputs) return 0;
    std::vector<double> range = numbers(dict, "/Range", &present, &ok);
    if (!ok || range.size() % 2 || range.size() > 2 * kMaxFunctionOutputs) return 0;
    if (type.getIntValue() == 4) {
        std::vector<double> in(inputs, 0.0), stack;
        // Full tint for one colorant and none for the others: with three inputs and `one` = 1 the
        // program starts from 0 1 0, each then clamped to its own domain pair.
        in[one] = 1.0;
        for (size_t i = 0; i < inputs; ++i)
            in[i] = std::clamp(in[i], domain[2 * i], domain[2 * i + 1]);
        std::string program = streamData(fn);
        if (program.size() > calc::kMaxProgramBytes || !calc::calcRun(program, in, stack)) return 0;
        const size_t n = range.empty() ? stack.size() : range.size() / 2;
        return stack.size() >= n && n <= kMaxFunctionOutputs ? n : 0;
    }
    return 0;  // sampled tables of several inputs do not occur in the corpus
}

// The decoding rules, applied to one page and what it reaches.
struct PageWalk {
    int page;
    // Shared by the walks of all pages, so records accumulate in the order in which they are met.
    std::vector<Found>& found;
    // Also shared between pages: a form used on two pages is walked on the first only, and its
    // colours get that page.
    std::set<QPDFObjGen>& visited;
    // DeviceN spaces whose Colorants were entered on this page. They are not removed afterwards,
    // so meeting the same space again under another key adds nothing.
    std::vector<QPDFObjectHandle> entered;
    // Nesting of Colorants dictionaries only; the depth of resources travels separately as the
    // `level` argument.
    int depth = 0;
    // The rules of before: CMYK alternates and Colorants only (the walk
    // beyond the page's ColorSpace is left to the caller).
    bool before = false;

    bool listed(const std::string& name) const {
        for (const Found& f : found)
            if (f.page == page && f.name == name) return true;
        return false;
    }
    // Indirect objects once per scan; direct ones each time they are met.
    bool first(QPDFObjectHandle h) {
        // Asking also marks the object as visited, so call this last, once every other condition
        // for processing the object holds; otherwise a later legitimate visit is lost.
        return !h.isIndirect() || visited.insert(h.getObjGen()).second;
    }

    // `path` is taken by value: each branch extends its own copy, and sibling Colorants do not see
    // each other's keys.
    void entry(const std::string& key, QPDFObjectHandle space, std::vector<std::string> path,
               int wrapped = 0) {
        if (!space.isArray() || space.getArrayNItems() < 1) return;
        QPDFObjectHandle family = space.getArrayItem(0);
        if (!family.isName()) return;
        if (family.getName().find('\0') != std::string::npos) return;
        // The base space is the second element and is judged under the same key. `wrapped` allows
        // one such step, so an Indexed space over a Pattern space over a Separation gives nothing.
        // A Pattern without a base ends at the array check.
        if ((family.getName() == "/Indexed" || family.getName() == "/Pattern") && wrapped == 0 &&
            !before)
            return entry(key, space.getArrayItem(1), path, 1);
        if (family.getName() == "/Separation") {
            path.push_back(key);
            QPDFObjectHandle colorant = space.getArrayItem(1);
            std::string name;
            if (!colorant.isName() || !nameText(colorant, &name)) return;
            // A name may have at most kSpotNameSize - 1 bytes. If the page already lists it, the
            // first record stands, even one with the fallback.
            if (name.size() >= kSpotNameSize || name == "All" || name == "None" || listed(name))
                return;
            bool cmyk;
            const size_t needs = alternateNeeds(space.getArrayItem(2), &cmyk);
            if (needs == 0) return;
            // Judged at full tint. More outputs than the alternate needs are accepted, fewer make
            // the record a fallback one.
            const bool evaluates = outputsAt(space.getArrayItem(3), 1.0, 0) >= needs;
            if (before && (!cmyk || !evaluates)) return;
            // The function is kept only when its inks can be compared: a CMYK alternate and a
            // successful evaluation. For an RGB, Gray or Lab alternate the handle stays
            // uninitialized and the test compares no inks.
            found.push_back({name, page, path,
                             cmyk && evaluates ? space.getArrayItem(3) : QPDFObjectHandle(),
                             !evaluates});
        } else if (family.getName() == "/DeviceN") {
            for (auto& seen : entered)
                if (seen.isSameObjectAs(space)) return;
            QPDFObjectHandle attrs = space.getArrayItem(4);
            QPDFObjectHandle colorants =
                attrs.isDictionary() ? attrs.getKey("/Colorants") : QPDFObjectHandle::newNull();
            path.push_back(key);
            // What Colorants tells first, then the space's own names.
            if (colorants.isDictionary() && depth < kMaxColorantNesting) {
                // Recorded before the recursion, so a Colorants entry that leads back to this
                // space stops there instead of looping.
                entered.push_back(space);
                ++depth;
                // getKeys returns a sorted set, so colorants are met in byte order of their keys,
                // not in file order. The expected order of records depends on this, here and in
                // the other dictionary loops.
                for (const std::string& k : colorants.getKeys()) {
                    std::string text;
                    if (nameText(QPDFObjectHandle::newName(k), &text))
                        entry(text, colorants.getKey(k), path);
                }
                --depth;
            }
            if (before) return;
            QPDFObjectHandle names = space.getArrayItem(1);
            // The names, the alternate and the tint transform are needed from here on; the
            // attributes are optional.
            if (space.getArrayNItems() < 4 || !names.isArray()) return;
            const size_t n = static_cast<size_t>(names.getArrayNItems());
            if (n < 1 || n > kMaxFunctionOutputs) return;
            bool cmyk;
            const size_t needs = alternateNeeds(space.getArrayItem(2), &cmyk);
            if (needs == 0) return;
            for (size_t i = 0; i < n; ++i) {
                std::string name;
                QPDFObjectHandle nameObj = names.getArrayItem(static_cast<int>(i));
                if (!nameObj.isName() || !nameText(nameObj, &name)) continue;
                if (name.size() >= kSpotNameSize || name == "All" || name == "None" ||
                    spotIsProcessName(name.c_str()))
                    continue;
                // A colorant listed with the fallback takes the space's own
                // value when that evaluates.
                Found* known = nullptr;
                // The pointer stays valid because `found` grows only when nothing was found. At
                // most one entry can match, as both branches check the page and name before
                // adding.
                for (Found& f : found)
                    if (f.page == page && f.name == name) known = &f;
                if (known && !known->fallback) continue;
                // The colorant's position in the names array selects the input set to 1: for
                // [/Gold /Silver], Silver is tested at 0 1.
                const bool evaluates = outputsAtCorner(space.getArrayItem(3), n, i) >= needs;
                if (!known)
                    found.push_back({name, page, path, QPDFObjectHandle(), !evaluates});
                else if (evaluates)
                    known->fallback = false;
            }
        }
    }

    void spaces(QPDFObjectHandle dict) {
        if (!dict.isDictionary()) return;
        for (const std::string& k : dict.getKeys()) {
            std::string text;
            if (nameText(QPDFObjectHandle::newName(k), &text)) entry(text, dict.getKey(k), {});
        }
    }

    // In order: ColorSpace (when asked), XObject, Pattern, Shading,
    // ExtGState, Font.
    void resources(QPDFObjectHandle res, int level, bool withSpaces) {
        // A missing or malformed Resources ends here without a record, as does nesting beyond
        // kMaxResourceDepth.
        if (!res.isDictionary() || level > kMaxResourceDepth) return;
        if (withSpaces) spaces(res.getKey("/ColorSpace"));
        each(res.getKey("/XObject"), [&](const std::string& key, QPDFObjectHandle x) {
            if (!x.isStream()) return;
            QPDFObjectHandle subtype = x.getDict().getKey("/Subtype");
            // Forms are marked as visited inside content, images here, since an image has no
            // resources to descend into, only its own ColorSpace.
            if (subtype.isName() && subtype.getName() == "/Form")
                content(x, level);
            else if (subtype.isName() && subtype.getName() == "/Image" && first(x))
                entry(key, x.getDict().getKey("/ColorSpace"), {});
        });
        each(res.getKey("/Pattern"), [&](const std::string& key, QPDFObjectHandle p) {
            // Tiling patterns (type 1) are streams with resources of their own; shading patterns
            // (type 2) are dictionaries that point to a shading.
            QPDFObjectHandle type = p.isStream()       ? p.getDict().getKey("/PatternType")
                                    : p.isDictionary() ? p.getKey("/PatternType")
                                                       : QPDFObjectHandle::newNull();
            if (!type.isInteger()) return;
            if (type.getIntValue() == 1 && p.isStream()) content(p, level);
            if (type.getIntValue() == 2 && p.isDictionary()) shading(key, p.getKey("/Shading"));
        });
        each(res.getKey("/Shading"),
             [&](const std::string& key, QPDFObjectHandle sh) { shading(key, sh); });
        each(res.getKey("/ExtGState"), [&](const std::string&, QPDFObjectHandle gs) {
            if (!gs.isDictionary()) return;
            QPDFObjectHandle mask = gs.getKey("/SMask");
            if (mask.isDictionary() && mask.getKey("/G").isStream())
                content(mask.getKey("/G"), level);
        });
        each(res.getKey("/Font"), [&](const std::string&, QPDFObjectHandle font) {
            // The visited test comes last, so fonts of other subtypes are not marked.
            if (!font.isDictionary() || !font.getKey("/Subtype").isName() ||
                font.getKey("/Subtype").getName() != "/Type3" || !first(font))
                return;
            resources(font.getKey("/Resources"), level + 1, true);
            each(font.getKey("/CharProcs"), [&](const std::string&, QPDFObjectHandle glyph) {
                // A glyph without its own Resources has nothing to add, because the font's were
                // walked just above.
                if (glyph.isStream() && glyph.getDict().getKey("/Resources").isDictionary())
                    content(glyph, level);
            });
        });
    }
    template <class F>
    void each(QPDFObjectHandle dict, F f) {
        // Absent categories arrive as null and are passed over here, so callers need not test for
        // them.
        if (!dict.isDictionary()) return;
        for (const std::string& k : dict.getKeys()) {
            std::string text;
            if (nameText(QPDFObjectHandle::newName(k), &text)) f(text, dict.getKey(k));
        }
    }
    void content(QPDFObjectHandle stream, int level) {
        // The depth is tested first: a stream refused for being too deep stays unmarked and can
        // still be walked when reached by a shorter way.
        if (level > kMaxResourceDepth || !first(stream)) return;
        resources(stream.getDict().getKey("/Resources"), level + 1, true);
    }
    void shading(const std::string& key, QPDFObjectHandle sh) {
        QPDFObjectHandle dict = sh.isStream() ? sh.getDict() : sh;
        // The mark is set on the shading object itself, so one reached both through a pattern and
        // through the Shading resources counts once, under the pattern's key, because patterns
        // come first.
        if (!dict.isDictionary() || !first(sh)) return;
        entry(key, dict.getKey("/ColorSpace"), {});
    }
    void annotations(QPDFObjectHandle pageDict) {
        QPDFObjectHandle annots = pageDict.getKey("/Annots");
        if (!annots.isArray()) return;
        for (auto& a : annots.aitems()) {
            if (!a.isDictionary()) continue;
            QPDFObjectHandle flags = a.getKey("/F");
            // Bit value 4 is Print and 2 is Hidden: flags of 4 pass, while 6, 0 or a missing F
            // leave the annotation out.
            if (!flags.isInteger() || !(flags.getIntValue() & 4) || (flags.getIntValue() & 2))
                continue;
            QPDFObjectHandle ap = a.getKey("/AP");
            if (!ap.isDictionary()) continue;
            // The one appearance shown: /N, or its state /AS names (the only
            // state without /AS).
            QPDFObjectHandle normal = ap.getKey("/N");
            if (normal.isDictionary() && a.getKey("/AS").isName())
                normal = normal.getKey(a.getKey("/AS").getName());
            else if (normal.isDictionary() && normal.getKeys().size() == 1)
                normal = normal.getKey(*normal.getKeys().begin());
            if (normal.isStream()) content(normal, 0);
        }
    }
};

TEST(Corpus, ScansGiveWhatTheRulesGive) {
    PDFHOST_CORPUS_FILES(files, "verapdf");
    ASSERT_TRUE(testing_support::connectPluginInProcess());
    int scannedFiles = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(std::filesystem::path(file).filename().string());
        spotTableClear();
        testing_support::OpenDoc doc(file);
        // What the rules give, read from the host's own objects.
        host::cos::Document& cosDoc = host::cos::fromHandle(doc.cos());
        QPDF& pdf = cosDoc.qpdf();
        std::vector<Found> found;
        std::set<QPDFObjGen> visited;
        int page = 0;
        for (auto& p : QPDFPageDocumentHelper(pdf).getAllPages()) {
            // Takes Resources inherited from the page tree as well; false asks QPDF not to copy a
            // shared value, which keeps the object identities that the visited set relies on.
            QPDFObjectHandle res = p.getAttribute("/Resources", false);
            PageWalk walk{page, found, visited, {}, 0};
            if (res.isDictionary()) {
                walk.spaces(res.getKey("/ColorSpace"));
                // Pages sharing one indirect Resources each get its ColorSpace entries, walked
                // just above, but what lies beyond is walked for the first page only.
                if (walk.first(res)) walk.resources(res, 0, false);
            }
            walk.annotations(p.getObjectHandle());
            ++page;
        }
        // Pointers into `found`, which must not grow from here on. Process names are dropped and
        // each name keeps its first meeting: Gold on pages 0 and 2 is expected once, for page 0.
        std::vector<const Found*> expected;
        for (const Found& f : found) {
            if (spotIsProcessName(f.name.c_str())) continue;
            bool again = false;
            for (const Found* e : expected) again = again || e->name == f.name;
            if (!again) expected.push_back(&f);
        }

        // What the rules of before gave: the pages' own ColorSpace
        // resources, CMYK alternates only.
        std::vector<Found> foundBefore;
        // Stays empty: these walks only go through `spaces` and `entry`, which do not consult the
        // visited set.
        std::set<QPDFObjGen> unused;
        page = 0;
        for (auto& p : QPDFPageDocumentHelper(pdf).getAllPages()) {
            QPDFObjectHandle res = p.getAttribute("/Resources", false);
            PageWalk walk{page++, foundBefore, unused, {}, 0, true};
            if (res.isDictionary()) walk.spaces(res.getKey("/ColorSpace"));
        }

        // What the scan gives.
        bool raised = false;
        try {
            spotScanDocument(doc.av());
        } catch (const HostError&) {
            raised = true;
        }
        EXPECT_FALSE(raised);
        EXPECT_EQ(sepList.scanned, 1);
        // Must be an ASSERT: the loop below follows the list node by node without a null test and
        // relies on the counts being equal.
        ASSERT_EQ(sepList.count, static_cast<ASInt16>(expected.size()));
        const SpotNode_t* node = sepList.head;
        for (const Found* f : expected) {
            const SpotColor_t& rec = node->rec;
            EXPECT_EQ(std::string(rec.name), f->name);
            EXPECT_EQ(rec.page, f->page);
            EXPECT_EQ(std::string(ASAtomGetString(rec.csName)),
                      f->path.back() == "CMYKParent" ? kMarkerLikeKey : f->path.back());
            if (f->fallback) {
                // The fallback inks are converted by truncation, whereas evaluated inks below get
                // 0.5 added first. An ink of 0.1 is 6553 by the first rule and 6554 by the second.
                for (int i = 0; i < 4; ++i)
                    EXPECT_EQ(rec.cmykEquiv[i], static_cast<ASFixed>(kFallbackCmyk[i] * 65536))
                        << f->name << " ink " << i;
            } else if (f->cmykFunction.isInitialized()) {
                float cmyk[4];
                ASSERT_EQ(tintEvaluate(host::cos::toCos(cosDoc, f->cmykFunction), cmyk), kTintOk)
                    << f->name;
                for (int i = 0; i < 4; ++i)
                    EXPECT_EQ(rec.cmykEquiv[i], static_cast<ASFixed>(cmyk[i] * 65536.0 + 0.5))
                        << f->name << " ink " << i;
            }
            node = node->next;
        }
        // Every colour found before is still there with the same inks.
        for (const Found& f : foundBefore) {
            if (spotIsProcessName(f.name.c_str())) continue;
            // Looked up by name, not by position, since the wider walk may place other colours
            // before this one.
            const SpotNode_t* n = spotListNth(spotIndexOfName(f.name.c_str(), &sepList), &sepList);
            ASSERT_NE(n, nullptr) << f.name;
            float cmyk[4];
            // Every entry of `foundBefore` has its function set, because that mode refuses colours
            // without a CMYK alternate or whose function does not evaluate.
            ASSERT_EQ(tintEvaluate(host::cos::toCos(cosDoc, f.cmykFunction), cmyk), kTintOk);
            bool same = true;
            for (int i = 0; i < 4; ++i)
                same = same && n->rec.cmykEquiv[i] == static_cast<ASFixed>(cmyk[i] * 65536.0 + 0.5);
            // Unless it is now first met elsewhere (an earlier page's form,
            // an earlier key of another alternate), it is the same record.
            if (n->rec.page == f.page && ASAtomGetString(n->rec.csName) == f.path.back()) {
                EXPECT_TRUE(same) << f.name;
            }
        }
        ++scannedFiles;
    }
    spotTableClear();
    // An empty file list would otherwise let the test pass without having checked anything.
    EXPECT_GT(scannedFiles, 0);
}

}  // namespace
