// The "Cos" and "PDModel" tables on real files: objects and their
// encoding, pages and their resources, saving, and bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/core/host_core.h"
#include "host/cos/cos_doc.h"
#include "host/cos/cos_object.h"
#include "host/cos/host_cos.h"
#include "host/pd/host_pd.h"
#include "host/pd/pd_document.h"
#include "tests/support/raised.h"
#include "tests/support/test_support.h"

namespace {

namespace ts = testing_support;
namespace fs = std::filesystem;

// Both tables are bound once, as references, while the program's globals are set up, so the test
// bodies call the host the way a plug-in does. Doc also hands single entries of `pd` on as plain
// function pointers.
const CosHFT& cos = *host::pd::cosTable();
const PDModelHFT& pd = *host::pd::pdModelTable();

// Takes a C string, so it ends at the first NUL byte. Equal bytes give the same atom, which is why
// the tests can compare CosNameValue directly with atom("Gold Leaf").
ASAtom atom(const char* s) { return host::atomFromString(s); }
std::string text(ASAtom a) { return host::atomString(a); }

// The null object belongs to no document, so this works on an object of whichever document is
// open. Missing keys, indices outside an array and destroyed objects all read as null and are told
// apart from real values here.
bool isNullObj(CosObj o) { return cos.CosObjEqual(o, cos.CosNewNull()); }

// Takes over the stream: it is read to its end and closed here, so the caller must not touch it
// afterwards. The item size passed to ASStmRead is 1, which makes the returned count a number of
// bytes; 0 ends the loop.
std::string readStm(ASStm stm) {
    const AppSupportHFT& as = *host::appSupportTable();
    std::string out;
    char buf[4096];
    while (size_t n = as.ASStmRead(buf, 1, sizeof buf, stm)) out.append(buf, n);
    as.ASStmClose(stm);
    return out;
}

// With the default mode the filters are applied and the decoded bytes come back; cosOpenRaw gives
// the bytes as stored. Data that cannot be decoded make CosStreamOpenStm raise, so no partial
// string is returned.
std::string streamBytes(CosObj s, ASInt32 mode = cosOpenFiltered) {
    return readStm(cos.CosStreamOpenStm(s, mode));
}

// An open document, closed with the object.
class Doc {
public:
    // host::pd::open raises for a file it refuses. The object then never comes into being and its
    // destructor does not run, so there is nothing to close.
    explicit Doc(const std::string& path) : doc_(host::pd::open(path)) {}
    ~Doc() { close(); }
    // The object owns its document. A copy would close the same document a second time, so copying
    // is ruled out.
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;
    // Clearing doc_ makes a second call do nothing. Tests that need a closed document call this
    // midway, and the destructor then finds null.
    void close() {
        if (doc_) host::pd::close(doc_);
        doc_ = nullptr;
    }

    // For the host functions that have no table entry, such as save, revision or arenaSize. It
    // gives null after close(), so this and the accessors below are for an open document.
    host::pd::Document* get() const { return doc_; }
    PDDoc pdDoc() const { return host::pd::handle(doc_); }
    CosDoc cosDoc() const { return pd.PDDocGetCosDoc(pdDoc()); }
    CosObj root() const { return cos.CosDocGetRoot(cosDoc()); }
    int pages() const { return pd.PDDocGetNumPages(pdDoc()); }
    // Page numbers count from 0 throughout this class. The table entry itself is passed on, and
    // withPage supplies the page it needs.
    CosObj page(int n) const { return withPage(n, pd.PDPageGetCosObj); }
    CosObj resources(int n) const { return withPage(n, pd.PDPageGetCosResources); }
    // Gives null both when the page has no resources and when those have no /ColorSpace. The first
    // case must be caught before the lookup, because CosDictGet on null raises cosErrExpectedDict.
    CosObj colorSpaces(int n) const {
        CosObj res = resources(n);
        return isNullObj(res) ? res : cos.CosDictGet(res, atom("ColorSpace"));
    }
    // A QPDF handle as the host hands it out.
    CosObj wrap(QPDFObjectHandle h) const { return host::cos::toCos(doc_->cos(), h); }

private:
    // The page is held just for the one call. The object returned belongs to the document and not
    // to the page handle, so it stays good after the release, until the document closes.
    CosObj withPage(int n, CosObj (*f)(PDPage)) const {
        PDPage p = pd.PDDocAcquirePage(pdDoc(), n);
        CosObj o = f(p);
        pd.PDPageRelease(p);
        return o;
    }
    host::pd::Document* doc_;
};

// The keys and values of a dictionary, in the host's enumeration order.
std::vector<std::pair<std::string, CosObj>> entries(CosObj dict) {
    std::vector<std::pair<std::string, CosObj>> out;
    // A table callback is a plain function, so this lambda may capture nothing; the unary plus
    // below turns it into a function pointer. The vector to fill travels through the untyped data
    // pointer instead.
    auto proc = [](CosObj k, CosObj v, void* data) -> ASBool {
        static_cast<std::vector<std::pair<std::string, CosObj>>*>(data)->emplace_back(
            text(cos.CosNameValue(k)), v);
        // True asks for the next entry; false would end the enumeration early.
        return true;
    };
    // The callback object must exist for the whole of CosObjEnum and is destroyed right after it,
    // so repeated scans do not pile them up.
    ASCallback cb = host::callbackCreate(nullptr, reinterpret_cast<void*>(+proc));
    cos.CosObjEnum(dict, cb, &out);
    host::callbackDestroy(cb);
    return out;
}

// "Key=Family/Colorant" for each colour space of a page, in enumeration order.
std::vector<std::string> colorSpaceSummary(const Doc& doc, int page) {
    std::vector<std::string> out;
    CosObj cs = doc.colorSpaces(page);
    if (isNullObj(cs)) return out;
    for (auto& [key, value] : entries(cs)) {
        std::string s = key + "=";
        // A space given by name alone, such as /DeviceCMYK under CS0, becomes "CS0=DeviceCMYK". An
        // array starts with its family name, so [/Separation /Gold ...] under CSa becomes
        // "CSa=Separation/Gold".
        if (cos.CosObjGetType(value) == CosName) {
            s += text(cos.CosNameValue(value));
        } else {
            s += text(cos.CosNameValue(cos.CosArrayGet(value, 0)));
            // The second element is a name for Separation but an array of names for DeviceN, which
            // is therefore summarised by its family alone. A one-element array gives null here,
            // which is no name either.
            CosObj second = cos.CosArrayGet(value, 1);
            if (cos.CosObjGetType(second) == CosName) s += "/" + text(cos.CosNameValue(second));
        }
        out.push_back(s);
    }
    return out;
}

// colorSpaceSummary without the keys, sorted: "Family/Colorant". For
// files Ghostscript writes, whose resource names change between its
// versions.
std::vector<std::string> spaceKinds(const Doc& doc, int page) {
    std::vector<std::string> out;
    // Cuts off the key and its equals sign: "CSa=Separation/Silver" leaves "Separation/Silver".
    for (const std::string& s : colorSpaceSummary(doc, page))
        out.push_back(s.substr(s.find('=') + 1));
    // The summary comes in key order, and the keys are what may change, so without sorting the
    // same spaces could arrive in another order.
    std::sort(out.begin(), out.end());
    return out;
}

// The key under which page `page` holds the colour space summarised as
// `kind` ("Separation/Gold", "DeviceN"); fails the test when there is none.
std::string spaceKey(const Doc& doc, int page, const std::string& kind) {
    for (const std::string& s : colorSpaceSummary(doc, page))
        if (s.substr(s.find('=') + 1) == kind) return s.substr(0, s.find('='));
    // ADD_FAILURE marks the test as failed but lets it run on, so a value must still be returned.
    // The caller then goes on with an empty key.
    ADD_FAILURE() << "no " << kind << " space on page " << page;
    return "";
}

// A page's content, decoded, through the host.
std::string pageContent(const Doc& doc, int page) {
    // PDF allows /Contents to be one stream or an array of streams. Parts of an array are decoded
    // one by one and joined in array order, with nothing put between them.
    CosObj c = cos.CosDictGet(doc.page(page), atom("Contents"));
    if (cos.CosObjGetType(c) == CosStream) return streamBytes(c);
    std::string out;
    for (ASInt32 i = 0; i < cos.CosArrayLength(c); ++i) out += streamBytes(cos.CosArrayGet(c, i));
    return out;
}

// The pages' decoded bytes are compared before and after a save, so a writer that merely stores
// the streams under another filter makes no difference.
std::vector<std::string> allContents(const Doc& doc) {
    std::vector<std::string> out;
    for (int p = 0; p < doc.pages(); ++p) out.push_back(pageContent(doc, p));
    return out;
}

// A three-page document: Gold on the first page, Gold and Teal on the second, and a DeviceN space
// with Spot1 and Spot2 on the third. Many expected values below rest on this content.
std::string spots() { return ts::fixture("spots.pdf"); }
// The handwritten document in a form ready to open. Tests about wrong lengths and offsets open its
// source, inherited.txt, through ts::data instead.
std::string inherited() { return ts::fixture("inherited.pdf"); }

// ---- Cos objects --------------------------------------------------------------

TEST(Cos, ScalarsAreMadeAndRead) {
    Doc doc(inherited());
    CosDoc d = doc.cosDoc();
    // Each row makes one kind of object and knows how to read it back. `make` takes the indirect
    // flag, so the loop can run the same checks on a direct and an indirect object.
    struct Case {
        const char* what;
        std::function<CosObj(ASBool indirect)> make;
        ASInt32 type;
        std::function<void(CosObj)> check;
    };
    const Case cases[] = {
        {"integer", [&](ASBool i) { return cos.CosNewInteger(d, i, -7); }, CosInteger,
         [](CosObj o) {
             EXPECT_EQ(cos.CosIntegerValue(o), -7);
             // An integer also answers as a fixed number, scaled by 65536: -7 gives -458752.
             EXPECT_EQ(cos.CosFixedValue(o), -7 * fixedOne);
         }},
        {"fixed", [&](ASBool i) { return cos.CosNewFixed(d, i, 0x18000); }, CosFixed,
         [](CosObj o) {
             EXPECT_EQ(cos.CosFixedValue(o), 0x18000);
             // 0x18000 is 1.5 in 16.16, and reading it as an integer drops the fraction, leaving
             // 1.
             EXPECT_EQ(cos.CosIntegerValue(o), 1);
         }},
        {"boolean", [&](ASBool i) { return cos.CosNewBoolean(d, i, true); }, CosBoolean,
         [](CosObj o) { EXPECT_EQ(cos.CosBooleanValue(o), 1); }},
        {"name", [&](ASBool i) { return cos.CosNewName(d, i, atom("Gold Leaf")); }, CosName,
         [](CosObj o) { EXPECT_EQ(cos.CosNameValue(o), atom("Gold Leaf")); }},
        {"string", [&](ASBool i) { return cos.CosNewString(d, i, "a\0b", 3); }, CosString,
         [](CosObj o) {
             // The string has a NUL in its middle, so its length can be learned just from the out
             // parameter; strlen would stop after "a".
             size_t len = 0;
             const char* bytes = cos.CosStringValue(o, &len);
             EXPECT_EQ(std::string(bytes, len), std::string("a\0b", 3));
         }},
        {"dictionary", [&](ASBool i) { return cos.CosNewDict(d, i, 4); }, CosDict,
         [](CosObj o) { EXPECT_TRUE(entries(o).empty()); }},
        {"array", [&](ASBool i) { return cos.CosNewArray(d, i, 4); }, CosArray,
         [](CosObj o) { EXPECT_EQ(cos.CosArrayLength(o), 0); }},
    };
    for (const Case& c : cases) {
        for (ASBool indirect : {ASBool{0}, ASBool{1}}) {
            SCOPED_TRACE(std::string(c.what) + (indirect ? " indirect" : " direct"));
            CosObj o = c.make(indirect);
            EXPECT_EQ(cos.CosObjGetType(o), c.type);
            // Wrapping must not follow a reference silently: an object made indirect has to say
            // so, while its type and value read the same as the direct one's.
            EXPECT_EQ(cos.CosObjIsIndirect(o), indirect);
            EXPECT_EQ(cos.CosObjGetDoc(o), d);
            EXPECT_FALSE(isNullObj(o));
            c.check(o);
        }
    }
    EXPECT_EQ(cos.CosObjGetType(cos.CosNewNull()), CosNull);
    // Null is the one value made without a document, so there is no document to report.
    EXPECT_EQ(cos.CosObjGetDoc(cos.CosNewNull()), nullptr);
}

TEST(Cos, EqualityIsIdentityForContainersAndValueForScalars) {
    Doc doc(inherited());
    CosDoc d = doc.cosDoc();
    EXPECT_TRUE(cos.CosObjEqual(cos.CosNewInteger(d, false, 3), cos.CosNewInteger(d, false, 3)));
    EXPECT_FALSE(cos.CosObjEqual(cos.CosNewInteger(d, false, 3), cos.CosNewInteger(d, false, 4)));
    // Fails on both counts: the types differ, and a fixed value of 3 means 3/65536, not the number
    // 3.
    EXPECT_FALSE(cos.CosObjEqual(cos.CosNewInteger(d, false, 3), cos.CosNewFixed(d, false, 3)));
    EXPECT_TRUE(
        cos.CosObjEqual(cos.CosNewName(d, false, atom("A")), cos.CosNewName(d, false, atom("A"))));
    // Two empty dictionaries have the same content and are still two objects, because a later put
    // into one must not show in the other.
    EXPECT_FALSE(cos.CosObjEqual(cos.CosNewDict(d, false, 0), cos.CosNewDict(d, false, 0)));
    EXPECT_FALSE(cos.CosObjEqual(cos.CosNewDict(d, true, 0), cos.CosNewDict(d, true, 0)));
    // The same object reached twice is the same object.
    EXPECT_TRUE(cos.CosObjEqual(doc.resources(1), doc.resources(1)));
    // Both calls acquire and release the page afresh, so equality here rests on the object and not
    // on a shared page handle.
    EXPECT_TRUE(cos.CosObjEqual(doc.page(0), doc.page(0)));
}

// 16.16 conversion: the numbers of the handwritten file, and values no
// file can hold (QPDF reals made by hand).
TEST(Cos, FixedAndIntegerValuesRoundAndClamp) {
    Doc doc(inherited());
    // Both readings of one number, which may differ in how they clamp: 40000.5 is too large for
    // 16.16 and gives INT32_MAX there, yet reads as the integer 40000.
    struct Row {
        ASFixed fixed;
        ASInt32 integer;
    };
    // /TestNumbers [0 1 -1 32767 32768 -32768 -32769 0.5 -0.5 0.999999 0.000007 0.00001
    //               32767.99999 -32768.0 40000.5 -2.7 9223372036854775807 -9223372036854775808]
    const Row fromFile[] = {
        {0, 0},
        {0x10000, 1},
        {-0x10000, -1},
        {0x7FFF0000, 32767},
        {INT32_MAX, 32768},
        {INT32_MIN, -32768},
        {INT32_MIN, -32769},
        {0x8000, 0},
        {-0x8000, 0},
        {0x10000, 0},
        {0, 0},
        {1, 0},
        {INT32_MAX, 32767},
        {INT32_MIN, -32768},
        {INT32_MAX, 40000},
        {-176947, -2},
        {INT32_MAX, INT32_MAX},
        {INT32_MIN, INT32_MIN},
    };
    // Fixed values round to the nearest 1/65536 while integers cut towards zero. 0.999999 times
    // 65536 is 65535.93, so it becomes 0x10000, but its integer is 0. 0.000007 gives 0.46 and
    // rounds to 0; 0.00001 gives 0.66 and rounds to 1. -2.7 gives -176947.2, hence -176947 and the
    // integer -2.
    CosObj numbers = cos.CosDictGet(doc.root(), atom("TestNumbers"));
    // Stops the test when the file and the table differ in length, since the loop below indexes
    // the table by position in the file's array.
    ASSERT_EQ(cos.CosArrayLength(numbers), ASInt32(std::size(fromFile)));
    for (ASInt32 i = 0; i < cos.CosArrayLength(numbers); ++i) {
        SCOPED_TRACE(i);
        CosObj n = cos.CosArrayGet(numbers, i);
        EXPECT_EQ(cos.CosFixedValue(n), fromFile[i].fixed);
        EXPECT_EQ(cos.CosIntegerValue(n), fromFile[i].integer);
    }

    const std::pair<const char*, Row> reals[] = {
        {"nan", {0, 0}},
        {"inf", {INT32_MAX, INT32_MAX}},
        {"-inf", {INT32_MIN, INT32_MIN}},
        {"1e300", {INT32_MAX, INT32_MAX}},
        {"1e-300", {0, 0}},
        {"0.00000762939453125", {1, 0}},  // exactly half of 1/65536: away from zero
        {"-0.00000762939453125", {-1, 0}},
        {"+1.5", {0x18000, 1}},
        {".25", {0x4000, 0}},
        {"-32768.000001", {INT32_MIN, -32768}},
    };
    for (auto& [real, row] : reals) {
        SCOPED_TRACE(real);
        // The text goes into a QPDF real as it is, which is how spellings like "nan" or "1e300"
        // reach the conversion without a file that contains them.
        CosObj n = doc.wrap(QPDFObjectHandle::newReal(real));
        EXPECT_EQ(cos.CosObjGetType(n), CosFixed);
        EXPECT_EQ(cos.CosFixedValue(n), row.fixed);
        EXPECT_EQ(cos.CosIntegerValue(n), row.integer);
    }

    // Here the start is the 16.16 number and it must come back bit for bit: the smallest steps
    // around zero, 29491 (about 0.45, not exact in decimal) and both ends of the range.
    for (ASFixed v : {0, 1, -1, 0x8000, 29491, 0x10000, -0x10000, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(cos.CosFixedValue(cos.CosNewFixed(doc.cosDoc(), false, v)), v);
    }
}

TEST(Cos, NamesAndStringsFromAFile) {
    Doc doc(inherited());
    // /TestNames [/Plain /Gold#20Leaf /A#00B /#e9t#e9 /]: QPDF reads the name
    // with a NUL as null.
    CosObj names = cos.CosDictGet(doc.root(), atom("TestNames"));
    ASSERT_EQ(cos.CosArrayLength(names), 5);
    EXPECT_EQ(text(cos.CosNameValue(cos.CosArrayGet(names, 0))), "Plain");
    EXPECT_EQ(text(cos.CosNameValue(cos.CosArrayGet(names, 1))), "Gold Leaf");
    EXPECT_TRUE(isNullObj(cos.CosArrayGet(names, 2)));
    // Name bytes are kept as they are: 0xE9 on its own is not valid UTF-8, and it is neither
    // replaced nor converted.
    EXPECT_EQ(text(cos.CosNameValue(cos.CosArrayGet(names, 3))), "\xe9t\xe9");
    // A lone slash is a valid name of no characters, which is something other than null.
    EXPECT_EQ(text(cos.CosNameValue(cos.CosArrayGet(names, 4))), "");

    CosObj strings = cos.CosDictGet(doc.root(), atom("TestStrings"));
    // The second string is written as two literals because "\xffA" would be read as one hex
    // escape. The explicit length of 3 keeps its leading NUL.
    const std::string expected[] = {"abc",
                                    std::string("\0\xff"
                                                "A",
                                                3),
                                    ""};
    for (ASInt32 i = 0; i < 3; ++i) {
        // Starts at a value none of the strings has, so a call that left the length unset would
        // show, above all for the empty string.
        size_t len = 99;
        const char* bytes = cos.CosStringValue(cos.CosArrayGet(strings, i), &len);
        EXPECT_EQ(std::string(bytes, len), expected[i]);
    }
}

TEST(Cos, DictionariesGetPutRemoveKnown) {
    Doc doc(spots());
    CosDoc d = doc.cosDoc();
    CosObj dict = cos.CosNewDict(d, false, 2);
    const ASAtom key = atom("Key");
    EXPECT_FALSE(cos.CosDictKnown(dict, key));
    // A lookup of an absent key answers null and does not raise, so known and null-valued cannot
    // be told apart by CosDictGet.
    EXPECT_TRUE(isNullObj(cos.CosDictGet(dict, key)));
    cos.CosDictPut(dict, key, cos.CosNewInteger(d, false, 5));
    EXPECT_TRUE(cos.CosDictKnown(dict, key));
    EXPECT_EQ(cos.CosIntegerValue(cos.CosDictGet(dict, key)), 5);
    // A put on an existing key replaces the value, even by one of another type.
    cos.CosDictPut(dict, key, cos.CosNewName(d, false, atom("Replaced")));
    EXPECT_EQ(cos.CosNameValue(cos.CosDictGet(dict, key)), atom("Replaced"));
    cos.CosDictRemove(dict, key);
    EXPECT_FALSE(cos.CosDictKnown(dict, key));
    cos.CosDictRemove(dict, key);  // absent: nothing happens
    cos.CosDictPut(dict, key, cos.CosNewInteger(d, false, 1));
    cos.CosDictPut(dict, key, cos.CosNewNull());  // null removes
    EXPECT_FALSE(cos.CosDictKnown(dict, key));

    // A direct dictionary reached through a page shares its object with the
    // page: a put into it changes the document.
    CosObj res = cos.CosDictGet(doc.page(0), atom("Resources"));
    // The sharing is of interest just for a dictionary written directly inside the page, so the
    // test stops if the file has an indirect one here.
    ASSERT_EQ(cos.CosObjGetType(res), CosDict);
    ASSERT_FALSE(cos.CosObjIsIndirect(res));
    cos.CosDictPut(res, atom("Marker"), cos.CosNewInteger(d, false, 42));
    EXPECT_EQ(cos.CosIntegerValue(cos.CosDictGet(doc.resources(0), atom("Marker"))), 42);
    // Read through QPDF itself: the marker must be in the document and not merely in something the
    // host keeps beside it.
    QPDFObjectHandle page = doc.get()->page(0);
    EXPECT_EQ(page.getKey("/Resources").getKey("/Marker").getIntValue(), 42);

    // A reference answers for the object it refers to.
    CosObj cs = cos.CosDictGet(res, atom("ColorSpace"));
    // The handle remembers that it was reached by reference, while its type is that of the
    // dictionary behind it.
    EXPECT_TRUE(cos.CosObjIsIndirect(cs));
    EXPECT_EQ(cos.CosObjGetType(cs), CosDict);
}

TEST(Cos, EnumerationOrderStopAndChangesDuringIt) {
    Doc doc(spots());
    CosObj cs = doc.colorSpaces(2);
    std::vector<std::string> keys;
    for (auto& [k, v] : entries(cs)) keys.push_back(k);
    // Every key once, in key order, whatever names the producer chose.
    std::vector<std::string> sorted = {spaceKey(doc, 2, "Separation/Spot1"),
                                       spaceKey(doc, 2, "Separation/Spot2"),
                                       spaceKey(doc, 2, "DeviceN")};
    // The names come from the file, so their order is not known beforehand; sorting them gives the
    // order the enumeration is expected to follow.
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(keys, sorted);
    // A callback without captures can reach statics but not locals, so the first two keys are kept
    // here for `changing` below.
    static std::string first, second;
    first = keys[0];
    second = keys[1];

    struct Probe {
        int calls = 0;
        int stopAfter = 0;
        CosObj dict;
    } probe;
    auto stopping = [](CosObj, CosObj, void* data) -> ASBool {
        auto& p = *static_cast<Probe*>(data);
        // With stopAfter at 2 the first call returns 1 < 2, true, and the second 2 < 2, false. The
        // third entry is then not visited, and CosObjEnum itself returns false to say it was cut
        // short.
        return ++p.calls < p.stopAfter;
    };
    ASCallback stop = host::callbackCreate(nullptr, reinterpret_cast<void*>(+stopping));
    probe.stopAfter = 2;
    EXPECT_FALSE(cos.CosObjEnum(cs, stop, &probe));
    EXPECT_EQ(probe.calls, 2);
    host::callbackDestroy(stop);

    // The callback removes the entry after its own and adds one: the removed
    // entry is not visited, and nothing breaks.
    auto changing = [](CosObj key, CosObj, void* data) -> ASBool {
        // Needs the dictionary as well as the counter, because it edits the very dictionary being
        // enumerated.
        auto& p = *static_cast<Probe*>(data);
        ++p.calls;
        if (text(cos.CosNameValue(key)) == first) {
            cos.CosDictRemove(p.dict, atom(second.c_str()));
            cos.CosDictPut(p.dict, atom("R99"),
                           cos.CosNewInteger(cos.CosObjGetDoc(p.dict), false, 1));
        }
        return true;
    };
    ASCallback change = host::callbackCreate(nullptr, reinterpret_cast<void*>(+changing));
    Probe p2;
    p2.dict = cs;
    EXPECT_TRUE(cos.CosObjEnum(cs, change, &p2));
    // Three entries at the start: the first is visited, the second was removed by that visit, and
    // the third is visited, which makes 2. The key R99 added on the way is not visited, though it
    // is in the dictionary afterwards.
    EXPECT_EQ(p2.calls, 2);
    host::callbackDestroy(change);
    EXPECT_TRUE(cos.CosDictKnown(cs, atom("R99")));
}

TEST(Cos, ArraysGrowGetAndPut) {
    Doc doc(spots());
    CosDoc d = doc.cosDoc();
    CosObj a = cos.CosNewArray(d, false, 0);
    cos.CosArrayPut(a, 0, cos.CosNewInteger(d, false, 10));
    // The array holds one element, so a put at 3 stretches it to four and fills places 1 and 2
    // with null.
    cos.CosArrayPut(a, 3, cos.CosNewInteger(d, false, 13));
    ASSERT_EQ(cos.CosArrayLength(a), 4);
    EXPECT_EQ(cos.CosIntegerValue(cos.CosArrayGet(a, 0)), 10);
    EXPECT_TRUE(isNullObj(cos.CosArrayGet(a, 1)));
    EXPECT_TRUE(isNullObj(cos.CosArrayGet(a, 2)));
    EXPECT_EQ(cos.CosIntegerValue(cos.CosArrayGet(a, 3)), 13);
    cos.CosArrayPut(a, 1, cos.CosNewName(d, false, atom("One")));
    EXPECT_EQ(cos.CosNameValue(cos.CosArrayGet(a, 1)), atom("One"));
    // Reading outside the array, on either side, gives null. Writing at a negative index is
    // different and raises cosErrArrayBounds, as a later test checks.
    EXPECT_TRUE(isNullObj(cos.CosArrayGet(a, 4)));
    EXPECT_TRUE(isNullObj(cos.CosArrayGet(a, -1)));

    // An array reached through a reference: the Gold space of page 1.
    CosObj gold =
        cos.CosDictGet(doc.colorSpaces(0), atom(spaceKey(doc, 0, "Separation/Gold").c_str()));
    ASSERT_EQ(cos.CosObjGetType(gold), CosArray);
    // A Separation space has four parts: the family, the colorant's name, the alternate space and
    // the function that turns a tint into that space. The function is what the last check finds as
    // a stream.
    EXPECT_EQ(cos.CosArrayLength(gold), 4);
    EXPECT_EQ(text(cos.CosNameValue(cos.CosArrayGet(gold, 0))), "Separation");
    EXPECT_EQ(text(cos.CosNameValue(cos.CosArrayGet(gold, 1))), "Gold");
    EXPECT_EQ(cos.CosObjGetType(cos.CosArrayGet(gold, 3)), CosStream);
}

TEST(Cos, WrongTypesAndBadObjectsRaiseTheirCodes) {
    Doc doc(inherited());
    // Open at the same time as the first, so that the mismatch cases fail because of the wrong
    // document and not because of a closed one.
    Doc other(spots());
    CosDoc d = doc.cosDoc();
    CosObj name = cos.CosNewName(d, false, atom("N"));
    CosObj integer = cos.CosNewInteger(d, false, 1);
    CosObj dict = cos.CosNewDict(d, false, 0);
    CosObj array = cos.CosNewArray(d, false, 0);
    // An array of streams made for such tests: 0 holds data that are not deflated although the
    // filter says so, 1 names a filter nobody knows, and 2 is sound and used by the stream test.
    CosObj streams = cos.CosDictGet(doc.root(), atom("TestStreams"));
    CosObj badFlate = cos.CosArrayGet(streams, 0);
    CosObj unknownFilter = cos.CosArrayGet(streams, 1);
    CosObj null = cos.CosNewNull();
    // Two handles no table call gave out: one with a real document but a kind that does not exist,
    // the other of a valid kind with a slot number far beyond those in use. Both must be refused
    // before anything is looked up through them.
    CosObj forged{doc.root().doc, 0, 0, 7};
    CosObj pastArena{doc.root().doc, 0x7FFFFFFF, 0, host::cos::kDirect};

    // Each row breaks one rule and names the exact code expected, since plug-ins branch on the
    // code and not just on the fact that something was raised.
    struct Case {
        const char* what;
        std::function<void()> op;
        ASErrorCode code;
    };
    const Case cases[] = {
        {"integer of a name", [&] { cos.CosIntegerValue(name); }, cosErrExpectedInteger},
        {"fixed of a name", [&] { cos.CosFixedValue(name); }, cosErrExpectedFixed},
        {"boolean of an integer", [&] { cos.CosBooleanValue(integer); }, cosErrExpectedBoolean},
        {"name of an integer", [&] { cos.CosNameValue(integer); }, cosErrExpectedName},
        {"name of null", [&] { cos.CosNameValue(null); }, cosErrExpectedName},
        {"string of a name", [&] { cos.CosStringValue(name, nullptr); }, cosErrExpectedString},
        {"get from an array", [&] { cos.CosDictGet(array, atom("K")); }, cosErrExpectedDict},
        {"get from null", [&] { cos.CosDictGet(null, atom("K")); }, cosErrExpectedDict},
        {"put into an integer", [&] { cos.CosDictPut(integer, atom("K"), name); },
         cosErrExpectedDict},
        {"enumerate an array", [&] { cos.CosObjEnum(array, nullptr, nullptr); },
         cosErrExpectedDict},
        {"length of a dict", [&] { cos.CosArrayLength(dict); }, cosErrExpectedArray},
        {"element of a dict", [&] { cos.CosArrayGet(dict, 0); }, cosErrExpectedArray},
        {"stream dict of a dict", [&] { cos.CosStreamDict(dict); }, cosErrExpectedStream},
        {"open a dict", [&] { cos.CosStreamOpenStm(dict, cosOpenRaw); }, cosErrExpectedStream},
        {"negative index", [&] { cos.CosArrayPut(array, -1, name); }, cosErrArrayBounds},
        {"wild index", [&] { cos.CosArrayPut(array, INT32_MAX, name); }, cosErrArrayBounds},
        {"object of another document",
         [&] { cos.CosDictPut(dict, atom("K"), cos.CosNewInteger(other.cosDoc(), false, 1)); },
         cosErrDocMismatch},
        {"attributes of another document",
         [&] { cos.CosNewStream(d, true, "x", 1, cos.CosNewDict(other.cosDoc(), false, 0)); },
         cosErrDocMismatch},
        {"destroy a direct object", [&] { cos.CosObjDestroy(dict); }, cosErrDirectDestroy},
        {"damaged data", [&] { cos.CosStreamOpenStm(badFlate, cosOpenFiltered); }, cosErrBadStream},
        {"unknown filter", [&] { cos.CosStreamOpenStm(unknownFilter, cosOpenFiltered); },
         cosErrBadStream},
        {"bad open mode", [&] { cos.CosStreamOpenStm(badFlate, 7); }, hostErrBadParm},
        {"forged kind", [&] { cos.CosObjGetType(forged); }, hostErrBadParm},
        {"slot never handed out", [&] { cos.CosObjGetType(pastArena); }, hostErrBadParm},
        {"unknown atom", [&] { cos.CosDictGet(dict, ASAtomNull); }, hostErrBadParm},
        {"dictionary into itself",
         [&] {
             // The first put is allowed; the second would close a loop of direct objects, dict to
             // array to dict, which could not be written out. It is the put that closes the loop
             // that raises.
             CosObj inner = cos.CosNewArray(d, false, 0);
             cos.CosDictPut(dict, atom("Inner"), inner);
             cos.CosArrayPut(inner, 0, dict);
         },
         hostErrBadParm},
        {"document never opened", [&] { cos.CosDocGetRoot(reinterpret_cast<CosDoc>(0xFFFFFF)); },
         hostErrBadParm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(raisedBy(c.op), c.code);
    }
    // The stored bytes of both broken streams are still there.
    EXPECT_EQ(streamBytes(badFlate, cosOpenRaw), "this is not deflated data\n");
    // The stored length needs no decoding, so it is available even where the filter is unknown.
    EXPECT_EQ(cos.CosStreamLength(unknownFilter), 31);
}

TEST(Cos, ObjectsOfAClosedDocumentAreStale) {
    // Held by pointer so that the document can be closed in the middle of the test while its
    // handles live on.
    auto doc = std::make_unique<Doc>(spots());
    CosDoc cosDoc = doc->cosDoc();
    PDDoc pdDoc = doc->pdDoc();
    // Deliberately not released before the close: the last lines check that a page handle still
    // held is refused as well, by the release too.
    PDPage page = pd.PDDocAcquirePage(pdDoc, 0);
    const CosObj objects[] = {doc->page(0), doc->resources(0), doc->colorSpaces(0),
                              cos.CosNewName(cosDoc, false, atom("Gold"))};
    doc.reset();
    // Opens the same file again straight away. If the new document took over the old id, the old
    // handles would quietly read from it instead of being refused.
    Doc newer(spots());  // ids are not reused
    EXPECT_NE(newer.cosDoc(), cosDoc);
    for (const CosObj& o : objects) {
        EXPECT_EQ(raisedBy([&] { cos.CosObjGetType(o); }), cosErrStaleObject);
        EXPECT_EQ(raisedBy([&] { cos.CosDictGet(o, atom("Type")); }), cosErrStaleObject);
        EXPECT_EQ(raisedBy([&] { cos.CosObjGetDoc(o); }), cosErrStaleObject);
    }
    EXPECT_EQ(raisedBy([&] { cos.CosDocGetRoot(cosDoc); }), cosErrStaleObject);
    EXPECT_EQ(raisedBy([&] { cos.CosNewInteger(cosDoc, false, 1); }), cosErrStaleObject);
    // Cos handles of a closed document have a code of their own, cosErrStaleObject, while document
    // and page handles of the PD table are reported as bad parameters.
    EXPECT_EQ(raisedBy([&] { pd.PDDocGetNumPages(pdDoc); }), hostErrBadParm);
    EXPECT_EQ(raisedBy([&] { pd.PDPageGetCosObj(page); }), hostErrBadParm);
    EXPECT_EQ(raisedBy([&] { pd.PDPageRelease(page); }), hostErrBadParm);
}

// The file of a QPDF that says which thread freed it: QPDF frees its input
// with the rest of the document.
class WatchedInput : public BufferInputSource {
public:
    WatchedInput(const std::string& bytes, std::thread::id* freedOn)
        : BufferInputSource("watched", bytes), freedOn_(freedOn) {}
    // Runs when QPDF lets go of its input, on whichever thread that happens, and leaves that
    // thread's id behind for the test.
    ~WatchedInput() override { *freedOn_ = std::this_thread::get_id(); }

private:
    // Not owned. What it points to must outlive the QPDF, which is why the test waits for the
    // releases before its local variable goes out of scope.
    std::thread::id* freedOn_;
};

// A closed document is freed by the closing thread itself, or, with the
// releasing thread on (the window's tab close), by that thread.
TEST(Cos, AClosedDocumentIsFreedOnTheReleasingThreadWhenItIsOn) {
    const std::string bytes = ts::readFile(ts::fixture("spots.pdf"));
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "in the background" : "at once");
        // A default id stands for no thread, so an input that was not freed at all can be told
        // from one freed on either thread.
        std::thread::id freedOn;
        auto qpdf = std::make_unique<QPDF>();
        qpdf->processInputSource(std::make_shared<WatchedInput>(bytes, &freedOn));
        host::cos::Document& doc = host::cos::create(std::move(qpdf));
        // Taken before the document is destroyed, because `doc` must not be used after that.
        const CosDoc handle = doc.handle();
        // Set before destroy(), so that it governs how this document is released.
        host::cos::setReleaseInBackground(background);
        host::cos::destroy(&doc);
        // Closed at once either way.
        EXPECT_EQ(raisedBy([&] { cos.CosDocGetRoot(handle); }), cosErrStaleObject);
        // Must come before freedOn is read: the other thread may still be at work, and the wait is
        // also what makes reading its result here sound.
        host::cos::finishReleases();
        // The switch is shared by the whole process, so it is turned off again for the tests that
        // follow.
        host::cos::setReleaseInBackground(false);
        EXPECT_NE(freedOn, std::thread::id());
        // Comparing the two truth values covers both rounds: in the background the ids must
        // differ, otherwise they must be the same.
        EXPECT_EQ(freedOn == std::this_thread::get_id(), !background);
    }
}

TEST(Cos, DestroyRemovesAnIndirectObject) {
    Doc doc(spots());
    CosDoc d = doc.cosDoc();
    // Indirect, since CosObjDestroy refuses a direct object with cosErrDirectDestroy.
    CosObj target = cos.CosNewDict(d, true, 1);
    cos.CosDictPut(target, atom("A"), cos.CosNewInteger(d, false, 1));
    cos.CosDictPut(doc.root(), atom("Extra"), target);
    EXPECT_EQ(cos.CosObjGetType(cos.CosDictGet(doc.root(), atom("Extra"))), CosDict);
    cos.CosObjDestroy(target);
    // The old handle is not stale, as it would be after a close: it can still be asked and answers
    // null. The reference left in the catalog reads as null too, so its key counts as absent.
    EXPECT_EQ(cos.CosObjGetType(target), CosNull);
    EXPECT_TRUE(isNullObj(cos.CosDictGet(doc.root(), atom("Extra"))));
    EXPECT_FALSE(cos.CosDictKnown(doc.root(), atom("Extra")));
    cos.CosObjDestroy(cos.CosNewNull());  // nothing to destroy
}

TEST(Cos, StreamsDecodeRawAndNew) {
    // The handwritten file as it is: every /Length in it is wrong, and QPDF
    // finds the stored bytes by looking for "endstream".
    Doc doc(ts::data("inherited.txt"));
    CosDoc d = doc.cosDoc();
    // A sampled function under /ASCIIHexDecode.
    CosObj sampled = cos.CosArrayGet(cos.CosDictGet(doc.root(), atom("TestStreams")), 2);
    EXPECT_EQ(streamBytes(sampled), std::string("\0\0\0\0\xff\x80\0\0", 8));
    // The stored form is 16 hex digits, the ">" that ends them and a line end, 18 bytes in all;
    // decoded they are 8 bytes.
    EXPECT_EQ(streamBytes(sampled, cosOpenRaw), "00000000FF800000>\n");
    EXPECT_EQ(cos.CosStreamLength(sampled), 18);
    // The dictionary's own /Length reads 0 while CosStreamLength answers 18, so code that needs
    // the size must ask for the stream's length and not look up the key.
    EXPECT_EQ(cos.CosIntegerValue(cos.CosDictGet(sampled, atom("Length"))), 0);
    CosObj dict = cos.CosStreamDict(sampled);
    EXPECT_EQ(cos.CosIntegerValue(cos.CosDictGet(dict, atom("FunctionType"))), 0);
    // Dictionary operations work on the stream itself too.
    EXPECT_EQ(cos.CosIntegerValue(cos.CosDictGet(sampled, atom("BitsPerSample"))), 8);

    // New data are stored as given: the filter says how they are encoded.
    CosObj attrs = cos.CosNewDict(d, false, 2);
    cos.CosDictPut(attrs, atom("Filter"), cos.CosNewName(d, false, atom("ASCIIHexDecode")));
    // Wrong on purpose: the host must put in the true count, and the check below finds 7.
    cos.CosDictPut(attrs, atom("Length"), cos.CosNewInteger(d, false, 999));
    CosObj s = cos.CosNewStream(d, false, "616263>", 7, attrs);
    // The flag passed was false, yet the stream is indirect: PDF knows no direct streams, so the
    // request is overruled.
    EXPECT_TRUE(cos.CosObjIsIndirect(s));
    EXPECT_EQ(streamBytes(s), "abc");
    EXPECT_EQ(streamBytes(s, cosOpenRaw), "616263>");
    EXPECT_EQ(cos.CosIntegerValue(cos.CosDictGet(cos.CosStreamDict(s), atom("Length"))), 7);
    // An empty stream needs neither data nor attributes; null stands for both.
    CosObj plain = cos.CosNewStream(d, true, nullptr, 0, cos.CosNewNull());
    EXPECT_EQ(streamBytes(plain), "");
}

// Scanning a document again hands out the same objects, so the arena does
// not grow with repeated queries.
TEST(Cos, RepeatedScansDoNotGrowTheArena) {
    Doc doc(spots());
    // Covers the usual ways of reaching objects: by enumeration, by index, and by looking up the
    // same key again for each space.
    auto scan = [&] {
        for (int p = 0; p < doc.pages(); ++p)
            for (auto& [key, value] : entries(doc.colorSpaces(p))) {
                cos.CosObjGetType(value);
                cos.CosArrayGet(value, 0);
                cos.CosDictGet(doc.page(p), atom("Resources"));
            }
    };
    // The first scan may take slots for what it meets. The size is noted after it, and two more
    // scans must leave that number as it is.
    scan();
    std::size_t after = doc.get()->cos().arenaSize();
    scan();
    scan();
    EXPECT_EQ(doc.get()->cos().arenaSize(), after);
}

// Integers and booleans read out of containers carry their value and take no
// slot: a scan reads tens of numbers per colour space on every page. Read
// back, compared and put elsewhere, they are the numbers the file holds,
// 64-bit extremes included.
TEST(Cos, NumbersAndBooleansTakeNoSlot) {
    Doc doc(inherited());
    Doc other(spots());
    // Numbers at and beyond the 32-bit edges, both 64-bit extremes and two booleans. 2147483648 is
    // INT32_MAX plus one, and -2147483649 is INT32_MIN minus one.
    CosObj array = doc.wrap(QPDFObjectHandle::parse(
        "[0 1 -7 2147483648 -2147483649 9223372036854775807 -9223372036854775808 true false]"));
    // Taken after the array was wrapped, so the array's own slot is not part of the growth
    // measured below.
    const std::size_t before = doc.get()->cos().arenaSize();
    struct Row {
        ASInt32 type;
        long long value;  // the integer, or the boolean as 0 / 1
        ASInt32 asInt32;  // CosIntegerValue, clamped
    };
    const Row rows[] = {
        {CosInteger, 0, 0},
        {CosInteger, 1, 1},
        {CosInteger, -7, -7},
        {CosInteger, 2147483648LL, INT32_MAX},
        {CosInteger, -2147483649LL, INT32_MIN},
        {CosInteger, LLONG_MAX, INT32_MAX},
        {CosInteger, LLONG_MIN, INT32_MIN},
        {CosBoolean, 1, 0},
        {CosBoolean, 0, 0},
    };
    // The one object in this test that should take a slot; it receives each value in turn under
    // the same key.
    CosObj holder = cos.CosNewDict(doc.cosDoc(), false, 0);
    for (ASInt32 i = 0; i < static_cast<ASInt32>(std::size(rows)); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(i);
        CosObj o = cos.CosArrayGet(array, i);
        EXPECT_EQ(cos.CosObjGetType(o), r.type);
        EXPECT_FALSE(cos.CosObjIsIndirect(o));
        EXPECT_EQ(cos.CosObjGetDoc(o), doc.cosDoc());
        // Two separate reads must compare equal although no slot ties them together: it is the
        // carried value that counts.
        EXPECT_TRUE(cos.CosObjEqual(o, cos.CosArrayGet(array, i)));
        if (r.type == CosInteger) {
            EXPECT_EQ(cos.CosIntegerValue(o), r.asInt32);
            // The clamped 32-bit number equals the element only if nothing was lost. For
            // 2147483648 the reading is INT32_MAX, and comparing with a real INT32_MAX must say
            // no. The number compared comes from another document, which does not matter for
            // scalars.
            EXPECT_TRUE(cos.CosObjEqual(o, cos.CosNewInteger(other.cosDoc(), false, r.asInt32)) ==
                        (r.value == r.asInt32));
            // CosIntegerValue clamps, but the handle keeps the full 64 bits, and these are what
            // QPDF gets back.
            EXPECT_EQ(host::cos::toQpdf(o).getIntValue(), r.value);
        } else {
            EXPECT_EQ(cos.CosBooleanValue(o) != 0, r.value != 0);
            EXPECT_TRUE(cos.CosObjEqual(o, cos.CosNewBoolean(other.cosDoc(), false, r.value != 0)));
            // False and the integer 0 may be carried alike, but they are of different types and so
            // not equal.
            EXPECT_FALSE(cos.CosObjEqual(o, cos.CosNewInteger(doc.cosDoc(), false, 0)));
        }
        cos.CosDictPut(holder, atom("V"), o);
        QPDFObjectHandle put = host::cos::toQpdf(holder).getKey("/V");
        // The element's text and the text of what was put must match, so the extremes reach the
        // new dictionary unclamped.
        EXPECT_EQ(put.unparse(), host::cos::toQpdf(array).getArrayItem(i).unparse());
    }
    EXPECT_EQ(doc.get()->cos().arenaSize(), before + 1);  // the dictionary alone
    EXPECT_EQ(raisedBy([&] {
                  cos.CosDictPut(holder, atom("W"), cos.CosNewInteger(other.cosDoc(), false, 1));
              }),
              cosErrDocMismatch);
    // As 16.16 fixed numbers, clamped beyond the 16-bit integer part.
    const ASFixed fixed[] = {0, 0x10000, -7 * 0x10000, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
    for (ASInt32 i = 0; i < static_cast<ASInt32>(std::size(fixed)); ++i)
        EXPECT_EQ(cos.CosFixedValue(cos.CosArrayGet(array, i)), fixed[i]) << i;
    // Element 7 is the boolean true, the first one after the seven numbers, and a boolean does not
    // read as a number.
    EXPECT_EQ(raisedBy([&] { cos.CosFixedValue(cos.CosArrayGet(array, 7)); }), cosErrExpectedFixed);
    // Holds -7 within the handle itself. It could be answered without the document, so the checks
    // after the close make sure that the document is looked at first.
    CosObj kept = cos.CosArrayGet(array, 2);
    doc.close();
    EXPECT_EQ(raisedBy([&] { cos.CosIntegerValue(kept); }), cosErrStaleObject);
    EXPECT_EQ(raisedBy([&] { cos.CosFixedValue(kept); }), cosErrStaleObject);
    EXPECT_EQ(raisedBy([&] { cos.CosObjGetType(kept); }), cosErrStaleObject);
}

// ---- Documents and pages ----------------------------------------------------

TEST(PD, PagesResourcesAndColorSpaces) {
    struct Case {
        // Rows differ in who made the file. A handwritten one has keys that can be relied on, so
        // the full "Key=Family/Colorant" summary is compared there.
        std::string file;
        // Ghostscript's resource names are its own choice: without keys.
        bool keyless;
        // The outer size is also the expected page count; an empty inner list stands for a page
        // without colour spaces.
        std::vector<std::vector<std::string>> pages;  // colour spaces per page
    };
    const Case cases[] = {
        {spots(),
         true,
         {{"Separation/Gold"},
          {"Separation/Gold", "Separation/Teal"},
          {"DeviceN", "Separation/Spot1", "Separation/Spot2"}}},
        // Pages 1 and 2 have no /Resources of their own.
        {inherited(),
         false,
         {{"CSa=Separation/Silver"},
          {"CSa=Separation/Silver", "CSb=Separation/Bronze"},
          {"CSc=Separation/Copper"}}},
        {ts::data("parent_loop.txt"), false, {{"CS0=DeviceCMYK"}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Doc doc(c.file);
        ASSERT_EQ(doc.pages(), int(c.pages.size()));
        for (int p = 0; p < doc.pages(); ++p) {
            SCOPED_TRACE(p);
            // spaceKinds sorts, so the expected lists of the keyless rows must be sorted as well:
            // "DeviceN" comes before "Separation/Spot1".
            EXPECT_EQ(c.keyless ? spaceKinds(doc, p) : colorSpaceSummary(doc, p), c.pages[p]);
            PDPage page = pd.PDDocAcquirePage(doc.pdDoc(), p);
            EXPECT_EQ(pd.PDPageGetNumber(page), p);
            EXPECT_EQ(pd.PDPageGetDoc(page), doc.pdDoc());
            EXPECT_EQ(
                text(cos.CosNameValue(cos.CosDictGet(pd.PDPageGetCosObj(page), atom("Type")))),
                "Page");
            pd.PDPageRelease(page);
        }
        // One below the range, the first number past it, and the largest there is, where careless
        // arithmetic would overflow.
        for (ASInt32 bad : {-1, doc.pages(), INT32_MAX})
            EXPECT_EQ(raisedBy([&] { pd.PDDocAcquirePage(doc.pdDoc(), bad); }), pdErrBadPageNumber);
    }
}

TEST(PD, InheritedResourcesAreThePageTreeNodes) {
    Doc doc(inherited());
    CosObj top = cos.CosDictGet(doc.root(), atom("Pages"));
    // The node between page 1 and the root of the tree, with resources of its own. Page 1 must get
    // these and not the root's, because the nearest ones win.
    CosObj middle = cos.CosDictGet(doc.page(1), atom("Parent"));
    EXPECT_FALSE(cos.CosDictKnown(doc.page(0), atom("Resources")));
    // Compared by identity: the page is given the node's own dictionary and not a copy, so a
    // change made through the page is seen by every page that inherits it.
    EXPECT_TRUE(cos.CosObjEqual(doc.resources(0), cos.CosDictGet(top, atom("Resources"))));
    EXPECT_TRUE(cos.CosObjEqual(doc.resources(1), cos.CosDictGet(middle, atom("Resources"))));
    EXPECT_TRUE(cos.CosObjEqual(doc.resources(2), cos.CosDictGet(doc.page(2), atom("Resources"))));
    // The same Silver space on both levels of the tree.
    EXPECT_TRUE(cos.CosObjEqual(cos.CosDictGet(doc.colorSpaces(0), atom("CSa")),
                                cos.CosDictGet(doc.colorSpaces(1), atom("CSa"))));
    // A document whose /Parent links run in a circle. The search for resources must end by itself
    // and answer null for a page that has none.
    Doc loop(ts::data("parent_loop.txt"));
    EXPECT_TRUE(isNullObj(loop.resources(1)));
}

// A page tree of nodes on three levels, with `count` as the root's /Count;
// page n is 100 + n wide.
std::string pageTree(const ts::TempDir& dir, const std::string& file, const std::string& count) {
    std::string objects;
    // Writes one page object. page(31, 30, 4) gives object 31 under node 30 with a MediaBox of [0
    // 0 104 9], so the width tells which page was found.
    auto page = [&](int id, int parent, int n) {
        objects += std::to_string(id) + " 0 obj << /Type /Page /Parent " + std::to_string(parent) +
                   " 0 R /MediaBox [0 0 " + std::to_string(100 + n) + " 9] >> endobj\n";
    };
    // The object numbers are not in page order. The order follows /Kids: node 10 holds pages 0 and
    // 1, object 13 is page 2, and node 20 holds page 3, then node 30 with page 4, then page 5.
    page(11, 10, 0);
    page(12, 10, 1);
    page(13, 2, 2);
    page(21, 20, 3);
    page(31, 30, 4);
    page(22, 20, 5);
    const std::string path = dir.file(file);
    // No cross-reference table is written, so QPDF has to find the objects by scanning, and the
    // text can be put together without working out offsets.
    ts::writeFile(
        path,
        "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [10 0 R 13 0 R 20 0 R] /Count " +
            count +
            " >> endobj\n"
            "10 0 obj << /Type /Pages /Parent 2 0 R /Kids [11 0 R 12 0 R] /Count 2 >> "
            "endobj\n"
            "20 0 obj << /Type /Pages /Parent 2 0 R /Kids [21 0 R 30 0 R 22 0 R] /Count "
            "3 >> endobj\n"
            "30 0 obj << /Type /Pages /Parent 20 0 R /Kids [31 0 R] /Count 1 >> endobj\n" +
            objects + "trailer << /Size 32 /Root 1 0 R >>\n%%EOF\n");
    return path;
}

// The page count is the page tree's /Count, and each page is found by the
// counts of the nodes above it; a root whose count cannot stand (none, more
// pages than the file could hold, or than the tree holds) has its tree
// walked whole instead.
TEST(PD, PagesAreFoundInThePageTreeByItsCounts) {
    ts::TempDir dir;
    auto width = [](const Doc& doc, int n) -> long {
        CosObj page = doc.page(n);
        // A page that is not found as a dictionary gives -1, which matches no expected width,
        // instead of raising out of the loop.
        if (cos.CosObjGetType(page) != CosDict) return -1;
        // Element 2 of the MediaBox is its right edge; less 100 it is the page number.
        return cos.CosIntegerValue(cos.CosArrayGet(cos.CosDictGet(page, atom("MediaBox")), 2));
    };
    struct Case {
        std::string count;
        std::vector<long> widths;
    };
    const Case cases[] = {
        {"6", {100, 101, 102, 103, 104, 105}},
        {"8", {100, 101, 102, 103, 104, 105}},  // beyond the tree: walked whole
        {"5", {100, 101, 102, 103, 104}},       // short of it: what it counts
        {"0", {100, 101, 102, 103, 104, 105}},
        {"(six)", {100, 101, 102, 103, 104, 105}},
        {"999999999", {100, 101, 102, 103, 104, 105}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // The same file name serves every row. The document of the row before is closed by then,
        // as it ends with the loop body.
        Doc doc(pageTree(dir, "tree.pdf", c.count));
        // The number of widths is the expected count: 5 for a root that says 5, though the tree
        // holds six pages, and 6 wherever the count cannot stand.
        ASSERT_EQ(doc.pages(), int(c.widths.size()));
        // Asked for from the last: no page is found by way of one before it.
        for (int n = doc.pages() - 1; n >= 0; --n) EXPECT_EQ(width(doc, n), c.widths[n]) << n;
    }
}

TEST(PD, SpotColourDataThroughTheHost) {
    Doc doc(spots());
    // Gold on pages 1 and 2 is one object.
    CosObj gold1 =
        cos.CosDictGet(doc.colorSpaces(0), atom(spaceKey(doc, 0, "Separation/Gold").c_str()));
    CosObj gold2 =
        cos.CosDictGet(doc.colorSpaces(1), atom(spaceKey(doc, 1, "Separation/Gold").c_str()));
    // Identity across pages lets a scan treat an ink met on several pages as one.
    EXPECT_TRUE(cos.CosObjEqual(gold1, gold2));
    CosObj fn = cos.CosArrayGet(gold1, 3);
    // Type 4 is the PostScript calculator function, which is kept as a program in a stream.
    EXPECT_EQ(cos.CosIntegerValue(cos.CosDictGet(cos.CosStreamDict(fn), atom("FunctionType"))), 4);
    // Turns a tint into four ink amounts. For a tint of 1 the stack ends as 0, 0.2, 1, 0; each
    // step but the last copies the tint, scales the copy and swaps the tint back on top.
    EXPECT_EQ(streamBytes(fn), "{dup 0 mul exch dup 0.2 mul exch dup 1 mul exch 0 mul }");

    // The DeviceN space keeps its colorants.
    CosObj deviceN = cos.CosDictGet(doc.colorSpaces(2), atom(spaceKey(doc, 2, "DeviceN").c_str()));
    // The fifth element, the attributes with the /Colorants dictionary, is optional in a DeviceN
    // space; the test needs it and stops without it.
    ASSERT_GE(cos.CosArrayLength(deviceN), 5);
    CosObj colorants = cos.CosDictGet(cos.CosArrayGet(deviceN, 4), atom("Colorants"));
    std::vector<std::string> names;
    for (auto& [key, space] : entries(colorants)) {
        names.push_back(key);
        EXPECT_EQ(text(cos.CosNameValue(cos.CosArrayGet(space, 0))), "Separation");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Spot1", "Spot2"}));
    CosObj spot2 = cos.CosDictGet(colorants, atom("Spot2"));
    EXPECT_EQ(streamBytes(cos.CosArrayGet(spot2, 3)),
              "{dup 0 mul exch dup 0.6 mul exch dup 0 mul exch 0 mul }");
}

TEST(PD, FlagsFollowChangesAndSaves) {
    ts::TempDir dir;
    Doc doc(spots());
    PDDoc d = doc.pdDoc();
    EXPECT_EQ(pd.PDDocGetFlags(d), 0);
    pd.PDDocSetFlags(d, PDDocNeedsSave);
    EXPECT_EQ(pd.PDDocGetFlags(d), PDDocNeedsSave);
    pd.PDDocClearFlags(d, PDDocNeedsSave);
    EXPECT_EQ(pd.PDDocGetFlags(d), 0);
    // The change itself sets the flag. No caller has to, because the put goes through the host.
    cos.CosDictPut(doc.page(0), atom("Touched"), cos.CosNewBoolean(doc.cosDoc(), false, true));
    EXPECT_EQ(pd.PDDocGetFlags(d), PDDocNeedsSave);
    // Counts changes, where the flag merely says whether there are unsaved ones. Being above 0
    // shows that the put was counted.
    const std::uint64_t revision = host::pd::revision(doc.get());
    EXPECT_GT(revision, 0u);
    pd.PDDocSave(d, dir.file("saved.pdf").c_str());
    EXPECT_EQ(pd.PDDocGetFlags(d), 0);
    // Saving under another name moves the document there: later saves without a path go to the new
    // file.
    EXPECT_EQ(host::pd::filePath(doc.get()), dir.file("saved.pdf"));
    // A save clears the flag but is no change of content, so what was built for this revision
    // remains valid.
    EXPECT_EQ(host::pd::revision(doc.get()), revision);
}

// ---- Saving -----------------------------------------------------------------

TEST(Save, SaveAsRoundTripsContentAndNewObjects) {
    ts::TempDir dir;
    const std::string out = dir.file("copy.pdf");
    std::vector<std::string> before;
    // Zero, one, minus a half, about 0.45 and both ends of the 16.16 range; the numbers pass
    // through decimal text in the file.
    const ASFixed fixedValues[] = {0, 0x10000, -0x8000, 29491, INT32_MAX, INT32_MIN};
    {
        Doc doc(spots());
        before = allContents(doc);
        CosDoc d = doc.cosDoc();
        // Indirect, so that the three pages refer to one object instead of each holding a copy.
        CosObj extra = cos.CosNewDict(d, true, 3);
        CosObj numbers = cos.CosNewArray(d, false, 0);
        for (ASInt32 i = 0; i < ASInt32(std::size(fixedValues)); ++i)
            cos.CosArrayPut(numbers, i, cos.CosNewFixed(d, false, fixedValues[i]));
        cos.CosDictPut(extra, atom("Numbers"), numbers);
        cos.CosDictPut(extra, atom("Name"), cos.CosNewName(d, false, atom("Gold Leaf")));
        cos.CosDictPut(extra, atom("Flag"), cos.CosNewBoolean(d, false, true));
        cos.CosDictPut(extra, atom("Text"), cos.CosNewString(d, false, "x\0y", 3));
        for (int p = 0; p < doc.pages(); ++p) cos.CosDictPut(doc.page(p), atom("TLVA_Test"), extra);
        host::pd::save(doc.get(), out);
    }
    // A second opinion from qpdf's own command, so the file is not judged just by the host that
    // wrote it.
    ts::CommandResult check = ts::run("qpdf --check " + ts::sh(out));
    EXPECT_EQ(check.status, 0) << check.out << check.err;

    Doc again(out);
    EXPECT_EQ(allContents(again), before);
    CosObj extra = cos.CosDictGet(again.page(0), atom("TLVA_Test"));
    EXPECT_TRUE(cos.CosObjIsIndirect(extra));
    // All pages must still lead to one object after the round trip, not to equal copies.
    for (int p = 1; p < again.pages(); ++p)
        EXPECT_TRUE(cos.CosObjEqual(cos.CosDictGet(again.page(p), atom("TLVA_Test")), extra));
    CosObj numbers = cos.CosDictGet(extra, atom("Numbers"));
    for (ASInt32 i = 0; i < ASInt32(std::size(fixedValues)); ++i) {
        CosObj n = cos.CosArrayGet(numbers, i);
        // Even 0 and 1 must come back as fixed numbers: written as plain "0" or "1" they would be
        // read as integers.
        EXPECT_EQ(cos.CosObjGetType(n), CosFixed) << i;
        EXPECT_EQ(cos.CosFixedValue(n), fixedValues[i]) << i;
    }
    EXPECT_EQ(cos.CosNameValue(cos.CosDictGet(extra, atom("Name"))), atom("Gold Leaf"));
    EXPECT_EQ(cos.CosBooleanValue(cos.CosDictGet(extra, atom("Flag"))), 1);
    size_t len = 0;
    const char* bytes = cos.CosStringValue(cos.CosDictGet(extra, atom("Text")), &len);
    EXPECT_EQ(std::string(bytes, len), std::string("x\0y", 3));
}

// The document goes on reading from the file it replaced: QPDF reads stream
// data lazily, and only after the save are the streams asked for here.
TEST(Save, InPlaceWhileReadingLazily) {
    ts::TempDir dir;
    const std::string path = dir.file("doc.pdf");
    fs::copy_file(spots(), path);
    std::vector<std::string> expected;
    {
        // Read from the fixture, so the expected text does not depend on the copy that is about to
        // be overwritten.
        Doc reference(spots());
        expected = allContents(reference);
    }
    int hookCalls = 0;
    // Runs inside each save and changes the document there. The hook is shared by the process and
    // refers to a local counter, so it must be taken out again before this test ends.
    host::pd::setWillSaveHook([&](host::pd::Document* doc) {
        ++hookCalls;
        PDPage page = pd.PDDocAcquirePage(host::pd::handle(doc), 0);
        cos.CosDictPut(pd.PDPageGetCosObj(page), atom("FromHook"),
                       cos.CosNewInteger(pd.PDDocGetCosDoc(host::pd::handle(doc)), false, 7));
        pd.PDPageRelease(page);
    });
    {
        Doc doc(path);
        // Taken before the save, for its inode and its permission bits.
        const struct stat before = [&] {
            struct stat st;
            stat(path.c_str(), &st);
            return st;
        }();
        // A null path means the document's own file.
        pd.PDDocSave(doc.pdDoc(), nullptr);
        EXPECT_EQ(hookCalls, 1);
        // The hook's put would set the flag, so a clear flag shows that the change was made before
        // the writing and is covered by it.
        EXPECT_EQ(pd.PDDocGetFlags(doc.pdDoc()), 0);
        EXPECT_EQ(host::pd::filePath(doc.get()), path);
        struct stat after;
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name
        // The new file must carry the old one's permissions; a fresh file would otherwise get
        // those of the process.
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(allContents(doc), expected);
        pd.PDDocSave(doc.pdDoc(), nullptr);  // again, over the file just written
        EXPECT_EQ(hookCalls, 2);
    }
    host::pd::setWillSaveHook(nullptr);
    EXPECT_EQ(ts::run("qpdf --check " + ts::sh(path)).status, 0);
    Doc saved(path);
    EXPECT_EQ(allContents(saved), expected);
    // The hook's entry is in the file, which means that it ran early enough to be written.
    EXPECT_EQ(cos.CosIntegerValue(cos.CosDictGet(saved.page(0), atom("FromHook"))), 7);
    // Nothing but the document is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Save, FailedWritesLeaveTheOriginalAsItWas) {
    ts::TempDir dir;
    const std::string path = dir.file("doc.pdf");
    fs::copy_file(spots(), path);
    const std::string original = ts::readFile(path);
    // An ordinary file, used below as though it were a folder.
    ts::writeFile(dir.file("plain-file"), "not a folder");

    Doc doc(path);
    // An unsaved change, so the checks can see that a failed save does not clear the flag.
    cos.CosDictPut(doc.page(0), atom("Changed"), cos.CosNewInteger(doc.cosDoc(), false, 1));
    // Four ways to fail: a folder that is missing, a file in the place of a folder, a folder that
    // takes no new files, and a target that is itself a folder. Each must be told by its code.
    const struct {
        std::string target;
        ASErrorCode raised;
    } targets[] = {
        {dir.file("no-such-folder/out.pdf"), pdErrWriteFailed},
        {dir.file("plain-file/out.pdf"), pdErrWriteFailed},
        {"/proc/pdfhost-test-out.pdf", pdErrFolderReadOnly},
        {dir.path() + "/", pdErrNotRegular},
    };
    for (const auto& t : targets) {
        const std::string& target = t.target;
        SCOPED_TRACE(target);
        EXPECT_EQ(raisedBy([&] { host::pd::save(doc.get(), target); }), t.raised);
        // The document must be as it was before the attempt, still unsaved and still tied to its
        // old path, so that the user can try again elsewhere.
        EXPECT_EQ(pd.PDDocGetFlags(doc.pdDoc()), PDDocNeedsSave);
        EXPECT_EQ(host::pd::filePath(doc.get()), path);
    }

    // An empty path is an error, unlike null, which asks for a save in place.
    EXPECT_EQ(raisedBy([&] { pd.PDDocSave(doc.pdDoc(), ""); }), hostErrBadParm);
    EXPECT_EQ(ts::readFile(path), original);

    // In place, where the file's name is now taken by a folder: refused,
    // and nothing is left behind.
    fs::rename(path, dir.file("moved.pdf"));
    // The document's path now names a folder, so a save in place cannot replace it by a file.
    fs::create_directory(path);
    EXPECT_EQ(raisedBy([&] { pd.PDDocSave(doc.pdDoc(), nullptr); }), pdErrNotRegular);
    EXPECT_EQ(ts::readFile(dir.file("moved.pdf")), original);
    // Lists what is in the folder after all the failures; a temporary file left by one of them
    // would show up here.
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"doc.pdf", "moved.pdf", "plain-file"}));
    // The document still reads from the file it was opened on.
    EXPECT_EQ(spaceKinds(doc, 0), (std::vector<std::string>{"Separation/Gold"}));
}

TEST(Save, CurrentBytesAreTheUnsavedState) {
    Doc doc(spots());
    cos.CosDictPut(doc.page(1), atom("Unsaved"), cos.CosNewInteger(doc.cosDoc(), false, 3));
    const std::string bytes = host::pd::currentBytes(doc.get());
    QPDF q;
    // QPDF does not copy this memory, so `bytes` has to outlive `q`.
    q.processMemoryFile("current", bytes.data(), bytes.size());
    std::vector<QPDFObjectHandle> pages = q.getAllPages();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[1].getKey("/Unsaved").getIntValue(), 3);
}

// Whether the bytes a QPDF reads keep objects in object streams.
bool packsObjects(QPDF& q) {
    // A cross-reference entry of type 2 is an object packed inside an object stream; type 1 is one
    // at an offset of its own.
    for (const auto& [og, entry] : q.getXRefTable())
        if (entry.getType() == 2) return true;
    return false;
}

// Readers may take the file itself only while it holds the document as it
// is: not after a change, nor once the file was replaced behind the
// document; a saved file holds it again.
TEST(Save, TheUnchangedFileStandsForTheDocumentUntilAChange) {
    ts::TempDir dir;
    const std::string path = dir.file("doc.pdf");
    const std::string packed = dir.file("packed.pdf");
    fs::copy_file(spots(), path);
    // Makes a variant of the same document with its objects packed, for the last block.
    ASSERT_EQ(
        ts::run("qpdf --object-streams=generate " + ts::sh(spots()) + " " + ts::sh(packed)).status,
        0);
    {
        Doc doc(path);
        EXPECT_EQ(host::pd::unchangedFile(doc.get()), path);
        cos.CosDictPut(doc.page(0), atom("Unsaved"), cos.CosNewInteger(doc.cosDoc(), false, 1));
        EXPECT_EQ(host::pd::unchangedFile(doc.get()), "");
        const std::string saved = dir.file("saved.pdf");
        host::pd::save(doc.get(), saved);
        // Back to a usable path once saved, and it is the new file's, because the document has
        // moved there.
        EXPECT_EQ(host::pd::unchangedFile(doc.get()), saved);
        // The flag alone is enough. A plug-in may set it for something the host did not see, and
        // the file is then no longer offered.
        pd.PDDocSetFlags(doc.pdDoc(), PDDocNeedsSave);
        EXPECT_EQ(host::pd::unchangedFile(doc.get()), "");
    }
    {
        // Replaced by another file under the same name, and rewritten in place.
        Doc doc(path);
        const std::string other = dir.file("other.pdf");
        fs::copy_file(ts::fixture("pages11.pdf"), other);
        // The rename puts another file under the name, while the document goes on reading the one
        // it has open. Handing out the path now would show a reader a different document, hence
        // the empty answer, and the page count stays 3.
        fs::rename(other, path);
        EXPECT_EQ(host::pd::unchangedFile(doc.get()), "");
        EXPECT_EQ(doc.pages(), 3);
    }
    {
        Doc doc(path);
        // One byte more under the same name. The document has not changed, but the file is no
        // longer the one that was opened.
        ts::writeFile(path, ts::readFile(path) + "\n");
        EXPECT_EQ(host::pd::unchangedFile(doc.get()), "");
    }
    {
        // Current bytes keep no object in an object stream, which some
        // readers unpack again and again.
        Doc doc(packed);
        EXPECT_EQ(host::pd::unchangedFile(doc.get()), packed);
        QPDF q;
        ASSERT_NO_THROW(q.processFile(packed.c_str()));
        // Makes sure the starting point is right: if the file had no packed objects, finding none
        // in the current bytes would prove nothing.
        EXPECT_TRUE(packsObjects(q));
        const std::string bytes = host::pd::currentBytes(doc.get());
        QPDF current;
        current.processMemoryFile("current", bytes.data(), bytes.size());
        EXPECT_FALSE(packsObjects(current));
        EXPECT_EQ(current.getAllPages().size(), 3u);
    }
}

// Names whose bytes hold '#', as in a spot colour "PANTONE #123": QPDF's
// writer lets '#' through unescaped, and the file would read back other
// names. Each case puts one such name where the writer writes it. The
// saved file and the current bytes must hold the very bytes, and the
// document must hold them still after each write.
enum class HashPlace { Value, Key, NestedArray, StreamDict, Indirect, ExtensionsKey };

// What the case `i` holds, through the host: `hashNames` is the dictionary
// the names were put into, as handed out before the save.
std::string hashNameInDocument(const Doc& doc, CosObj hashNames, HashPlace place, int i) {
    // Case i lives under the key "C" plus its number, except the two kinds where the name is
    // itself a key.
    CosObj at = cos.CosDictGet(hashNames, atom(("C" + std::to_string(i)).c_str()));
    switch (place) {
        case HashPlace::Value:
        case HashPlace::Indirect:
            return text(cos.CosNameValue(at));
        case HashPlace::NestedArray:
            return text(cos.CosNameValue(cos.CosArrayGet(cos.CosArrayGet(at, 0), 0)));
        case HashPlace::StreamDict:
            return text(cos.CosNameValue(cos.CosDictGet(cos.CosStreamDict(at), atom("N"))));
        case HashPlace::Key:
        case HashPlace::ExtensionsKey:
            // A name used as a key cannot be looked up without knowing it, so these cases are
            // found by their value, the case number, further down.
            break;
    }
    CosObj dict = place == HashPlace::Key ? cos.CosDictGet(hashNames, atom("Keys"))
                                          : cos.CosDictGet(doc.root(), atom("Extensions"));
    // The type is asked first because CosIntegerValue raises for anything that is no number.
    for (auto& [key, value] : entries(dict))
        if (cos.CosObjGetType(value) == CosInteger && cos.CosIntegerValue(value) == i) return key;
    return "(no key)";
}

// The same, read by QPDF alone from written bytes.
std::string hashNameInFile(QPDF& q, HashPlace place, int i) {
    QPDFObjectHandle hashNames = q.getRoot().getKey("/HashNames");
    QPDFObjectHandle at = hashNames.getKey("/C" + std::to_string(i));
    // QPDF's names begin with the slash, which is cut off. Something that is no name comes back as
    // a message, so the comparison fails with a readable text.
    auto bare = [](QPDFObjectHandle n) {
        return n.isName() ? n.getName().substr(1) : "(not a name) " + n.unparse();
    };
    switch (place) {
        case HashPlace::Value:
        case HashPlace::Indirect:
            return bare(at);
        case HashPlace::NestedArray:
            return bare(at.getArrayItem(0).getArrayItem(0));
        case HashPlace::StreamDict:
            return bare(at.getDict().getKey("/N"));
        case HashPlace::Key:
        case HashPlace::ExtensionsKey:
            break;
    }
    QPDFObjectHandle dict =
        place == HashPlace::Key ? hashNames.getKey("/Keys") : q.getRoot().getKey("/Extensions");
    // Looks for the number and returns the key without its slash; keys that had run together on
    // writing would leave one of the numbers without an answer.
    for (auto& [key, value] : dict.getDictAsMap())
        if (value.isInteger() && value.getIntValue() == i) return key.substr(1);
    return "(no key)";
}

TEST(Save, NamesWithHashKeepTheirBytes) {
    // In a PDF file "#" and two hex digits stand for one byte. "PANTONE #123" written as it is
    // would be read with #12 as the byte 0x12 followed by "3", and "A#23" would come back as "A#".
    // To survive, the "#" itself has to be written as #23.
    struct Case {
        const char* name;
        HashPlace place;
    };
    // The keys share one dictionary, where "A#B" spelled for writing is the
    // other key's "A#23B".
    const Case cases[] = {
        {"A#B", HashPlace::Value},
        {"#", HashPlace::Value},
        {"##", HashPlace::Value},
        {"A#23", HashPlace::Value},
        {"PANTONE #123", HashPlace::Value},
        {"A#B 41", HashPlace::Value},
        {"Plain", HashPlace::Value},
        {"A#B", HashPlace::Key},
        {"A#23B", HashPlace::Key},
        {"PANTONE #123", HashPlace::Key},
        {"Gold #1", HashPlace::NestedArray},
        {"Spot #2", HashPlace::StreamDict},
        {"Indirect #3", HashPlace::Indirect},
        {"Ext#4", HashPlace::ExtensionsKey},
    };
    Doc doc(spots());
    CosDoc d = doc.cosDoc();
    // Kept as a handle over all the writes below, so the document is checked through an object
    // handed out before them.
    CosObj hashNames = cos.CosNewDict(d, true, 0);
    CosObj keys = cos.CosNewDict(d, false, 0);
    CosObj extensions = cos.CosNewDict(d, true, 0);
    std::vector<std::string> expected;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        expected.push_back(c.name);
        // For one case the name is an object of its own and is met through a reference.
        CosObj name = cos.CosNewName(d, c.place == HashPlace::Indirect, atom(c.name));
        CosObj number = cos.CosNewInteger(d, false, i);
        const ASAtom slot = atom(std::string("C").append(std::to_string(i)).c_str());
        CosObj value = name;
        switch (c.place) {
            case HashPlace::Value:
            case HashPlace::Indirect:
                break;
            case HashPlace::Key:
                cos.CosDictPut(keys, atom(c.name), number);
                // Skips the put at the end of the loop: the name is already stored as a key, with
                // the case number as its value.
                continue;
            case HashPlace::ExtensionsKey:
                cos.CosDictPut(extensions, atom(c.name), number);
                continue;
            case HashPlace::NestedArray: {
                CosObj inner = cos.CosNewArray(d, false, 1);
                cos.CosArrayPut(inner, 0, name);
                value = cos.CosNewArray(d, false, 1);
                cos.CosArrayPut(value, 0, inner);
                break;
            }
            case HashPlace::StreamDict: {
                CosObj attrs = cos.CosNewDict(d, false, 1);
                cos.CosDictPut(attrs, atom("N"), name);
                value = cos.CosNewStream(d, true, "x", 1, attrs);
                break;
            }
        }
        cos.CosDictPut(hashNames, slot, value);
    }
    cos.CosDictPut(hashNames, atom("Keys"), keys);
    cos.CosDictPut(doc.root(), atom("HashNames"), hashNames);
    // The writer makes an indirect /Extensions direct, copying it.
    cos.CosDictPut(doc.root(), atom("Extensions"), extensions);

    auto inDocument = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < int(std::size(cases)); ++i)
            out.push_back(hashNameInDocument(doc, hashNames, cases[i].place, i));
        return out;
    };
    auto inBytes = [&](const std::string& bytes) {
        // Opened anew from the bytes alone, without the host, so it shows what another reader
        // would see.
        QPDF q;
        q.setSuppressWarnings(true);  // qpdf --check speaks for them
        q.processMemoryFile("written", bytes.data(), bytes.size());
        std::vector<std::string> out;
        for (int i = 0; i < int(std::size(cases)); ++i)
            out.push_back(hashNameInFile(q, cases[i].place, i));
        return out;
    };
    // The names must be right before anything is written, otherwise the later comparisons would
    // blame the writer for a fault of the setup.
    ASSERT_EQ(inDocument(), expected);

    EXPECT_EQ(inBytes(host::pd::currentBytes(doc.get())), expected);
    // Whatever is done to the names for the writer must be undone: the document in memory keeps
    // the plain bytes.
    EXPECT_EQ(inDocument(), expected);
    ts::TempDir dir;
    const std::string out = dir.file("hash.pdf");
    host::pd::save(doc.get(), out);
    EXPECT_EQ(inDocument(), expected);
    EXPECT_EQ(inBytes(ts::readFile(out)), expected);
    ts::CommandResult check = ts::run("qpdf --check " + ts::sh(out));
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    // Saved again from the document as the first save left it.
    host::pd::save(doc.get(), out);
    EXPECT_EQ(inBytes(ts::readFile(out)), expected);
}

// ---- Bad input --------------------------------------------------------------

TEST(Open, BadInputGivesItsErrorCode) {
    ts::TempDir dir;
    const std::string spotsBytes = ts::readFile(spots());
    ts::writeFile(dir.file("empty.pdf"), "");
    ts::writeFile(dir.file("header-only.pdf"), "%PDF-1.5\n");
    // 1100 blanks push the header past the first 1024 bytes, where readers customarily look for
    // it, so a sound file is refused as no PDF.
    ts::writeFile(dir.file("late-header.pdf"), std::string(1100, ' ') + spotsBytes);
    // Long enough to have a header and too short to have its pages, so it counts as damaged and
    // not as another kind of file.
    ts::writeFile(dir.file("first-200-bytes.pdf"), spotsBytes.substr(0, 200));
    // Opening a pipe without a writer would normally block, so the host has to refuse it without
    // waiting.
    mkfifo(dir.file("fifo.pdf").c_str(), 0600);
    struct Case {
        std::string path;
        ASErrorCode code;
    };
    const Case cases[] = {
        {dir.file("missing.pdf"), pdErrCannotOpen},
        {dir.path(), pdErrCannotOpen},
        {dir.file("fifo.pdf"), pdErrCannotOpen},
        {ts::data("not_a_pdf.txt"), pdErrNotPDF},
        {dir.file("empty.pdf"), pdErrNotPDF},
        {dir.file("late-header.pdf"), pdErrNotPDF},
        {dir.file("header-only.pdf"), pdErrDamaged},
        {dir.file("first-200-bytes.pdf"), pdErrDamaged},
        {ts::data("no_pages.txt"), pdErrDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // When open raises, close is not reached. Should a file open after all, it is closed again
        // and the row fails for want of the expected code.
        EXPECT_EQ(raisedBy([&] { host::pd::close(host::pd::open(c.path)); }), c.code);
    }
}

// Walks every page as the scan does: resources, colour spaces, their arrays
// and function streams. Host errors are answers; anything else is a fault.
int walkSeparations(const Doc& doc) {
    int separations = 0;
    for (int p = 0; p < doc.pages(); ++p) {
        // Caught page by page, so a broken page costs its own remaining entries and the walk goes
        // on with the next.
        try {
            CosObj cs = doc.colorSpaces(p);
            if (cos.CosObjGetType(cs) != CosDict) continue;
            for (auto& [key, space] : entries(cs)) {
                if (cos.CosObjGetType(space) != CosArray) continue;
                CosObj family = cos.CosArrayGet(space, 0);
                if (cos.CosObjGetType(family) != CosName) continue;
                // Counted before the function is read, so a Separation space with a broken
                // function still counts, as it does in qpdfSeparations.
                if (text(cos.CosNameValue(family)) == "Separation") ++separations;
                CosObj fn = cos.CosArrayGet(space, 3);
                if (cos.CosObjGetType(fn) == CosStream) {
                    try {
                        streamBytes(fn);
                    } catch (const HostError& e) {
                        // A stream that cannot be decoded may give this one code; another would
                        // mean that the error came from somewhere else.
                        EXPECT_EQ(e.code, cosErrBadStream);
                    }
                }
            }
        } catch (const HostError&) {
        }
    }
    return separations;
}

TEST(Open, TruncatedFilesFailCleanlyOrOpen) {
    ts::TempDir dir;
    const std::string bytes = ts::readFile(spots());
    // The step is just over a 23rd of the file, which gives at most 23 cuts whatever its size. For
    // 2300 bytes it is 101, with cuts at 0, 101 and so on up to 2222. The first cut is the empty
    // file.
    for (std::size_t cut = 0; cut < bytes.size(); cut += bytes.size() / 23 + 1) {
        SCOPED_TRACE(cut);
        const std::string path = dir.file("cut.pdf");
        ts::writeFile(path, bytes.substr(0, cut));
        try {
            Doc doc(path);
            walkSeparations(doc);
        } catch (const HostError& e) {
            // Either outcome is fine, opening or refusal, but a refusal must say that the file is
            // no PDF or is damaged.
            EXPECT_TRUE(e.code == pdErrNotPDF || e.code == pdErrDamaged) << e.code;
        }
    }
}

// A file whose offsets are all wrong is repaired on open.
TEST(Open, DamagedFileIsRepaired) {
    Doc doc(ts::data("inherited.txt"));
    EXPECT_EQ(doc.pages(), 3);
    EXPECT_EQ(colorSpaceSummary(doc, 2), (std::vector<std::string>{"CSc=Separation/Copper"}));
    EXPECT_EQ(pageContent(doc, 0), "/CSa cs 1 sc 10 10 50 50 re f\n");
}

// The file is read in blocks: objects, lines and the repair's scan for
// objects cross block edges. Pages with long contents (CR, LF and CR LF
// line ends, lines that straddle the edges) and an end-of-file offset
// that points nowhere, so that the whole file is scanned line by line.
TEST(Open, ALargeRepairedFileReadsTheSameAcrossItsBlocks) {
    QPDF q;
    q.emptyPDF();
    QPDFPageDocumentHelper pages(q);
    std::vector<std::string> contents;
    const char* ends[] = {"\n", "\r", "\r\n"};
    for (int p = 0; p < 3; ++p) {
        std::string content;
        // The numbers grow and shrink in length and the three line ends take turns, so the lines
        // shift against the blocks and the edges fall at different places within them.
        for (int i = 0; content.size() < 150'000; ++i)
            content += std::to_string(p * 7 + i % 97) + " 0 m 1 1 l S" + ends[i % 3];
        contents.push_back(content);
        QPDFObjectHandle page =
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
        page.replaceKey("/Contents", q.newStream(content));
        pages.addPage(QPDFPageObjectHelper(q.makeIndirectObject(page)), false);
    }
    QPDFWriter w(q);
    w.setOutputMemory();
    // Without this the repetitive contents would shrink to very little and the line ends would
    // vanish from the file.
    w.setCompressStreams(false);
    w.write();
    std::shared_ptr<Buffer> written = w.getBufferSharedPointer();
    std::string bytes(reinterpret_cast<const char*>(written->getBuffer()), written->getSize());
    // Searched from the back, as the one at the end of the file is the one that counts.
    const size_t startxref = bytes.rfind("startxref");
    ASSERT_NE(startxref, std::string::npos);
    bytes = bytes.substr(0, startxref) + "startxref\n99999999\n%%EOF\n";
    // The file must span several blocks to test anything: 393,216 bytes are asked for, and the
    // three contents alone come to at least 450,000.
    ASSERT_GT(bytes.size(), 6u * 64 * 1024);
    ts::TempDir dir;
    ts::writeFile(dir.file("long.pdf"), bytes);

    Doc doc(dir.file("long.pdf"));
    ASSERT_EQ(doc.pages(), 3);
    // Compared byte for byte, so a line end changed or a byte lost or doubled at a block edge
    // would show.
    EXPECT_EQ(allContents(doc), contents);
}

// ---- Third-party files ------------------------------------------------------

// The number of Separation entries in the pages' colour spaces, by QPDF alone.
int qpdfSeparations(const std::string& path) {
    QPDF q;
    q.setSuppressWarnings(true);
    q.processFile(path.c_str());
    int n = 0;
    for (QPDFObjectHandle node : q.getAllPages()) {
        QPDFObjectHandle res = node.getKey("/Resources");
        // Climbs to the nearest ancestor with resources, as the host must. The limit of 64 steps
        // ends the climb where the /Parent links form a loop.
        for (int depth = 0; !res.isDictionary() && node.isDictionary() && depth < 64; ++depth) {
            node = node.getKey("/Parent");
            res = node.getKey("/Resources");
        }
        QPDFObjectHandle cs = res.getKey("/ColorSpace");
        if (!cs.isDictionary()) continue;
        for (const std::string& key : cs.getKeys()) {
            QPDFObjectHandle space = cs.getKey(key);
            // Spaces given by name alone are passed over, which matches what walkSeparations
            // counts.
            if (space.isArray() && space.getArrayItem(0).isNameAndEquals("/Separation")) ++n;
        }
    }
    return n;
}

TEST(Corpus, EveryFileOpensOrFailsCleanly) {
    PDFHOST_CORPUS_FILES(paths, "verapdf");
    int files = 0, opened = 0, separations = 0;
    for (const std::string& path : paths) {
        ++files;
        SCOPED_TRACE(path);
        try {
            Doc doc(path);
            ++opened;
            int found = walkSeparations(doc);
            // Two independent counts of the same file. The host's walk swallows errors page by
            // page, so a page it wrongly gave up on shows as a lower number here.
            EXPECT_EQ(found, qpdfSeparations(path));
            separations += found;
        } catch (const HostError& e) {
            // The refusals accepted for these files. That a file is not a PDF at all is not among
            // them, so such an answer fails the test.
            EXPECT_TRUE(e.code == pdErrDamaged || e.code == pdErrCannotOpen ||
                        e.code == pdErrNeedsPassword)
                << e.code;
        }
    }
    // Guards against passing without having tested anything: some files must exist, more than half
    // must open, and at least one Separation space must be found.
    EXPECT_GT(files, 0);
    EXPECT_GT(opened, files / 2);
    EXPECT_GT(separations, 0);
}

}  // namespace
