// The spot table stored in the page dictionaries: written into real
// documents through the real host, saved, opened again and read back, and
// what the file holds afterwards.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/doc_scan.h"
#include "defs/spot_defs.h"
#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host_services/host_services.h"
#include "table/spot_table.h"
#include "tests/defs/table_setup.h"
#include "tests/plugin/in_process_host.h"
#include "tests/support/test_support.h"

namespace {

namespace ts = testing_support;
using table_setup::add;
using table_setup::describeTable;
using table_setup::find;
using table_setup::spot;

// A colour with a round opacity, so that its stored fixed value can be
// read off: 0.25 is 16384.
SpotColor_t colour(const char* name, float opacity, ASAtom csName = ASAtomNull, ASInt32 page = 0) {
    SpotColor_t rec = spot(name, 0, 0.2, 1, 0, csName, page);
    rec.opacity = opacity;
    return rec;
}

bool isNull(CosObj o) { return CosObjEqual(o, CosNewNull()); }
ASAtom atom(const char* s) { return ASAtomFromString(s); }
std::string golden(const std::string& name) {
    return ts::readFile(std::string(PDFHOST_DEFS_GOLDEN) + "/" + name);
}

// A copy of a fixture in a temporary folder, opened in the host; closed
// with the object.
class OpenDoc {
public:
    explicit OpenDoc(const std::string& fixture) : path_(dir_.file("in.pdf")) {
        std::filesystem::copy_file(ts::fixture(fixture + ".pdf"), path_);
        open(path_);
    }
    ~OpenDoc() { close(); }
    OpenDoc(const OpenDoc&) = delete;
    OpenDoc& operator=(const OpenDoc&) = delete;

    AVDoc av() const { return av_; }
    PDDoc pd() const { return AVDocGetPDDoc(av_); }
    const std::string& path() const { return path_; }

    // Saves as `name` in the same folder, closes, and opens the saved file.
    void saveAndReopen(const std::string& name = "out.pdf") {
        host::av::saveDocument(av_, dir_.file(name));
        close();
        path_ = dir_.file(name);
        open(path_);
    }
    void close() {
        if (av_) host::av::closeDocument(av_);
        av_ = nullptr;
    }

    CosObj page(ASInt32 n) const {
        PDPage p = PDDocAcquirePage(pd(), n);
        CosObj dict = PDPageGetCosObj(p);
        PDPageRelease(p);
        return dict;
    }
    CosObj stored(ASInt32 n = 0) const { return CosDictGet(page(n), atom("TLVA_SpotColor")); }

    // The key under which page `n`'s /ColorSpace resources hold the
    // Separation space of `colorant`.
    ASAtom csName(const char* colorant, ASInt32 n = 0) const {
        PDPage p = PDDocAcquirePage(pd(), n);
        CosObj spaces = CosDictGet(PDPageGetCosResources(p), atom("ColorSpace"));
        PDPageRelease(p);
        struct Search {
            ASAtom want;
            ASAtom found;
        } search{atom(colorant), ASAtomNull};
        auto proc = [](CosObj key, CosObj value, void* data) -> ASBool {
            auto* s = static_cast<Search*>(data);
            if (CosObjGetType(value) == CosArray && CosArrayLength(value) > 1 &&
                CosObjGetType(CosArrayGet(value, 1)) == CosName &&
                CosNameValue(CosArrayGet(value, 1)) == s->want) {
                s->found = CosNameValue(key);
                return false;
            }
            return true;
        };
        static ASCallback cb = ASCallbackCreateProto<CosObjEnumProc>(+proc);
        CosObjEnum(spaces, cb, &search);
        EXPECT_NE(search.found, ASAtomNull) << colorant << " is not on page " << n;
        return search.found;
    }

private:
    void open(const std::string& path) { av_ = host::av::openDocument(path); }
    ts::TempDir dir_;
    std::string path_;
    AVDoc av_ = nullptr;
};

std::string valueText(CosObj v) {
    char buf[64];
    switch (CosObjGetType(v)) {
        case CosNull:
            return "null";
        case CosInteger:
            std::snprintf(buf, sizeof buf, "%d", CosIntegerValue(v));
            return buf;
        case CosFixed:
            std::snprintf(buf, sizeof buf, "fixed %d", CosFixedValue(v));
            return buf;
        case CosBoolean:
            return CosBooleanValue(v) ? "true" : "false";
        case CosName:
            return std::string("/") + ASAtomGetString(CosNameValue(v));
        case CosArray: {
            std::string s = "[";
            for (ASInt32 i = 0; i < CosArrayLength(v) && i < 2; ++i)
                s += (i ? " " : "") + valueText(CosArrayGet(v, i));
            return s + (CosArrayLength(v) > 2 ? " ...]" : "]");
        }
        default:
            std::snprintf(buf, sizeof buf, "type %d", CosObjGetType(v));
            return buf;
    }
}

// The stored dictionary as text, one line per entry in the host's key
// order: "Gold: /Layer 2 /Opacity fixed 16384 ... /SpotDef [/Separation /Gold ...]".
std::string dumpStored(CosObj d) {
    if (CosObjGetType(d) != CosDict) return "not a dictionary: " + valueText(d) + "\n";
    std::string out;
    auto entry = [](CosObj key, CosObj e, void* data) -> ASBool {
        std::string& s = *static_cast<std::string*>(data);
        s += std::string(ASAtomGetString(CosNameValue(key))) + ":";
        if (!CosObjIsIndirect(e)) s += " (direct)";
        for (const char* k : {"Layer", "Opacity", "Overprint", "Merged", "SpotDef"})
            s += std::string(" /") + k + " " + valueText(CosDictGet(e, ASAtomFromString(k)));
        s += "\n";
        return true;
    };
    static ASCallback cb = ASCallbackCreateProto<CosObjEnumProc>(+entry);
    CosObjEnum(d, cb, &out);
    return out;
}

ts::CommandResult qpdfCheck(const std::string& path) {
    return ts::run("qpdf --check " + ts::sh(path));
}

// Objects of the saved file that are stored entries (dictionaries with
// /Layer), counted with QPDF itself, apart from the host.
int storedEntriesInFile(const std::string& path) {
    QPDF q;
    q.processFile(path.c_str());
    int n = 0;
    for (QPDFObjectHandle& o : q.getAllObjects())
        if (o.isDictionary() && o.hasKey("/Layer")) ++n;
    return n;
}

// Offers colours to the stored definitions as the scan does: the stored
// dictionary from the first page, then each record in turn, added at the
// end when it has no entry.
void readBack(const OpenDoc& doc, std::vector<SpotColor_t> recs) {
    spotTableClear();
    spotDefsDict = doc.stored();
    for (SpotColor_t& rec : recs)
        if (!spotDefsApply(&rec)) spotAdd(kSpotIndexEnd, &rec, &sepList);
    spotDefsPlaceStored();
    spotDefsDict = CosNewNull();
}

class StoredDefs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts::connectPluginInProcess());
        spotDefsInstall();
        spotTableResetState();
        spotDefsResetState();
        frameDepth_ = host::exceptionFrameDepth();
    }
    void TearDown() override {
        EXPECT_EQ(host::exceptionFrameDepth(), frameDepth_);
        EXPECT_TRUE(isNull(spotDefsDict));
        spotDefsResetState();
        spotTableResetState();
    }

    // The colours of one_page, the two DeviceN colorants as a DeviceN
    // space's /Colorants gives them: under their own names, for which the
    // page's /ColorSpace has no key.
    static ASAtom keyOf(const OpenDoc& doc, const char* name) {
        return std::string(name).rfind("Spot", 0) == 0 ? atom(name) : doc.csName(name);
    }
    std::vector<SpotColor_t> onePageColours(const OpenDoc& doc) {
        std::vector<SpotColor_t> recs;
        for (const char* name : {"Gold", "Teal", "Ruby", "Lacquer", "Gloss", "Spot1", "Spot2"})
            recs.push_back(spot(name, 0, 0.2, 1, 0, keyOf(doc, name)));
        return recs;
    }

    // Every kind of setting: a colour merged into Magenta, a plate with its
    // own opacity and overprint, a DeviceN colorant, a colour converted to
    // process, two varnishes and a base. Opacities are round numbers, so
    // that the stored fixed values can be read off.
    void buildOnePageTable(const OpenDoc& doc) {
        auto named = [&](const char* name, float opacity) {
            return colour(name, opacity, keyOf(doc, name));
        };
        displayCmyk = true;
        spotTableReset();
        add(named("Gold", 0.25f), 2);  // just below Magenta
        SpotColor_t teal = named("Teal", 0.45f);
        teal.overprint = 1;
        add(teal);
        add(named("Spot2", 1.0f));
        add(named("Ruby", 0.5f));
        spotMoveToProcess(table_setup::sepIndex("Ruby"), kSpotIndexEnd);
        for (const char* name : {"Lacquer", "Gloss", "Spot1"}) add(named(name, 0.75f));
        table_setup::useVarnish("Gloss");
        table_setup::useVarnish("Lacquer");
        table_setup::useBase("Spot1");
        ASSERT_EQ(describeTable(),
                  "Cyan 1 Magenta 2 Gold 2+ Yellow 3 Black 4 Teal 5 Spot2 6 Lacquer V1 Gloss V2 "
                  "Spot1 B | Ruby");
    }

    int frameDepth_ = 0;
};

// ---- Writing --------------------------------------------------------------

TEST_F(StoredDefs, OnePageDocumentStoresEverySettingInItsPage) {
    OpenDoc doc("defs_one_page");
    buildOnePageTable(doc);
    spotSetModified(true);
    spotDefsWrite(doc.pd());
    EXPECT_FALSE(spotIsModified());

    CosObj d = doc.stored();
    ASSERT_EQ(CosObjGetType(d), CosDict);
    EXPECT_TRUE(CosObjIsIndirect(d));
    // /SpotDef is the page's own colour space object, not a copy.
    CosObj gold = CosDictGet(d, atom("Gold"));
    PDPage p = PDDocAcquirePage(doc.pd(), 0);
    CosObj spaces = CosDictGet(PDPageGetCosResources(p), atom("ColorSpace"));
    PDPageRelease(p);
    EXPECT_TRUE(
        CosObjEqual(CosDictGet(gold, atom("SpotDef")), CosDictGet(spaces, doc.csName("Gold"))));

    doc.saveAndReopen();
    EXPECT_EQ(dumpStored(doc.stored()), golden("one_page.txt"));
    EXPECT_EQ(qpdfCheck(doc.path()).status, 0) << qpdfCheck(doc.path()).out;
}

TEST_F(StoredDefs, EveryPageOfAFlatTreeHoldsTheSameDictionary) {
    OpenDoc doc("defs_three_pages");
    add(colour("Gold", 0.25f, doc.csName("Gold", 0), 0));
    add(colour("Teal", 0.5f, doc.csName("Teal", 1), 1));
    add(colour("Ruby", 0.75f, doc.csName("Ruby", 2), 2));
    spotDefsWrite(doc.pd());
    doc.saveAndReopen();

    // The pages as the root's /Kids lists them.
    CosObj kids = CosDictGet(CosDictGet(CosDocGetRoot(PDDocGetCosDoc(doc.pd())), atom("Pages")),
                             atom("Kids"));
    ASSERT_EQ(CosArrayLength(kids), 3);
    CosObj d = doc.stored();
    ASSERT_EQ(CosObjGetType(d), CosDict);
    EXPECT_TRUE(CosObjIsIndirect(d));
    for (ASInt32 i = 0; i < 3; ++i)
        EXPECT_TRUE(CosObjEqual(CosDictGet(CosArrayGet(kids, i), atom("TLVA_SpotColor")), d))
            << "page " << i;
    EXPECT_EQ(dumpStored(d), golden("three_pages.txt"));
    EXPECT_EQ(storedEntriesInFile(doc.path()), 3);
    EXPECT_EQ(qpdfCheck(doc.path()).status, 0);
}

// The root's /Kids holds a /Pages node and a page: two entries for three
// pages. Every page gets the key; the inner node does not.
TEST_F(StoredDefs, EveryPageOfANestedTreeHoldsTheDictionary) {
    OpenDoc doc("defs_nested_tree");
    ASSERT_EQ(PDDocGetNumPages(doc.pd()), 3);
    add(colour("Gold", 0.25f, doc.csName("Gold")));
    spotDefsWrite(doc.pd());
    doc.saveAndReopen();

    CosObj d = doc.stored();
    ASSERT_EQ(CosObjGetType(d), CosDict);
    for (ASInt32 i = 0; i < 3; ++i) EXPECT_TRUE(CosObjEqual(doc.stored(i), d)) << "page " << i;
    CosObj kids = CosDictGet(CosDictGet(CosDocGetRoot(PDDocGetCosDoc(doc.pd())), atom("Pages")),
                             atom("Kids"));
    EXPECT_FALSE(CosDictKnown(CosArrayGet(kids, 0), atom("TLVA_SpotColor")));
    EXPECT_EQ(dumpStored(d),
              "Gold: /Layer 5 /Opacity fixed 16384 /Overprint false "
              "/Merged false /SpotDef [/Separation /Gold ...]\n");
    EXPECT_EQ(qpdfCheck(doc.path()).status, 0);
}

TEST_F(StoredDefs, EachWriteReplacesTheWholeDictionary) {
    OpenDoc doc("defs_three_pages");
    for (const char* name : {"Gold", "Teal", "Ruby"}) add(spot(name, 0, 0, 0, 1));
    spotDefsWrite(doc.pd());
    CosObj first = doc.stored();
    ASSERT_EQ(CosObjGetType(first), CosDict);

    spotRemove(0, &sepList, nullptr);
    spotRemove(0, &sepList, nullptr);
    ASSERT_EQ(describeTable(), "Ruby 5 |");
    spotDefsWrite(doc.pd());
    EXPECT_EQ(CosObjGetType(first), CosNull) << "the first dictionary is destroyed";
    for (ASInt32 i = 0; i < 3; ++i) EXPECT_TRUE(CosObjEqual(doc.stored(i), doc.stored()));

    doc.saveAndReopen();
    EXPECT_EQ(dumpStored(doc.stored()),
              "Ruby: /Layer 5 /Opacity fixed 65537 /Overprint false /Merged false "
              "/SpotDef /Not_Ready\n");
    EXPECT_EQ(storedEntriesInFile(doc.path()), 1);
    EXPECT_EQ(qpdfCheck(doc.path()).status, 0);

    // Colours without an entry come at the end, numbered from the record
    // above; the stored one takes its plate back.
    readBack(doc, {spot("Gold", 0, 0, 0, 1), spot("Teal", 0, 0, 0, 1), spot("Ruby", 0, 0, 0, 1)});
    EXPECT_EQ(describeTable(), "Ruby 5 Gold 6 Teal 7 |");
}

// What the stored definitions keep between calls: the dictionary a scan
// read, the plates it collected, the dictionaries this process made. The
// reset leaves what a load has: nothing to place, and a dictionary made
// before it is only let go by the next write, not destroyed.
TEST_F(StoredDefs, ResetStateLeavesTheDefinitionsOfALoad) {
    OpenDoc doc("defs_three_pages");
    add(spot("Gold", 0, 0, 0, 1));
    spotDefsWrite(doc.pd());
    const CosObj made = doc.stored();
    ASSERT_EQ(CosObjGetType(made), CosDict);
    spotTableClear();
    spotDefsDict = made;
    SpotColor_t gold = spot("Gold", 0, 0, 0, 1);
    ASSERT_TRUE(spotDefsApply(&gold));  // collected, to be placed

    spotDefsResetState();

    EXPECT_TRUE(isNull(spotDefsDict));
    spotDefsPlaceStored();
    EXPECT_EQ(describeTable(), "|");
    add(spot("Teal", 0, 0, 0, 1));
    spotDefsWrite(doc.pd());
    EXPECT_EQ(CosObjGetType(made), CosDict);
    EXPECT_FALSE(CosObjEqual(doc.stored(), made));
}

// Names are stored with their bytes as they are: blanks, parentheses,
// delimiters, control bytes, bytes from 0x80 up, and the empty name. ('#'
// is left out: QPDF 11.3 writes it into a name unescaped, so that "X#41"
// reads back as "XA"; the host has to encode it.)
TEST_F(StoredDefs, NamesOfAnyBytesComeBack) {
    const std::vector<std::string> names = {
        "Ink (1)",
        "Red\rInk\n",
        "Tab\tBack\\slash",
        "Slash/[]<>{}%",
        "Caf\xe9",
        "",
        std::string(kSpotNameSize - 1, 'L'),
    };
    OpenDoc doc("defs_one_page");
    std::vector<SpotColor_t> recs;
    for (const std::string& n : names) recs.push_back(spot(n.c_str(), 0, 0, 0, 1));
    for (const SpotColor_t& r : recs) ASSERT_EQ(add(r), spotOk);
    spotDefsWrite(doc.pd());
    doc.saveAndReopen();
    EXPECT_EQ(qpdfCheck(doc.path()).status, 0);

    spotTableClear();
    spotDefsDict = doc.stored();
    for (SpotColor_t& r : recs) {
        SCOPED_TRACE(testing::PrintToString(std::string(r.name)));
        EXPECT_TRUE(spotDefsApply(&r));
    }
    spotDefsPlaceStored();
    spotDefsDict = CosNewNull();
    EXPECT_EQ(sepList.count, static_cast<ASInt16>(names.size()));
}

// ---- Reading back -----------------------------------------------------------

TEST_F(StoredDefs, EverySettingComesBack) {
    OpenDoc doc("defs_one_page");
    buildOnePageTable(doc);
    spotDefsWrite(doc.pd());
    doc.saveAndReopen();

    std::vector<SpotColor_t> found = onePageColours(doc);
    found.push_back(spot("Fresh", 0, 0, 0, 1));
    readBack(doc, found);
    // The parents come back for Gold, which sits on the Magenta plate; Fresh,
    // which has no entry, is a new spot plate, not a varnish.
    EXPECT_EQ(describeTable(),
              "Cyan 1 Magenta 2 Gold 2+ Yellow 3 Black 4 Teal 5 Spot2 6 Fresh 7 Lacquer V1 "
              "Gloss V2 Spot1 B | Ruby");
    EXPECT_TRUE(spotParentsShown());

    struct Want {
        const char* name;
        char code;
        ASInt16 number;
        float opacity;
        ASInt16 overprint;
        ASInt16 merged;
    } wants[] = {
        {"Gold", spotCodePlate, 2, 0.25f, 0, 1},
        {"Teal", spotCodePlate, 5, 29491 / 65536.0f, 1, 0},  // 0.45 stored as 29491
        {"Spot2", spotCodePlate, 6, 1.0f, 0, 0},
        {"Ruby", spotCodeProcess, 0, 0.5f, 0, 0},
        {"Lacquer", spotCodeVarnish, 1, 0, 1, 0},
        {"Gloss", spotCodeVarnish, 2, 0, 1, 0},
        {"Spot1", spotCodeBase, 0, 0, 0, 0},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        const SpotColor_t* r = find(w.name);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->code, w.code);
        EXPECT_EQ(r->number, w.number);
        EXPECT_EQ(r->opacity, w.opacity);
        EXPECT_EQ(r->overprint, w.overprint);
        EXPECT_EQ(r->merged, w.merged);
    }
    EXPECT_NEAR(find("Teal")->opacity, 0.449997, 5e-7);
}

// The document scan reads back what the write stored.
TEST_F(StoredDefs, TheScanTakesBackTheStoredTable) {
    OpenDoc doc("defs_one_page");
    buildOnePageTable(doc);
    spotDefsWrite(doc.pd());
    doc.saveAndReopen();

    spotTableClear();
    spotScanDocument(doc.av());
    spotDefsDict = CosNewNull();
    EXPECT_EQ(describeTable(),
              "Cyan 1 Magenta 2 Gold 2+ Yellow 3 Black 4 Teal 5 Spot2 6 Lacquer V1 Gloss V2 "
              "Spot1 B | Ruby");
    EXPECT_EQ(find("Teal")->opacity, 29491 / 65536.0f);
    EXPECT_EQ(find("Teal")->overprint, 1);
    EXPECT_EQ(find("Spot1")->opacity, 0);
}

// The words of describeTable() as records: "Red 5", "AMerged 5+",
// "Teal V1", "Navy B", and after the bar the process list's names. Each
// plate gets its own opacity and overprint, so that a record read back
// into another's place shows.
struct Arranged {
    std::vector<SpotColor_t> seps;
    std::vector<SpotColor_t> process;
};
Arranged arrangement(const std::string& text) {
    Arranged out;
    std::istringstream in(text);
    std::string name;
    bool processPart = false;
    int i = 0;
    while (in >> name) {
        if (name == "|") {
            processPart = true;
            continue;
        }
        SpotColor_t rec = spot(name.c_str(), 0, 0, 0, 1);
        rec.opacity = static_cast<float>(++i) / 8;
        rec.overprint = static_cast<ASInt16>(i % 2);
        if (processPart) {
            rec.code = spotCodeProcess;
            rec.number = 0;
            out.process.push_back(rec);
            continue;
        }
        std::string layer;
        in >> layer;
        rec.merged = layer.back() == '+' ? 1 : 0;
        if (rec.merged) layer.pop_back();
        EXPECT_TRUE(spotParseLayer(layer.c_str(), &rec)) << layer;
        if (rec.code == spotCodeBase) rec.overprint = 0;
        if (rec.code == spotCodeVarnish) rec.overprint = 1;
        out.seps.push_back(rec);
    }
    return out;
}

// Stored arrangements of the six colours of defs_arrangement, saved,
// opened again with the process colours shown and hidden, and scanned:
// every record comes back as it was stored, whichever the scan meets
// first. (The process list keeps no order in the stored form; it comes
// back in the order the scan meets its colours: page 1 AMerged, Navy, page
// 2 Gold, Red, Teal, ZMerged.)
TEST_F(StoredDefs, StoredArrangementsComeBackRecordByRecord) {
    const std::string parents = "Cyan 1 Magenta 2 Yellow 3 Black 4 ";
    const char* const cases[] = {
        // merged into a later key met later, then into an earlier one
        "Cyan 1 Magenta 2 Yellow 3 Black 4 Red 5 AMerged 5+ Gold 6 Navy 7 Teal 8 ZMerged 8+ |",
        "Red 5 AMerged 5+ Gold 6 Navy 7 Teal 8 ZMerged 8+ |",
        // merged into a key on an earlier page
        "Navy 5 Teal 5+ Gold 6 AMerged 6+ ZMerged 7 Red 8 |",
        // merged into process plates
        "Cyan 1 Magenta 2 Navy 2+ Yellow 3 AMerged 3+ Black 4 ZMerged 4+ Red 5 Gold 6 | Teal",
        // two bases and varnishes
        "Gold 5 ZMerged 5+ Navy V1 Teal V2 Red B AMerged B+ |",
        "Cyan 1 Magenta 2 Yellow 3 Black 4 Red 5 Teal V1 AMerged V1+ Gold V2 ZMerged V2+ Navy B |",
        // one plate, the rest converted
        "ZMerged 5 | AMerged Navy Gold Red Teal",
    };
    const ASAtom parentAtom = ASAtomFromString("CMYKParent");
    for (const std::string table : cases) {
        SCOPED_TRACE(table);
        // The stored table as the palette leaves it, built node by node.
        const Arranged want = arrangement(table);
        spotTableClear();
        displayCmyk = table.rfind("Cyan", 0) == 0;
        for (SpotColor_t r : want.seps) {
            if (spotIsProcessName(r.name)) r.csName = parentAtom;
            spotListAppend(spotNodeNew(&r), &sepList);
        }
        for (const SpotColor_t& r : want.process) spotListAppend(spotNodeNew(&r), &processList);
        ASSERT_EQ(describeTable(), table);

        OpenDoc doc("defs_arrangement");
        spotDefsWrite(doc.pd());
        doc.saveAndReopen();

        const bool onProcessPlates = table.find("Magenta 2 Navy") != std::string::npos;
        const std::string spots =
            table.rfind(parents, 0) == 0 ? table.substr(parents.size()) : table;
        for (const bool shown : {true, false}) {
            SCOPED_TRACE(shown ? "reopened with the process colours shown"
                               : "reopened with the process colours hidden");
            displayCmyk = shown;
            spotTableReset();
            spotScanDocument(doc.av());
            spotDefsDict = CosNewNull();
            EXPECT_EQ(describeTable(), onProcessPlates ? table : shown ? parents + spots : spots);
            for (const std::vector<SpotColor_t>* list : {&want.seps, &want.process})
                for (const SpotColor_t& w : *list) {
                    if (spotIsProcessName(w.name)) continue;
                    SCOPED_TRACE(w.name);
                    const SpotColor_t* r = find(w.name);
                    ASSERT_NE(r, nullptr);
                    EXPECT_EQ(r->code, w.code);
                    EXPECT_EQ(r->number, w.number);
                    EXPECT_EQ(r->merged, w.merged);
                    EXPECT_EQ(r->opacity, w.opacity);
                    EXPECT_EQ(r->overprint, w.overprint);
                }
        }
        spotTableClear();
    }
}

// A stored /Layer that names no plate: the colour is numbered as a new
// one, below the stored ones, and its /Merged is not followed; its other
// settings hold.
TEST_F(StoredDefs, AnUnusableLayerIsANewColour) {
    struct Case {
        const char* what;
        std::function<CosObj(CosDoc)> layer;
    } cases[] = {
        {"a string", [](CosDoc d) { return CosNewString(d, false, "5", 1); }},
        {"a real", [](CosDoc d) { return CosNewFixed(d, false, 5 << 16); }},
        {"an unknown letter", [](CosDoc d) { return CosNewName(d, false, atom("X")); }},
        {"a varnish without a number", [](CosDoc d) { return CosNewName(d, false, atom("V0")); }},
        {"plate 0", [](CosDoc d) { return CosNewInteger(d, false, 0); }},
        {"a negative plate", [](CosDoc d) { return CosNewInteger(d, false, -3); }},
        {"an array", [](CosDoc d) { return CosNewArray(d, false, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenDoc doc("defs_one_page");
        displayCmyk = true;
        spotTableReset();
        add(colour("Gold", 0.25f));
        add(colour("Teal", 0.5f));
        add(colour("Ruby", 0.75f));
        spotDefsWrite(doc.pd());
        CosObj teal = CosDictGet(doc.stored(), atom("Teal"));
        CosDictPut(teal, atom("Layer"), c.layer(PDDocGetCosDoc(doc.pd())));
        CosDictPut(teal, atom("Merged"), CosNewBoolean(PDDocGetCosDoc(doc.pd()), false, true));
        doc.saveAndReopen();

        displayCmyk = false;
        spotTableReset();
        readBack(doc, {colour("Teal", 1), colour("Gold", 1), colour("Ruby", 1)});
        EXPECT_EQ(describeTable(), "Gold 5 Ruby 6 Teal 7 |");
        ASSERT_NE(find("Teal"), nullptr);
        EXPECT_EQ(find("Teal")->opacity, 0.5f);
        spotTableClear();
    }
}

// Scanned colours written as they come, each with its own space or
// /Not_Ready: the DeviceN colorants with the keys they have under
// /Colorants, which the page's /ColorSpace lacks; a colour found in a form
// under a key (/CS0) that the page's own /ColorSpace gives to another ink.
TEST_F(StoredDefs, ScannedColoursAreStoredWithTheirOwnSpaces) {
    const struct {
        const char* fixture;
        const char* table;
        const char* stored;
    } cases[] = {
        {"defs_devicen", "Inka 5 Inkb 6 Gold 7 |",
         "Gold: /Layer 7 /Opacity fixed 17695 /Overprint false /Merged false "
         "/SpotDef [/Separation /Gold ...]\n"
         "Inka: /Layer 5 /Opacity fixed 8847 /Overprint false /Merged false "
         "/SpotDef /Not_Ready\n"
         "Inkb: /Layer 6 /Opacity fixed 13763 /Overprint false /Merged false "
         "/SpotDef /Not_Ready\n"},
        {"defs_form_keys", "Gold 5 Teal 6 |",
         "Gold: /Layer 5 /Opacity fixed 17695 /Overprint false /Merged false "
         "/SpotDef [/Separation /Gold ...]\n"
         "Teal: /Layer 6 /Opacity fixed 34734 /Overprint false /Merged false "
         "/SpotDef /Not_Ready\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        OpenDoc doc(c.fixture);
        spotTableClear();
        spotScanDocument(doc.av());
        ASSERT_EQ(describeTable(), c.table);
        spotDefsWrite(doc.pd());
        doc.saveAndReopen();
        EXPECT_EQ(dumpStored(doc.stored()), c.stored);
        EXPECT_EQ(qpdfCheck(doc.path()).status, 0);
    }
}

// What a damaged or hostile file may hold under the key before the write:
// the write must not destroy anything of the document, and reading must
// not take it for stored definitions.
TEST_F(StoredDefs, WhatTheKeyHeldBeforeIsNeverDamaged) {
    struct Case {
        const char* what;
        std::function<CosObj(const OpenDoc&)> make;
    } cases[] = {
        {"the page tree",
         [](const OpenDoc& d) {
             return CosDictGet(CosDocGetRoot(PDDocGetCosDoc(d.pd())), atom("Pages"));
         }},
        {"the page itself", [](const OpenDoc& d) { return d.page(0); }},
        {"the catalog", [](const OpenDoc& d) { return CosDocGetRoot(PDDocGetCosDoc(d.pd())); }},
        {"a direct dictionary",
         [](const OpenDoc& d) {
             CosDoc cd = PDDocGetCosDoc(d.pd());
             CosObj dict = CosNewDict(cd, false, 1);
             CosDictPut(dict, atom("Teal"), CosNewDict(cd, false, 1));
             return dict;
         }},
        {"an integer",
         [](const OpenDoc& d) { return CosNewInteger(PDDocGetCosDoc(d.pd()), false, 7); }},
        {"entries that are not dictionaries",
         [](const OpenDoc& d) {
             CosDoc cd = PDDocGetCosDoc(d.pd());
             CosObj dict = CosNewDict(cd, true, 1);
             CosDictPut(dict, atom("Gold"), CosNewInteger(cd, false, 5));
             return dict;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenDoc doc("defs_three_pages");
        CosDictPut(doc.page(0), atom("TLVA_SpotColor"), c.make(doc));

        // Reading: nothing there for Gold, which the scan then adds itself.
        spotDefsDict = doc.stored();
        SpotColor_t gold = colour("Gold", 0.25f);
        EXPECT_FALSE(spotDefsApply(&gold));
        EXPECT_EQ(sepList.count, 0);
        spotDefsDict = CosNewNull();

        add(gold);
        spotSetModified(true);
        spotDefsWrite(doc.pd());
        EXPECT_FALSE(spotIsModified());
        doc.saveAndReopen();
        EXPECT_EQ(PDDocGetNumPages(doc.pd()), 3);
        EXPECT_EQ(dumpStored(doc.stored()),
                  "Gold: /Layer 5 /Opacity fixed 16384 /Overprint false /Merged false "
                  "/SpotDef /Not_Ready\n");
        EXPECT_EQ(qpdfCheck(doc.path()).status, 0) << qpdfCheck(doc.path()).out;
        spotTableClear();
    }
}

// A file whose key names an object the page uses, shaped like a stored
// table (every entry a dictionary with /Layer): a change and a save keep
// the page's font, and the table is stored beside it.
TEST_F(StoredDefs, AnObjectThePageUsesSurvivesTheWrite) {
    OpenDoc doc("defs_font_key");
    spotScanDocument(doc.av());
    spotDefsDict = CosNewNull();
    ASSERT_EQ(describeTable(), "Gold 5 |");
    spotMoveToProcess(0, kSpotIndexEnd);
    spotDefsWrite(doc.pd());
    doc.saveAndReopen();

    QPDF q;
    q.processFile(doc.path().c_str());
    QPDFObjectHandle page = q.getAllPages().at(0);
    QPDFObjectHandle font = page.getKey("/Resources").getKey("/Font").getKey("/F1");
    ASSERT_TRUE(font.isDictionary());
    EXPECT_EQ(font.getKey("/BaseFont").getName(), "/Helvetica");
    EXPECT_EQ(dumpStored(doc.stored()),
              "Gold: /Layer /Process /Opacity fixed 17695 /Overprint false /Merged false "
              "/SpotDef [/Separation /Gold ...]\n");
    EXPECT_EQ(qpdfCheck(doc.path()).status, 0) << qpdfCheck(doc.path()).out;
}

// Pages that are numbers, the first page among them, neither hold nor stop
// the stored table: it goes into the real pages and comes back from the
// first of them.
TEST_F(StoredDefs, PagesThatAreNotDictionariesArePassedOver) {
    OpenDoc doc("unreadable_pages");
    ::testing::internal::CaptureStderr();
    spotScanDocument(doc.av());
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(describeTable(), "Gold 5 Teal 6 |");
    spotMoveToProcess(0, kSpotIndexEnd);
    EXPECT_EQ(spotDefsWrite(doc.pd()), 0);
    EXPECT_FALSE(spotIsModified());
    doc.saveAndReopen();

    spotTableClear();
    ::testing::internal::CaptureStderr();
    spotScanDocument(doc.av());
    ::testing::internal::GetCapturedStderr();
    spotDefsDict = CosNewNull();
    EXPECT_EQ(describeTable(), "Teal 5 | Gold");
}

// ---- Host errors inside the write ---------------------------------------------

// The real host's Cos table with one entry replaced, in force for the
// object's lifetime: what the host cannot be made to do on its own, fail at
// a chosen call.
class FaultyCos {
public:
    FaultyCos() : saved_(gCosHFT), table_(*gCosHFT) {
        real_ = saved_;
        gCosHFT = &table_;
    }
    ~FaultyCos() { gCosHFT = saved_; }
    FaultyCos(const FaultyCos&) = delete;
    FaultyCos& operator=(const FaultyCos&) = delete;

    // The n-th CosDictPut from now raises a host error; earlier ones work.
    void failDictPut(int n) {
        countdown_ = n;
        table_.CosDictPut = [](CosObj d, ASAtom k, CosObj v) {
            if (--countdown_ == 0) ASRaise(hostErrNoMemory);
            real_->CosDictPut(d, k, v);
        };
    }
    // The n-th CosNewDict from now answers the null object.
    void nullNewDict(int n) {
        countdown_ = n;
        table_.CosNewDict = [](CosDoc doc, ASBool indirect, ASInt32 entries) {
            if (--countdown_ == 0) return real_->CosNewNull();
            return real_->CosNewDict(doc, indirect, entries);
        };
    }
    // Whether the chosen call has come.
    static bool struck() { return countdown_ <= 0; }

private:
    static inline int countdown_ = 0;
    static inline const CosHFT* real_ = nullptr;
    const CosHFT* saved_;
    CosHFT table_;
};

TEST_F(StoredDefs, AHostErrorEndsTheWriteAndLeavesAReadableDocument) {
    OpenDoc doc("defs_one_page");
    buildOnePageTable(doc);
    const std::string table = describeTable();
    // Fail at every CosDictPut of the write in turn, until one write
    // finishes before the chosen call.
    for (int n = 1;; ++n) {
        SCOPED_TRACE("CosDictPut " + std::to_string(n));
        OpenDoc copy("defs_one_page");
        spotSetModified(true);
        bool struck;
        {
            FaultyCos faulty;
            faulty.failDictPut(n);
            spotDefsWrite(copy.pd());
            struck = FaultyCos::struck();
        }
        // A write the error cut short did not store the arrangement.
        EXPECT_EQ(spotIsModified(), struck);
        EXPECT_EQ(host::exceptionFrameDepth(), frameDepth_);
        EXPECT_EQ(describeTable(), table);
        copy.saveAndReopen();
        EXPECT_EQ(qpdfCheck(copy.path()).status, 0) << qpdfCheck(copy.path()).out;
        EXPECT_EQ(PDDocGetNumPages(copy.pd()), 1);
        if (!struck) {
            EXPECT_EQ(dumpStored(copy.stored()), golden("one_page.txt"));
            EXPECT_GT(n, 40) << "every entry makes six puts";
            break;
        }
    }
}

TEST_F(StoredDefs, DictionariesTheHostCannotMake) {
    OpenDoc doc("defs_one_page");
    add(colour("Gold", 0.25f));
    add(colour("Teal", 0.5f));
    spotDefsWrite(doc.pd());  // an old dictionary to replace
    // Part of the table never replaces the old arrangement: the document
    // keeps it whole, the mark stays and the write says why it stopped.
    const std::string old =
        "Gold: /Layer 5 /Opacity fixed 16384 /Overprint false /Merged false /SpotDef /Not_Ready\n"
        "Teal: /Layer 6 /Opacity fixed 32768 /Overprint false /Merged false /SpotDef /Not_Ready\n";
    ASSERT_EQ(dumpStored(doc.stored()), old);
    for (const int nullAt : {1, 2}) {  // which CosNewDict answers null: 1 is D, 2 Gold's entry
        SCOPED_TRACE(nullAt);
        spotSetModified(true);
        {
            FaultyCos faulty;
            faulty.nullNewDict(nullAt);
            EXPECT_EQ(spotDefsWrite(doc.pd()), hostErrNoMemory);
        }
        EXPECT_TRUE(spotIsModified());
        EXPECT_EQ(dumpStored(doc.stored()), old);
    }
}

}  // namespace
