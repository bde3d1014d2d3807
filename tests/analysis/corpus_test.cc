// The scan over third-party files (../shared/corpus/verapdf): each scans
// without a crash and gives exactly the records that the decoding rules
// give for its colour spaces. The expectation is worked out here, with QPDF
// directly, from each page's /Resources /ColorSpace; only the ink values
// come from the plug-in's own evaluator.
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
#include "analysis/tint_transform.h"
#include "table/spot_table.h"
#include "tests/analysis/analysis_support.h"

namespace {

// One colour the rules accept: its name, its page, and the keys that lead
// to its Separation array (the page's key, then "Colorants" keys).
struct Found {
    std::string name;
    int page;
    std::vector<std::string> path;
};

// Where the rules put an end to the scan: a stream that cannot be decoded.
struct Undecodable {};

double numberOf(QPDFObjectHandle h, bool* ok) {
    if (h.isInteger()) return static_cast<double>(h.getIntValue());
    if (h.isReal()) return std::round(h.getNumericValue() * 65536) / 65536;  // as 16.16
    *ok = false;
    return 0;
}
// Numbers of an array entry; `present` false when absent; ok false when
// malformed.
std::vector<double> numbers(QPDFObjectHandle dict, const char* key, bool* present, bool* ok) {
    std::vector<double> v;
    QPDFObjectHandle a = dict.getKey(key);
    *present = !a.isNull();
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
    try {
        auto buffer = s.getStreamData(qpdf_dl_all);
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception&) {
        throw Undecodable{};
    }
}

// How many outputs the function gives at `x`, or 0 when it gives none.
size_t outputsAt(QPDFObjectHandle fn, double x, int depth) {
    if (depth > kMaxFunctionNesting) return 0;
    double lo, hi;
    bool present, ok = true;
    if (fn.isStream()) {
        QPDFObjectHandle dict = fn.getDict();
        QPDFObjectHandle type = dict.getKey("/FunctionType");
        if (!type.isInteger() || !domain(dict, &lo, &hi)) return 0;
        std::vector<double> range = numbers(dict, "/Range", &present, &ok);
        if (!ok || range.size() % 2 || range.size() > 2 * kMaxFunctionOutputs) return 0;
        if (type.getIntValue() == 0) {
            std::vector<double> size = numbers(dict, "/Size", &present, &ok);
            QPDFObjectHandle bps = dict.getKey("/BitsPerSample");
            if (range.empty() || !ok || size.size() != 1 || size[0] < 1 || !bps.isInteger())
                return 0;
            const long long bits = bps.getIntValue();
            const long long need =
                (static_cast<long long>(size[0]) * static_cast<long long>(range.size() / 2) * bits +
                 7) /
                8;
            if (need > static_cast<long long>(kMaxSampleBytes) ||
                static_cast<long long>(streamData(fn).size()) < need)
                return 0;
            return range.size() / 2;
        }
        if (type.getIntValue() != 4) return 0;
        std::string program = streamData(fn);
        std::vector<double> stack;
        if (program.size() > calc::kMaxProgramBytes ||
            !calc::calcRun(program, {std::clamp(x, lo, hi)}, stack))
            return 0;
        const size_t n = range.empty() ? stack.size() : range.size() / 2;
        return stack.size() >= n && n <= kMaxFunctionOutputs ? n : 0;
    }
    if (!fn.isDictionary()) return 0;
    QPDFObjectHandle type = fn.getKey("/FunctionType");
    const bool exponential =
        type.isNull() ? fn.hasKey("/C1") : type.isInteger() && type.getIntValue() == 2;
    if (exponential) {
        bool present0, present1;
        std::vector<double> c0 = numbers(fn, "/C0", &present0, &ok);
        std::vector<double> c1 = numbers(fn, "/C1", &present1, &ok);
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
    if (!ok || bounds.size() != k - 1 || encode.size() != 2 * k) return 0;
    x = std::clamp(x, lo, hi);
    size_t i = 0;
    while (i < bounds.size() && x >= bounds[i]) ++i;
    const double from = i == 0 ? lo : bounds[i - 1];
    const double to = i == bounds.size() ? hi : bounds[i];
    const double e =
        to == from ? encode[2 * i]
                   : encode[2 * i] + (x - from) * (encode[2 * i + 1] - encode[2 * i]) / (to - from);
    return outputsAt(functions.getArrayItem(static_cast<int>(i)), e, depth + 1);
}

// A name as the host gives it: the bytes up to any NUL.
std::string nameText(QPDFObjectHandle name) {
    std::string n = name.getName().substr(1);
    return n.substr(0, n.find('\0'));
}

// The decoding rules, applied to one page.
struct PageWalk {
    int page;
    std::vector<Found>& found;
    std::vector<QPDFObjectHandle> entered;
    int depth = 0;

    bool listed(const std::string& name) const {
        for (const Found& f : found)
            if (f.page == page && f.name == name) return true;
        return false;
    }

    void entry(const std::string& key, QPDFObjectHandle space, std::vector<std::string> path) {
        path.push_back(key);
        if (!space.isArray() || space.getArrayNItems() < 1) return;
        QPDFObjectHandle family = space.getArrayItem(0);
        if (!family.isName()) return;
        if (family.getName() == "/Separation") {
            QPDFObjectHandle colorant = space.getArrayItem(1);
            if (!colorant.isName()) return;
            const std::string name = nameText(colorant);
            if (name.size() >= kSpotNameSize || name == "All" || name == "None" || listed(name))
                return;
            QPDFObjectHandle alt = space.getArrayItem(2);
            const bool altOk = alt.isName() ? alt.getName() == "/DeviceCMYK"
                                            : alt.isArray() && alt.getArrayItem(0).isName() &&
                                                  alt.getArrayItem(0).getName() == "/ICCBased";
            if (!altOk || outputsAt(space.getArrayItem(3), 1.0, 0) < 4) return;
            found.push_back({name, page, path});
        } else if (family.getName() == "/DeviceN") {
            QPDFObjectHandle attrs = space.getArrayItem(4);
            if (space.getArrayNItems() < 5 || !attrs.isDictionary()) return;
            QPDFObjectHandle colorants = attrs.getKey("/Colorants");
            if (!colorants.isDictionary() || depth >= kMaxColorantNesting) return;
            for (auto& seen : entered)
                if (seen.isSameObjectAs(space)) return;
            entered.push_back(space);
            ++depth;
            for (const std::string& k : colorants.getKeys())
                entry(k.substr(1), colorants.getKey(k), path);
            --depth;
        }
    }
};

// The function of a found colour, reached through the host.
CosObj functionThroughHost(PDDoc doc, const Found& f) {
    PDPage page = PDDocAcquirePage(doc, f.page);
    CosObj obj = CosDictGet(PDPageGetCosResources(page), ASAtomFromString("ColorSpace"));
    PDPageRelease(page);
    for (size_t i = 0; i < f.path.size(); ++i) {
        if (i > 0) obj = CosDictGet(CosArrayGet(obj, 4), ASAtomFromString("Colorants"));
        obj = CosDictGet(obj, ASAtomFromString(f.path[i].c_str()));
    }
    return CosArrayGet(obj, 3);
}

TEST(Corpus, ScansGiveWhatTheRulesGive) {
    const std::string dir = testing_support::corpusDir();
    if (dir.empty() || !std::filesystem::is_directory(dir + "/verapdf"))
        GTEST_SKIP() << "no third-party corpus at ../shared/corpus/verapdf in this checkout";
    ASSERT_TRUE(testing_support::connectPluginInProcess());
    std::set<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/verapdf"))
        if (e.path().extension() == ".pdf") files.insert(e.path().string());
    ASSERT_FALSE(files.empty());
    int scannedFiles = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(std::filesystem::path(file).filename().string());
        // What the rules give.
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        try {
            pdf.processFile(file.c_str());
        } catch (const std::exception& e) {
            ADD_FAILURE() << "QPDF cannot read it: " << e.what();
            continue;
        }
        std::vector<Found> found;
        bool endsInError = false;
        int page = 0;
        for (auto& p : QPDFPageDocumentHelper(pdf).getAllPages()) {
            QPDFObjectHandle res = p.getAttribute("/Resources", false);
            QPDFObjectHandle spaces =
                res.isDictionary() ? res.getKey("/ColorSpace") : QPDFObjectHandle::newNull();
            const size_t before = found.size();
            try {
                PageWalk walk{page, found, {}, 0};
                if (spaces.isDictionary())
                    for (const std::string& k : spaces.getKeys())
                        walk.entry(k.substr(1), spaces.getKey(k), {});
            } catch (const Undecodable&) {
                found.resize(before);  // the page's inventory dies with the error
                endsInError = true;
                break;
            }
            ++page;
        }
        std::vector<const Found*> expected;
        for (const Found& f : found) {
            if (spotIsProcessName(f.name.c_str())) continue;
            bool again = false;
            for (const Found* e : expected) again = again || e->name == f.name;
            if (!again) expected.push_back(&f);
        }

        // What the scan gives.
        spotTableClear();
        testing_support::OpenDoc doc(file);
        bool raised = false;
        try {
            spotScanDocument(doc.av());
        } catch (const HostError&) {
            raised = true;
        }
        EXPECT_EQ(raised, endsInError);
        EXPECT_EQ(sepList.scanned, endsInError ? 0 : 1);
        ASSERT_EQ(sepList.count, static_cast<ASInt16>(expected.size()));
        const SpotNode_t* node = sepList.head;
        for (const Found* f : expected) {
            const SpotColor_t& rec = node->rec;
            EXPECT_EQ(std::string(rec.name), f->name);
            EXPECT_EQ(rec.page, f->page);
            EXPECT_EQ(std::string(ASAtomGetString(rec.csName)), f->path.back());
            float cmyk[4];
            ASSERT_EQ(tintEvaluate(functionThroughHost(doc.pd(), *f), cmyk), kTintOk) << f->name;
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(rec.cmykEquiv[i], static_cast<ASFixed>(cmyk[i] * 65536.0 + 0.5))
                    << f->name << " ink " << i;
            node = node->next;
        }
        ++scannedFiles;
    }
    spotTableClear();
    EXPECT_GT(scannedFiles, 0);
}

}  // namespace
