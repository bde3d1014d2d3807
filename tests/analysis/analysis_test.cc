// The page inventory and the decoding of colour spaces, against the real
// host in-process: colour spaces made in memory through the host's Cos
// operations, pages of a handwritten file, and files Ghostscript wrote.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/alternate.h"
#include "analysis/calculator.h"
#include "analysis/doc_scan.h"
#include "analysis/page_info.h"
#include "analysis/tint_transform.h"
#include "host/core/host_core.h"
#include "host/cos/host_cos.h"
#include "tests/analysis/analysis_support.h"
#include "tests/analysis/cos_text.h"
#include "tests/support/raised.h"

namespace {

using testing_support::CosText;
using testing_support::describe;
using testing_support::fixture;
using testing_support::OpenDoc;

// An object a case makes before its colour space, which refers to it as @k.
struct Made {
    // Starts with "[" for an array, otherwise it is taken as a dictionary; makeAll decides by that
    // first character, so no blank may come before the bracket. May hold @k references to any
    // entry of the same list, itself included.
    std::string text;  // the dictionary of a stream, or an indirect array or dictionary
    // Stays empty for an indirect array or dictionary, where makeAll does not read it.
    std::string data;  // the stream's bytes
    bool isStream;
};
Made stream(std::string dict, std::string data = "") {
    return {std::move(dict), std::move(data), true};
}
// The object is reached by reference, which is what lets two spaces name each other; text written
// directly into a space could never lead back to itself.
Made indirect(std::string text) { return {std::move(text), "", false}; }

// Streams first made empty, containers made empty, then everything filled:
// so objects may refer to one another in any order, cycles included.
std::vector<CosObj> makeAll(CosText& cos, const std::vector<Made>& made) {
    // objs[k] is the object of made[k], so the k of an @k reference is the position in the case's
    // list, counted from 0. Both passes must keep that order.
    std::vector<CosObj> objs;
    for (const Made& m : made) {
        // A stream gets its data now and its dictionary in the second pass, because the
        // dictionary's text may refer to objects that do not exist yet.
        if (m.isStream)
            objs.push_back(cos.stream("<< >>", m.data));
        else
            objs.push_back(m.text.rfind("[", 0) == 0 ? cos.indirectArray() : cos.indirectDict());
    }
    // The second pass starts only when every handle exists. Filling inside the first loop would
    // leave an entry that names a later one, or a cycle such as @0 to @1 and back, with nothing to
    // refer to.
    for (size_t i = 0; i < made.size(); ++i)
        cos.fill(made[i].isStream ? CosStreamDict(objs[i]) : objs[i], made[i].text, objs);
    return objs;
}

// Fixtures for the table: tint transforms and whole spaces.
const std::string kGoldC1 = "<< /C1 [0 0.2 1 0] >>";
// The name goes into the text right after the slash, without escaping, so it must hold only bytes
// that can stand in a PDF name. With the default function the ink at full tint is the C1 array,
// which the tables show as 0,0.2,1,0.
std::string sep(const std::string& name, const std::string& fn = kGoldC1) {
    return "[/Separation /" + name + " /DeviceCMYK " + fn + "]";
}
// Four pairs, so a function with this Range has four outputs, each limited to 0..1. A calculator
// that leaves fewer than four values fails because of it.
const std::string kRange4 = "/Range [0 1 0 1 0 1 0 1]";
// `program` is the stream's data, braces included; `more` is added to the dictionary after Range.
Made calculator(const std::string& program, const std::string& more = "") {
    return stream("<< /FunctionType 4 /Domain [0 1] " + kRange4 + " " + more + " >>", program);
}
// `size` counts the sample points along the single input, and each point holds four values. The
// data must therefore have size * 4 * bits bits: samples(2, 8, ...) needs 8 bytes, samples(2, 16,
// ...) needs 16.
Made samples(int size, int bits, const std::string& data, const std::string& more = "") {
    return stream("<< /FunctionType 0 /Domain [0 1] " + kRange4 + " /Size [" +
                      std::to_string(size) + "] /BitsPerSample " + std::to_string(bits) + " " +
                      more + " >>",
                  data);
}
// Data that no filter can decode: reading it raises a host error, so a
// case that gives nothing with it shows the function was never read.
Made undecodable() {
    return stream("<< /FunctionType 4 /Domain [0 1] " + kRange4 + " /Filter /FlateDecode >>",
                  "not deflated at all");
}
// Sample data is full of zero bytes, and a string built from a plain literal would end at the
// first of them. Each value is meant to be 0 to 255, one byte.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}
// A DeviceN space of the colorants `names` (a tint transform of one input:
// a colorant of a space of several that Colorants does not describe gets
// the fallback), with `colorants` as its Colorants.
std::string deviceN(const std::string& names, const std::string& colorants) {
    // `names` carries its own slashes ("/Wine /Moss"), and `colorants` is a run of key and space
    // pairs ("/A [...] /B [...]"). A key need not equal the colorant inside its space, and the
    // cases use that to tell from a record which entry it came from.
    return "[/DeviceN [" + names + "] /DeviceCMYK " + kGoldC1 + " << /Colorants << " + colorants +
           " >> >>]";
}

// One row of the table: `made` is built first, then `space` is parsed with those objects behind
// its @k, and the list that results must print exactly as `records`, order included. An empty
// `records` means that the space gives no ink.
struct SpaceCase {
    const char* what;
    std::vector<Made> made;
    std::string space;  // classified under the key "CS"
    std::string records;
};

// A chain of DeviceN spaces, each holding a colour Lk and the next space.
std::vector<Made> deviceNChain(int length) {
    // For a length of 2 this makes entry 0, a space of L1 whose Colorants hold L1 and /Next @1,
    // and entry 1, a space of L2 with no Next. Starting at @0 walks the whole chain.
    std::vector<Made> chain;
    for (int k = 1; k <= length; ++k) {
        // Built by appending: GCC 12 warns falsely (-Wrestrict) on "L" + string.
        const std::string name = std::string("L").append(std::to_string(k));
        // k counts from 1 but references count from 0, so "@k" written in the k-th space is
        // already the one after it. The last space gets no Next, as there is no such object.
        std::string next = k < length ? " /Next @" + std::to_string(k) : "";
        chain.push_back(indirect(deviceN("/" + name, "/" + name + " " + sep(name) + next)));
    }
    return chain;
}
// chainRecords(2) is "L1=0,0.2,1,0@L1 L2=0,0.2,1,0@L2". The key repeats the name because each
// colour stands under its own name in Colorants.
std::string chainRecords(int count) {
    std::string out;
    for (int k = 1; k <= count; ++k)
        out += (k > 1 ? " L" : "L") + std::to_string(k) + "=0,0.2,1,0@L" + std::to_string(k);
    return out;
}

const std::string kName64(64, 'L');
// The longest name that is kept; one byte more is refused whole.
const std::string kName127(127, 'N');
// Begins with all of kName127 on purpose. If the long name were cut to 127 bytes, it would take
// that name under the key A128, and the real one under B127 would be turned away as already
// listed; the expected key B127 shows that this does not happen.
const std::string kName128 = kName127 + "X";
// A tint transform of two inputs: Wine cyan, Moss magenta.
const std::string kTwoInks = "{0.5 mul exch 0.3 mul exch 0 0}";
// The Domain has two pairs, one for each colorant, so that each ink can be evaluated alone with
// the other at 0.
Made twoInputs() {
    return stream("<< /FunctionType 4 /Domain [0 1 0 1] " + kRange4 + " >>", kTwoInks);
}

// The part after @ tells where a record came from: "CS" is the key of the space itself, another
// key is the entry of a Colorants dictionary. In the chain of ten spaces L9 stands under "Next",
// the key by which the eighth space holds the ninth, because the ninth's own Colorants are no
// longer opened. In "Wine=0.3,0,0,0@Wine" the key is the entry's though the colour comes from the
// DeviceN's own function.
std::vector<SpaceCase> spaceCases() {
    // Some expected values, worked out. Decode: the last byte, 128, becomes 0.2 + 128/255 * 0.2 =
    // 0.3004. C0 and N: tint 1 is clipped to 0.5, squared to 0.25, so cyan is 0.1 + 0.25 * 0.4 =
    // 0.2. Stitching: tint 1 lies in the second interval, whose Encode 1 0 turns it into 0, which
    // gives that function's C0. Five colorants: the program leaves 0.3 Wine, 0.5 Moss, 0 and Cyan,
    // so Cyan at 0 leaves no black in the others.
    return {
        // The decoding rules and their edge cases.
        {"All is refused before its tint transform is read",
         {undecodable()},
         "[/Separation /All /DeviceCMYK @0]",
         ""},
        {"None likewise", {undecodable()}, "[/Separation /None /DeviceCMYK @0]", ""},
        {"a name already listed is refused before its tint transform is read",
         {undecodable()},
         deviceN("/Gold", "/A " + sep("Gold") + " /B " + sep("Gold", "@0")),
         "Gold=0,0.2,1,0@A"},
        // RGB (0, 0.2, 1): K = 0, C = 1, M = 0.8, Y = 0.
        {"alternate DeviceRGB",
         {},
         "[/Separation /Gold /DeviceRGB " + kGoldC1 + "]",
         "Gold=1,0.8,0,0@CS"},
        {"alternate CalRGB",
         {},
         "[/Separation /Gold [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] " + kGoldC1 + "]",
         "Gold=1,0.8,0,0@CS"},
        {"alternate DeviceGray",
         {},
         "[/Separation /Gray /DeviceGray << /C1 [0.25] >>]",
         "Gray=0,0,0,0.75@CS"},
        {"alternate CalGray",
         {},
         "[/Separation /Gray [/CalGray << /WhitePoint [0.9505 1 1.089] >>] << /C1 [0.25] >>]",
         "Gray=0,0,0,0.75@CS"},
        {"alternate Lab, white",
         {},
         "[/Separation /Paper [/Lab << /WhitePoint [0.9642 1 0.8249] >>] << /C1 [100 0 0] >>]",
         "Paper=0,0,0,0@CS"},
        {"alternate Lab without a white point",
         {},
         "[/Separation /Paper [/Lab << >>] << /C1 [100 0 0] >>]",
         ""},
        // A tint transform that cannot be evaluated (too few outputs, no
        // function at all) gives the fallback, 100 % black.
        {"alternate RGB, too few outputs",
         {},
         "[/Separation /Gold /DeviceRGB << /C1 [1 0] >>]",
         "Gold=0,0,0,1@CS"},
        // A profile that cannot be read: the plain RGB conversion.
        {"alternate ICCBased, profile of three components",
         {stream("<< /N 3 >>")},
         "[/Separation /Gold [/ICCBased @0] " + kGoldC1 + "]",
         "Gold=1,0.8,0,0@CS"},
        {"alternate ICCBased, profile of four components",
         {stream("<< /N 4 >>")},
         "[/Separation /Gold [/ICCBased @0] " + kGoldC1 + "]",
         "Gold=0,0.2,1,0@CS"},
        {"alternate an array not led by a name",
         {},
         "[/Separation /Gold [[/ICCBased]] " + kGoldC1 + "]",
         ""},
        {"alternate of another type", {}, "[/Separation /Gold 4 " + kGoldC1 + "]", ""},
        {"exponential without C1: no function, the fallback",
         {},
         sep("Gold", "<< /C0 [0 0 0 0] /N 1 >>"),
         "Gold=0,0,0,1@CS"},
        {"exponential typed 2 without C1: C1 [1] is one output",
         {},
         sep("Gold", "<< /FunctionType 2 /Domain [0 1] /N 1 >>"),
         "Gold=0,0,0,1@CS"},
        {"sampled 0 0 0 0 255 128 0 0",
         {samples(2, 8, bytes({0, 0, 0, 0, 255, 128, 0, 0}))},
         sep("Gold", "@0"),
         "Gold=1,0.502,0,0@CS"},
        {"calculator in 1 copy form",
         {calculator("{ 1 copy 0.1 mul exch 1 copy 0.8 mul exch 1 copy 0 mul exch 1 copy 0.3 "
                     "mul exch pop }")},
         sep("Gold", "@0"),
         "Gold=0.1,0.8,0,0.3@CS"},
        {"calculator with three outputs",
         {calculator("{ 1 copy 0.1 mul exch 1 copy 0.8 mul exch 1 copy 0 mul exch pop }", "")},
         sep("Gold", "@0"),
         "Gold=0,0,0,1@CS"},
        {"stream of type 2",
         {stream("<< /FunctionType 2 /Domain [0 1] /C1 [0 0.2 1 0] /N 1 >>")},
         sep("Gold", "@0"),
         "Gold=0,0,0,1@CS"},
        {"stream of type 3",
         {stream("<< /FunctionType 3 /Domain [0 1] /Functions [" + kGoldC1 +
                 "] /Bounds [] /Encode [0 1] >>")},
         sep("Gold", "@0"),
         "Gold=0,0,0,1@CS"},
        {"stream without type",
         {stream("<< /Domain [0 1] /C1 [0 0.2 1 0] >>", "{pop 0 0.2 1 0}")},
         sep("Gold", "@0"),
         "Gold=0,0,0,1@CS"},
        {"DeviceN of four elements",
         {},
         "[/DeviceN [/Spot1 /Spot2] /DeviceCMYK " + kGoldC1 + "]",
         "Spot1=0,0,0,1@CS Spot2=0,0,0,1@CS"},
        {"DeviceN without Colorants",
         {},
         "[/DeviceN [/Spot1] /DeviceCMYK " + kGoldC1 + " << /Subtype /DeviceN >>]",
         "Spot1=0,0.2,1,0@CS"},
        {"DeviceN whose attributes are not a dictionary",
         {},
         "[/DeviceN [/Spot1] /DeviceCMYK " + kGoldC1 + " 7]",
         "Spot1=0,0.2,1,0@CS"},
        {"DeviceN without Colorants: each colorant alone, process names, All and None left out",
         {stream("<< /FunctionType 4 /Domain [0 1 0 1 0 1 0 1 0 1] " + kRange4 + " >>",
                 "{0.5 mul 4 1 roll pop pop 0.3 mul exch 0 4 -1 roll}")},
         "[/DeviceN [/Cyan /Wine /All /None /Moss] /DeviceCMYK @0]",
         "Wine=0.3,0,0,0@CS Moss=0,0.5,0,0@CS"},
        {"DeviceN without Colorants, two inputs",
         {stream("<< /FunctionType 4 /Domain [0 1 0 1] " + kRange4 + " >>",
                 "{0.5 mul exch 0.3 mul exch 0 0}")},
         "[/DeviceN [/Wine /Moss] /DeviceCMYK @0]",
         "Wine=0.3,0,0,0@CS Moss=0,0.5,0,0@CS"},
        {"DeviceN without Colorants, RGB alternate",
         {stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>",
                 "{exch 1 exch sub exch 1 exch sub 1}")},
         "[/DeviceN [/Wine /Moss] /DeviceRGB @0]",
         "Wine=1,0,0,0@CS Moss=0,1,0,0@CS"},
        {"DeviceN without Colorants, a function of one input for two colorants",
         {},
         "[/DeviceN [/Wine /Moss] /DeviceCMYK " + kGoldC1 + "]",
         "Wine=0,0,0,1@CS Moss=0,0,0,1@CS"},
        {"DeviceN with Spot1 and Spot2 under Colorants",
         {},
         deviceN("/Spot1 /Spot2", "/Spot1 " + sep("Spot1", "<< /C1 [0.3 0 0 0] >>") + " /Spot2 " +
                                      sep("Spot2", "<< /C1 [0 0.6 0 0] >>")),
         "Spot1=0.3,0,0,0@Spot1 Spot2=0,0.6,0,0@Spot2"},
        {"a name", {}, "/DeviceCMYK", ""},
        {"a dictionary", {}, "<< /Separation /Gold >>", ""},
        {"element 0 not a name", {}, "[[/Separation] /Gold /DeviceCMYK " + kGoldC1 + "]", ""},
        {"colorant not a name", {}, "[/Separation (Gold) /DeviceCMYK " + kGoldC1 + "]", ""},
        {"Indexed over a Separation",
         {},
         "[/Indexed " + sep("Gold") + " 1 (ab)]",
         "Gold=0,0.2,1,0@CS"},
        {"Pattern over a Separation", {}, "[/Pattern " + sep("Gold") + "]", "Gold=0,0.2,1,0@CS"},
        {"Indexed over a DeviceN",
         {},
         "[/Indexed " + deviceN("/Spot1", "/Spot1 " + sep("Spot1")) + " 1 (ab)]",
         "Spot1=0,0.2,1,0@Spot1"},
        {"Indexed over Indexed over a Separation",
         {},
         "[/Indexed [/Indexed " + sep("Gold") + " 1 (ab)] 1 (ab)]",
         ""},
        {"ICCBased", {stream("<< /N 4 >>")}, "[/ICCBased @0]", ""},

        // Evaluated, as producers write them.
        {"calculator in dup form",
         {calculator("{dup 0 mul exch dup 0.2 mul exch dup 1 mul exch 0 mul}")},
         sep("Gold", "@0"),
         "Gold=0,0.2,1,0@CS"},
        {"calculator with ifelse",
         {calculator("{dup 0.5 gt {pop 0.1 0.2 0.3 0.4} {pop 1 1 1 1} ifelse}")},
         sep("Gold", "@0"),
         "Gold=0.1,0.2,0.3,0.4@CS"},
        {"calculator outputs clipped to Range",
         {calculator("{pop 1.5 -0.5 0.5 2}")},
         sep("Gold", "@0"),
         "Gold=1,0,0.5,1@CS"},
        {"calculator leaving more values than Range: the top ones",
         {calculator("{pop 9 0.1 0.2 0.3 0.4}")},
         sep("Gold", "@0"),
         "Gold=0.1,0.2,0.3,0.4@CS"},
        {"calculator that fails",
         {calculator("{pop 1 0 div 0 0 0}")},
         sep("Gold", "@0"),
         "Gold=0,0,0,1@CS"},
        {"16-bit samples",
         {samples(2, 16, bytes({0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 128, 0, 64, 0, 0, 0}))},
         sep("Gold", "@0"),
         "Gold=1,0.5,0.25,0@CS"},
        {"three samples, Encode onto the middle one",
         {samples(3, 8, bytes({0, 0, 0, 0, 0x33, 0x66, 0x99, 0xcc, 255, 255, 255, 255}),
                  "/Encode [0 1]")},
         sep("Gold", "@0"),
         "Gold=0.2,0.4,0.6,0.8@CS"},
        {"Decode",
         {samples(2, 8, bytes({0, 0, 0, 0, 255, 255, 0, 128}), "/Decode [0 0.5 1 0 0 1 0.2 0.4]")},
         sep("Gold", "@0"),
         "Gold=0.5,0,0,0.3004@CS"},
        {"exponential with C0 and N, tint clipped to its Domain",
         {},
         sep("Gold",
             "<< /FunctionType 2 /Domain [0 0.5] /C0 [0.1 0 0 0] /C1 [0.5 1 0 0.2] /N 2 >>"),
         "Gold=0.2,0.25,0,0.05@CS"},
        {"exponential with three outputs",
         {},
         sep("Gold", "<< /C1 [0 0.2 1] >>"),
         "Gold=0,0,0,1@CS"},
        {"exponential with a C1 that is not numbers",
         {},
         sep("Gold", "<< /C1 [0 /a 1 0] >>"),
         "Gold=0,0,0,1@CS"},
        {"stitching, Encode running backwards",
         {},
         sep("Gold",
             "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 1 0] /Functions [<< "
             "/FunctionType 2 /C1 [1 1 1 1] >> << /FunctionType 2 /C0 [0.2 0.4 0.6 0.8] /C1 [0 0 "
             "0 0] >>] >>"),
         "Gold=0.2,0.4,0.6,0.8@CS"},

        // Colorants that lead back, and names that do not fit.
        {"Colorants cycle through two DeviceN spaces",
         {indirect(deviceN("/Gold", "/Gold " + sep("Gold") + " /Inner @1")),
          indirect(
              deviceN("/Teal", "/Outer @0 /Teal " + sep("Teal", "<< /C1 [0.8 0 0.4 0.1] >>")))},
         "@0",
         "Gold=0,0.2,1,0@Gold Teal=0.8,0,0.4,0.1@Teal"},
        {"DeviceN whose Colorants hold itself",
         {indirect(deviceN("/Gold", "/Gold " + sep("Gold") + " /Self @0"))},
         "@0",
         "Gold=0,0.2,1,0@Gold"},
        {"DeviceN nested 8 deep decodes", deviceNChain(8), "@0", chainRecords(8)},
        // The ninth space's own colorant still counts; its Colorants do not.
        {"DeviceN nested deeper stops at 8", deviceNChain(10), "@0",
         chainRecords(8) + " L9=0,0.2,1,0@Next"},
        {"a 64-byte name is kept whole", {}, sep(kName64), kName64 + "=0,0.2,1,0@CS"},
        {"a 127-byte name is kept", {}, sep(kName127), kName127 + "=0,0.2,1,0@CS"},
        {"a 128-byte name is refused", {}, sep(kName128), ""},
        {"a 128-byte name is not cut into a 127-byte one",
         {},
         deviceN("/" + kName127, "/A128 " + sep(kName128) + " /B127 " + sep(kName127)),
         kName127 + "=0,0.2,1,0@B127"},

        // Colorants describes colorants; the space's own names are what print.
        {"DeviceN whose Colorants describe one of its two colorants",
         {twoInputs()},
         "[/DeviceN [/Wine /Moss] /DeviceCMYK @0 << /Colorants << /Wine " +
             sep("Wine", "<< /C1 [0.1 0.9 0 0] >>") + " >> >>]",
         "Wine=0.1,0.9,0,0@Wine Moss=0,0.5,0,0@CS"},
        {"DeviceN with an empty Colorants",
         {twoInputs()},
         "[/DeviceN [/Wine /Moss] /DeviceCMYK @0 << /Colorants << >> >>]",
         "Wine=0.3,0,0,0@CS Moss=0,0.5,0,0@CS"},
        {"DeviceN whose Colorants entry cannot be evaluated: the space's own function",
         {twoInputs()},
         "[/DeviceN [/Wine /Moss] /DeviceCMYK @0 << /Colorants << /Wine [/Separation /Wine "
         "/DeviceRGB << /C1 [1] >>] >> >>]",
         "Wine=0.3,0,0,0@Wine Moss=0,0.5,0,0@CS"},
        {"DeviceN whose own function cannot be evaluated either: the fallback",
         {},
         "[/DeviceN [/Wine /Moss] /DeviceCMYK << /C1 [1] >> << /Colorants << /Wine [/Separation "
         "/Wine /DeviceRGB << /C1 [1] >>] >> >>]",
         "Wine=0,0,0,1@Wine Moss=0,0,0,1@CS"},
        {"a name of bytes that are not UTF-8", {}, sep("\xe9t\xe9"), "\xe9t\xe9=0,0.2,1,0@CS"},
    };
}

// Without a CMYK profile, as where none can be had: the plain conversions.
// The profiles' conversions have a test of their own.
class Analysis : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // host.
        ASSERT_TRUE(testing_support::connectPluginInProcess());
        // The default profile is a setting that outlasts a test, and one test below changes it for
        // each of its cases. Setting it here keeps the result of a test independent of which ran
        // before it.
        alternateSetDefaultCmykProfile("");
    }
    // Runs after each test, also after one that ended at a failed ASSERT.
    void TearDown() override { spotScanResetState(); }
};

// Runs the whole table through the classifier alone, without a scan of a page: the document only
// lends its Cos objects and page 0 for the PageInfo_t.
TEST_F(Analysis, ColourSpacesGiveTheirRecords) {
    OpenDoc doc(fixture("inventory.pdf"));
    CosText cos(doc.cos());
    const CosObj key = cos.make("/CS");
    for (const SpaceCase& c : spaceCases()) {
        SCOPED_TRACE(c.what);
        std::vector<CosObj> objs = makeAll(cos, c.made);
        // A new list for each case. Most cases name Gold, and a name already listed is refused, so
        // with a shared list the later cases would add nothing and would also print the records of
        // the earlier ones.
        PageInfo_t info(doc.pd(), 0);
        // The space is parsed with `objs`, so that its @k mean this case's objects; the key is the
        // same /CS for all.
        pageInfoClassify(&info, key, cos.make(c.space, objs));
        EXPECT_EQ(describe(info.separations), c.records);
    }
}

TEST_F(Analysis, RecordsStartUnnumberedWithTheirOpacity) {
    OpenDoc doc(fixture("inventory.pdf"));
    CosText cos(doc.cos());
    PageInfo_t info(doc.pd(), 0);
    // Names differing only in case are different inks: both Black and black must be listed, each
    // under the key of its own Colorants entry.
    pageInfoClassify(&info, cos.make("/K"),
                     cos.make(deviceN("/Black /black /Mix",
                                      "/A " + sep("Black", "<< /C1 [0 0 0 1] >>") + " /B " +
                                          sep("black", "<< /C1 [0 0 0 1] >>") + " /C " +
                                          sep("Mix", "<< /C1 [0.5 0.5 0.5 0.5] >>"))));
    // Fatal, because the loop below reads three elements.
    ASSERT_EQ(info.separations.size(), 3u);
    // Black is 0 by its name, black is 1 by its ink. Mix is 0.225 + 0.175 + 0.1 + 0.5 = 1, from
    // the weights 0.45, 0.35, 0.2 and 1 for cyan, magenta, yellow and black.
    const float expected[] = {0.0f, 1.0f, 0.5f * 0.45f + 0.5f * 0.35f + 0.5f * 0.2f + 0.5f};
    for (size_t i = 0; i < 3; ++i) {
        const SepInfo_t& s = *info.separations[i];
        SCOPED_TRACE(s.name);
        EXPECT_FLOAT_EQ(s.opacity, expected[i]);
        EXPECT_EQ(s.overprint, 0);
        EXPECT_EQ(s.number, -1);
        EXPECT_EQ(s.code, 0);
        EXPECT_EQ(s.merged, 0);
    }
}

// The weighted sum is not limited to 0..1 and exempts only the exact
// process names.
TEST_F(Analysis, OpacityRule) {
    // Gold shows the sum: 0.2 * 0.45 + 0.4 * 0.35 + 0.1 = 0.33. Rich, with all four inks full,
    // reaches 2. "Cyan " with its trailing blank and "black" in small letters are not process
    // names, so they get the sum, 0.45 and 1.
    struct Case {
        const char* name;
        float cmyk[4];
        float opacity;
    } cases[] = {
        {"Black", {0, 0, 0, 1}, 0.0f},          {"black", {0, 0, 0, 1}, 1.0f},
        {"Cyan", {1, 0, 0, 0}, 0.0f},           {"Magenta", {0, 1, 0, 0}, 0.0f},
        {"Yellow", {0, 0, 1, 0}, 0.0f},         {"Cyan ", {1, 0, 0, 0}, 0.45f},
        {"Gold", {0.2f, 0.4f, 0, 0.1f}, 0.33f}, {"Rich", {1, 1, 1, 1}, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(sepOpacity(c.name, c.cmyk), c.opacity);
    }
}

// A tint transform whose data cannot be decoded is a malformed function:
// that space gives its ink with the fallback, without an error, and the
// next entry of the same dictionary is classified as usual.
TEST_F(Analysis, UndecodableTintTransformGivesTheFallback) {
    OpenDoc doc(fixture("inventory.pdf"));
    CosText cos(doc.cos());
    std::vector<CosObj> objs = makeAll(cos, {undecodable()});
    PageInfo_t info(doc.pd(), 0);
    // Taken before the call, to be compared after it: an error that is caught inside must also
    // give back its exception frame, or later errors would be sent to a handler that has gone.
    const int depth = host::exceptionFrameDepth();
    // The -1 stands for no error having reached the caller; a raised error would give its code, as
    // in the test of page 99.
    EXPECT_EQ(raisedBy([&] {
                  pageInfoClassify(&info, cos.make("/CS"), cos.make(sep("Gold", "@0"), objs));
              }),
              -1);
    EXPECT_EQ(host::exceptionFrameDepth(), depth);
    EXPECT_EQ(describe(info.separations), "Gold=0,0,0,1@CS");
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(info.separations.size(), 1u);
    EXPECT_TRUE(info.separations[0]->fallbackCmyk);
    // Page 5 has no resources of its own in the fixture, so whatever is collected from it below
    // comes from the dictionary put in here.
    PDPage page = PDDocAcquirePage(doc.pd(), 5);
    CosObj pageDict = PDPageGetCosObj(page);
    // The page may be released before its dictionary is used: the Cos object belongs to the
    // document, which stays open to the end of the test.
    PDPageRelease(page);
    // Broken comes first, so that After shows the scan going on past the failure to the next
    // entry.
    CosDictPut(
        pageDict, ASAtomFromString("Resources"),
        cos.make("<< /ColorSpace << /A " + sep("Broken", "@0") + " /B " + sep("After") + " >> >>",
                 objs));
    PageInfo_t five(doc.pd(), 5);
    EXPECT_EQ(describe(pageInfoCollect(&five)), "Broken=0,0,0,1@A After=0,0.2,1,0@B");
    // The mark belongs to the single record: the fallback given to Broken must not carry over to
    // the ink read after it.
    EXPECT_FALSE(five.separations[1]->fallbackCmyk);
}

// Refused names never cost a read of their tint transform: All, None and
// a name already listed decode no stream at all.
TEST_F(Analysis, RefusedNamesAreNeverEvaluated) {
    OpenDoc doc(fixture("inventory.pdf"));
    CosText cos(doc.cos());
    // This function can be decoded, unlike the one from undecodable(), so reading it would show in
    // the count and not as a failure.
    std::vector<CosObj> objs = makeAll(cos, {calculator("{pop 0 0.2 1 0}")});
    // In the third space the first Gold has its function written as a plain dictionary, which
    // needs no decoding; only the refused second Gold points to the stream. The fourth names
    // nothing that could be listed, so its function has no use at all.
    const std::string spaces[] = {
        "[/Separation /All /DeviceCMYK @0]",
        "[/Separation /None /DeviceCMYK @0]",
        deviceN("/Gold", "/A " + sep("Gold") + " /B " + sep("Gold", "@0")),
        "[/DeviceN [/All /None /Cyan] /DeviceCMYK @0]",
    };
    for (const std::string& space : spaces) {
        SCOPED_TRACE(space);
        PageInfo_t info(doc.pd(), 0);
        // The count runs on across cases, so only the difference over this one call tells
        // anything.
        const std::size_t before = host::cos::decodeCounts().decodes;
        pageInfoClassify(&info, cos.make("/CS"), cos.make(space, objs));
        EXPECT_EQ(host::cos::decodeCounts().decodes, before);
    }
}

// Takes the profile over: it is closed here, so a caller passes a handle it has just made and must
// not use it again.
std::string profileBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    // Without a buffer the call only reports the size, and the second call fills a buffer of
    // exactly that many bytes.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// An RGB profile with the sRGB primaries and white but linear curves.
std::string linearRgbProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    // One curve serves all three channels, so it is freed once, not three times.
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // LittleCMS stores its own copy of the curve in the profile, so it can be freed before the
    // profile is saved.
    cmsFreeToneCurve(linear);
    return profileBytes(profile);
}

// A profile of the Lab colour space (D50), as producers embed for Lab.
std::string labProfile() { return profileBytes(cmsCreateLab4Profile(nullptr)); }

// A gray profile of gamma 2.2 and the D50 white.
std::string gray22Profile() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    // As with the RGB profile, the profile holds its own copy of the curve.
    cmsFreeToneCurve(curve);
    return profileBytes(profile);
}

// Separations whose alternate is not CMYK are spot inks with the CMYK of
// their alternate colour at full tint. The expected inks were worked out
// apart from the code: the plain conversions, and for Lab and the linear
// profile the CIE and sRGB formulas (Bradford adaptation from D50 to D65).
TEST_F(Analysis, NonCmykAlternatesGiveTheirCmykEquivalent) {
    OpenDoc doc(fixture("inventory.pdf"));
    CosText cos(doc.cos());
    // In the order of the references: @0 the linear RGB profile, @1 bytes that are no profile, @2
    // the Lab profile with a Range in its dictionary, @3 the same without. The linear curves make
    // a profile that is not used easy to see: 0.5 0.2 0.1 becomes about 0.735 0.484 0.349 in sRGB,
    // so black is 0.265, where the plain conversion of the same numbers would give 0.5.
    std::vector<CosObj> objs = {
        cos.stream("<< /N 3 >>", linearRgbProfile()), cos.stream("<< /N 3 >>", "not a profile"),
        cos.stream("<< /N 3 /Range [0 100 -128 127 -128 127] >>", labProfile()),
        cos.stream("<< /N 3 >>", labProfile())};
    const std::string d50 = "[/Lab << /WhitePoint [0.9642 1 0.8249] >>]";
    // The plain RGB rule on 0.2 0.6 0.4: black is 1 - 0.6 = 0.4, cyan (0.6 - 0.2) / 0.6 = 0.6667,
    // magenta 0, yellow (0.6 - 0.4) / 0.6 = 0.3333. Pure black has a largest component of 0, which
    // this division cannot take, and must come out as black alone.
    struct Case {
        const char* what;
        std::string space;
        float cmyk[4];
    } cases[] = {
        {"RGB", "[/Separation /S /DeviceRGB << /C1 [0.2 0.6 0.4] >>]", {0.6667f, 0, 0.3333f, 0.4f}},
        {"RGB, black", "[/Separation /S /DeviceRGB << /C1 [0 0 0] >>]", {0, 0, 0, 1}},
        {"gray", "[/Separation /S /DeviceGray << /C1 [0.3] >>]", {0, 0, 0, 0.7f}},
        {"Lab 50 20 -30",
         "[/Separation /S " + d50 + " << /C1 [50 20 -30] >>]",
         {0.2204f, 0.3662f, 0, 0.3315f}},
        {"Lab 70 -40 50",
         "[/Separation /S " + d50 + " << /C1 [70 -40 50] >>]",
         {0.3996f, 0, 0.6211f, 0.2574f}},
        {"ICC-based RGB, linear profile",
         "[/Separation /S [/ICCBased @0] << /C1 [0.5 0.2 0.1] >>]",
         {0, 0.3411f, 0.5251f, 0.2646f}},
        {"ICC-based RGB, unreadable profile: plain RGB",
         "[/Separation /S [/ICCBased @1] << /C1 [0.2 0.6 0.4] >>]",
         {0.6667f, 0, 0.3333f, 0.4f}},
        // A profile of the Lab colour space: its colours are Lab, as the
        // Lab space above gives them, with the space's Range or without.
        {"ICC-based Lab 50 20 -30",
         "[/Separation /S [/ICCBased @2] << /C1 [50 20 -30] >>]",
         {0.2204f, 0.3662f, 0, 0.3315f}},
        {"ICC-based Lab 70 -40 50, no Range",
         "[/Separation /S [/ICCBased @3] << /C1 [70 -40 50] >>]",
         {0.3996f, 0, 0.6211f, 0.2574f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageInfo_t info(doc.pd(), 0);
        pageInfoClassify(&info, cos.make("/CS"), cos.make(c.space, objs));
        ASSERT_EQ(info.separations.size(), 1u);
        // The Lab and profile values come from formulas worked out separately and rounded to four
        // digits, so they are compared with some room, not exactly.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(info.separations[0]->cmykEquiv[i], c.cmyk[i], 0.01);
    }
}

// Through a CMYK profile by LittleCMS, relative colorimetric: the
// document's CMYK output intent's, else the default one, else (no file)
// the plain conversions. The expected inks come from LittleCMS's own
// transicc (-t1 -c0) on the same colours and profiles; a gray alternate
// stays on the black plate and CMYK is taken as it is.
TEST_F(Analysis, AlternatesConvertThroughTheCmykProfile) {
    // The other profiles lie beside the default one, so the folder is taken from its path and no
    // second path has to be kept in step.
    const std::string folder =
        std::filesystem::path(kDefaultCmykProfile).parent_path().string() + "/";
    OpenDoc doc(fixture("inventory.pdf"));
    CosText cos(doc.cos());
    // In the order of the references: @0 Lab, @1 gray of gamma 2.2, @2 a whole CMYK profile, @3 an
    // RGB one, @4 the first 3000 bytes of the CMYK one, @5 no profile at all. The last three serve
    // as output intents that must be passed over.
    std::vector<CosObj> objs = {
        cos.stream("<< /N 3 >>", labProfile()),
        cos.stream("<< /N 1 >>", gray22Profile()),
        cos.stream("<< /N 4 >>", testing_support::readFile(folder + "ps_cmyk.icc")),
        cos.stream("<< /N 3 >>", testing_support::readFile(folder + "srgb.icc")),
        cos.stream("<< /N 4 >>", testing_support::readFile(folder + "ps_cmyk.icc").substr(0, 3000)),
        cos.stream("<< /N 4 >>", "not a profile")};
    const std::string d50 = "[/Lab << /WhitePoint [0.9642 1 0.8249] >>]";
    const std::string cmykIntent = "[<< /S /GTS_PDFX /DestOutputProfile @2 >>]";
    // The same ink, RGB 0.2 0.6 0.4, runs through most of the intent cases, so its result tells
    // which way was taken: cyan 0.8262 is the default profile, 0.8356 the intent's, 0.6667 the
    // plain rule. Gray differs by kind: DeviceGray stays on black alone, while gray with an ICC
    // profile goes through the CMYK profile and gets four inks.
    struct Case {
        const char* what;
        // An empty string asks for no default profile, which is not the same as null; the intent
        // must then still be used.
        const char* defaultProfile;  // null: kDefaultCmykProfile
        std::string intents;         // the document's OutputIntents, "" for none
        std::string space;
        float cmyk[4];
    } cases[] = {
        {"Lab, the default profile",
         nullptr,
         "",
         "[/Separation /S " + d50 + " << /C1 [50 20 -30] >>]",
         {0.5559f, 0.6811f, 0.0210f, 0}},
        {"Lab white",
         nullptr,
         "",
         "[/Separation /S " + d50 + " << /C1 [100 0 0] >>]",
         {0, 0, 0, 0}},
        {"Lab, a* beyond the Range",
         nullptr,
         "",
         "[/Separation /S " + d50 + " << /C1 [50 150 -30] >>]",
         {0.1033f, 1, 0, 0}},
        {"ICC-based Lab",
         nullptr,
         "",
         "[/Separation /S [/ICCBased @0] << /C1 [50 20 -30] >>]",
         {0.5559f, 0.6811f, 0.0210f, 0}},
        {"RGB",
         nullptr,
         "",
         "[/Separation /S /DeviceRGB << /C1 [0.2 0.6 0.4] >>]",
         {0.8262f, 0.1720f, 0.8173f, 0.0341f}},
        {"RGB black",
         nullptr,
         "",
         "[/Separation /S /DeviceRGB << /C1 [0 0 0] >>]",
         {0.7461f, 0.6799f, 0.6534f, 0.9005f}},
        {"RGB beyond 0..1",
         nullptr,
         "",
         "[/Separation /S /DeviceRGB << /C1 [1.5 -0.2 0.4] >>]",
         {0, 1, 0.4134f, 0}},
        {"ICC-based gray of gamma 2.2",
         nullptr,
         "",
         "[/Separation /S [/ICCBased @1] << /C1 [0.5] >>]",
         {0.5239f, 0.4501f, 0.4507f, 0.0939f}},
        {"gray stays on black",
         nullptr,
         "",
         "[/Separation /S /DeviceGray << /C1 [0.3] >>]",
         {0, 0, 0, 0.7f}},
        {"CMYK as it is",
         nullptr,
         "",
         "[/Separation /S /DeviceCMYK << /C1 [0.1 0.2 0.3 0.4] >>]",
         {0.1f, 0.2f, 0.3f, 0.4f}},
        {"Lab, the output intent's profile",
         nullptr,
         cmykIntent,
         "[/Separation /S " + d50 + " << /C1 [50 20 -30] >>]",
         {0.7830f, 0.8118f, 0.6060f, 0}},
        {"RGB, the output intent's profile",
         nullptr,
         cmykIntent,
         "[/Separation /S /DeviceRGB << /C1 [0.2 0.6 0.4] >>]",
         {0.8356f, 0.6814f, 0.8470f, 0}},
        {"the CMYK intent after an RGB one",
         nullptr,
         "[<< /S /GTS_PDFA1 /DestOutputProfile @3 >> << /S /GTS_PDFA1 /DestOutputProfile @2 >>]",
         "[/Separation /S /DeviceRGB << /C1 [0.2 0.6 0.4] >>]",
         {0.8356f, 0.6814f, 0.8470f, 0}},
        {"an intent without a CMYK profile: the default",
         nullptr,
         "[<< /S /GTS_PDFX /DestOutputProfile @3 >> << /S /GTS_PDFX >>]",
         "[/Separation /S /DeviceRGB << /C1 [0.2 0.6 0.4] >>]",
         {0.8262f, 0.1720f, 0.8173f, 0.0341f}},
        {"a damaged CMYK intent profile: the default",
         nullptr,
         "[<< /S /GTS_PDFX /DestOutputProfile @4 >>]",
         "[/Separation /S /DeviceRGB << /C1 [0.2 0.6 0.4] >>]",
         {0.8262f, 0.1720f, 0.8173f, 0.0341f}},
        {"an intent profile that is not one: the default",
         nullptr,
         "[<< /S /GTS_PDFX /DestOutputProfile @5 >>]",
         "[/Separation /S " + d50 + " << /C1 [50 20 -30] >>]",
         {0.5559f, 0.6811f, 0.0210f, 0}},
        {"the intent, no default profile",
         "",
         cmykIntent,
         "[/Separation /S /DeviceRGB << /C1 [0.2 0.6 0.4] >>]",
         {0.8356f, 0.6814f, 0.8470f, 0}},
        {"no profile file: the plain rule",
         "/no/such/profile.icc",
         "",
         "[/Separation /S /DeviceRGB << /C1 [0.2 0.6 0.4] >>]",
         {0.6667f, 0, 0.3333f, 0.4f}},
    };
    // The intents belong in the document's catalog, not in a page, so each case changes the root
    // dictionary.
    const ASAtom intentsKey = ASAtomFromString("OutputIntents");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for each case, also when null, since the value of the case before would otherwise
        // stay in force.
        alternateSetDefaultCmykProfile(c.defaultProfile);
        CosObj root = CosDocGetRoot(doc.cos());
        // All cases share one open document. Without the removal a case with no intents would
        // still see those of an earlier one.
        if (c.intents.empty())
            CosDictRemove(root, intentsKey);
        else
            CosDictPut(root, intentsKey, cos.make(c.intents, objs));
        // Made after the profile and the intents are in place, so that nothing about this case can
        // be read before both are set.
        PageInfo_t info(doc.pd(), 0);
        pageInfoClassify(&info, cos.make("/CS"), cos.make(c.space, objs));
        ASSERT_EQ(info.separations.size(), 1u);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(info.separations[0]->cmykEquiv[i], c.cmyk[i], 0.002) << i;
    }
}

// ---- Functions ---------------------------------------------------------------

// `bits`-bit samples packed without padding, most significant bit first.
std::string pack(int bits, const std::vector<uint64_t>& values) {
    // With 4 bits the values 1, 2 and 3 give the bytes 0x12 and 0x30: 0001 and 0010 fill the first
    // byte, and 0011 is moved to the upper half of the second. A value may run across bytes, as
    // each 12-bit one does in part.
    std::string out;
    uint64_t acc = 0;
    int held = 0;
    for (uint64_t v : values) {
        // From the highest of the `bits` bits down; bits of a value above that width are dropped.
        for (int b = bits - 1; b >= 0; --b) {
            acc = (acc << 1) | ((v >> b) & 1);
            // The byte is put out as soon as it is full, so `acc` never holds more than 8 bits and
            // the cast to char loses nothing.
            if (++held == 8) {
                out += static_cast<char>(acc);
                acc = 0;
                held = 0;
            }
        }
    }
    // Fills the last byte with zeros on its right. The test below packs eight values, which end on
    // a whole byte at every width, so there nothing is left over.
    if (held) out += static_cast<char>(acc << (8 - held));
    return out;
}

TEST_F(Analysis, SampledFunctionsOfEveryWidth) {
    OpenDoc doc(fixture("inventory.pdf"));
    CosText cos(doc.cos());
    // The eight sample widths a sampled function may have; 7 bits is among the failing cases of
    // the next test.
    for (int bits : {1, 2, 4, 8, 12, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        // Shifted in 64 bits because at the width of 32 a 32-bit 1 would be shifted out of its
        // type.
        const uint64_t max = (uint64_t{1} << bits) - 1;
        // Tint 0: nothing; tint 1: full, half, none, a quarter.
        std::vector<uint64_t> values = {0, 0, 0, 0, max, max / 2, 0, max / 4};
        std::vector<CosObj> objs = makeAll(cos, {samples(2, bits, pack(bits, values))});
        std::vector<double> out;
        ASSERT_TRUE(tintEvaluateAt(objs[0], 1.0, out));
        ASSERT_EQ(out.size(), 4u);
        EXPECT_DOUBLE_EQ(out[0], 1.0);
        // max / 2 is a whole-number division, so the expected value is seldom exactly a half:
        // 127/255 at 8 bits, 1/3 at 2 bits, and 0 at 1 bit. Dividing by max gives what the sample
        // stands for.
        EXPECT_DOUBLE_EQ(out[1], static_cast<double>(max / 2) / static_cast<double>(max));
        EXPECT_DOUBLE_EQ(out[2], 0.0);
        EXPECT_DOUBLE_EQ(out[3], static_cast<double>(max / 4) / static_cast<double>(max));
        // With two samples the tint 0.5 falls exactly between them, so this also checks that
        // values are interpolated and not taken from the nearest one.
        ASSERT_TRUE(tintEvaluateAt(objs[0], 0.5, out));
        EXPECT_DOUBLE_EQ(out[0], 0.5);  // halfway between the two samples
    }
}

// Functions at tints other than 1, and the malformed ones, each giving
// either its outputs or nothing.
TEST_F(Analysis, FunctionsEvaluate) {
    OpenDoc doc(fixture("inventory.pdf"));
    CosText cos(doc.cos());
    // The blanks alone fill the limit, and the two braces take the program past it.
    const std::string hugeProgram = "{" + std::string(calc::kMaxProgramBytes, ' ') + "}";
    // The first function runs from 0 to 1 over tints 0 to 0.5, the second from 2 to 3 over 0.5 to
    // 1. Tint 0.25 is encoded to 0.5 and gives 0.5; tint 0.5 belongs to the second, encoded to 0,
    // and gives 2, where the first would have ended at 1.
    const std::string stitch =
        "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [<< /C0 [0] "
        "/C1 [1] >> << /C0 [2] /C1 [3] >>] >>";
    // Among the rows that succeed: C1 [2 -1] is limited by its Range to 1 and 0, and without a
    // Range the calculator {dup 2 mul} gives all it leaves, 0.25 and 0.5. Among those that fail: a
    // stitching function that contains itself must end as a failure instead of running on, and 5
    // bytes of data are too few for the 8 that two samples of four values need.
    struct Case {
        const char* what;
        std::vector<Made> made;
        std::string function;
        double x;
        // The outputs as short numbers with single blanks between them.
        const char* outputs;  // null: fails
    } cases[] = {
        {"exponential, N 2", {}, "<< /C0 [0] /C1 [1] /N 2 >>", 0.5, "0.25"},
        {"exponential, tint clipped to Domain", {}, "<< /Domain [0 1] /C0 [0] /C1 [1] >>", 2, "1"},
        {"exponential, Range", {}, "<< /C1 [2 -1] /Range [0 1 0 1] >>", 1, "1 0"},
        {"exponential, C0 and C1 of different sizes", {}, "<< /C0 [0 0] /C1 [1] >>", 1, nullptr},
        {"exponential, no real root of a negative tint",
         {},
         "<< /Domain [-1 1] /C0 [0] /C1 [1] /N 0.5 >>",
         -0.5,
         nullptr},
        {"exponential, 0 to a negative power", {}, "<< /C0 [0] /C1 [1] /N -1 >>", 0, nullptr},
        {"exponential, Domain backwards", {}, "<< /Domain [1 0] /C1 [1] >>", 1, nullptr},
        {"exponential, Domain of two inputs", {}, "<< /Domain [0 1 0 1] /C1 [1] >>", 1, nullptr},
        {"stitching, first interval", {}, stitch, 0.25, "0.5"},
        {"stitching, at a bound the upper interval", {}, stitch, 0.5, "2"},
        {"stitching, last interval", {}, stitch, 1, "3"},
        {"stitching, bounds out of order",
         {},
         "<< /FunctionType 3 /Domain [0 1] /Bounds [0.6 0.4] /Encode [0 1 0 1 0 1] /Functions "
         "[<< /C1 [1] >> << /C1 [1] >> << /C1 [1] >>] >>",
         1,
         nullptr},
        {"stitching, Encode too short",
         {},
         "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0] /Functions [<< /C1 [1] >>] >>",
         1,
         nullptr},
        {"stitching, no functions",
         {},
         "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [] /Functions [] >>",
         1,
         nullptr},
        {"stitching, a function that is itself",
         {indirect("<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [@0] >>")},
         "@0",
         1,
         nullptr},
        {"sampled, Order 3 interpolated linearly",
         {samples(2, 8, bytes({0, 0, 0, 0, 255, 255, 255, 255}), "/Order 3")},
         "@0",
         0.25,
         "0.25 0.25 0.25 0.25"},
        {"sampled, Encode and Domain",
         {samples(3, 8, bytes({0, 0, 0, 0, 51, 51, 51, 51, 255, 255, 255, 255}),
                  "/Domain [0 2] /Encode [2 0]")},
         "@0",
         2,
         "0 0 0 0"},
        {"sampled, 7 bits", {samples(2, 7, std::string(7, '\0'))}, "@0", 1, nullptr},
        {"sampled, Size 0", {samples(0, 8, "")}, "@0", 1, nullptr},
        {"sampled, two inputs",
         {stream(
             "<< /FunctionType 0 /Domain [0 1 0 1] " + kRange4 + " /Size [2 2] /BitsPerSample 8 >>",
             std::string(16, '\0'))},
         "@0",
         1,
         nullptr},
        {"sampled, no Range",
         {stream("<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 >>", "ab")},
         "@0",
         1,
         nullptr},
        {"sampled, data short of the table",
         {samples(2, 8, bytes({0, 0, 0, 0, 255}))},
         "@0",
         1,
         nullptr},
        {"sampled, table over the limit", {samples(70000, 32, "")}, "@0", 1, nullptr},
        {"sampled, Decode of the wrong size",
         {samples(2, 8, std::string(8, '\0'), "/Decode [0 1]")},
         "@0",
         1,
         nullptr},
        {"calculator over the size limit", {calculator(hugeProgram)}, "@0", 1, nullptr},
        {"calculator that does not parse", {calculator("{pop 1 2 3 4")}, "@0", 1, nullptr},
        {"calculator short of Range's outputs", {calculator("{pop 1 2}")}, "@0", 1, nullptr},
        {"calculator without Range: the whole stack",
         {stream("<< /FunctionType 4 >>", "{dup 2 mul}")},
         "@0",
         0.25,
         "0.25 0.5"},
        {"an integer", {}, "4", 1, nullptr},
        {"an array of functions", {}, "[<< /C1 [1] >>]", 1, nullptr},
        {"type 1", {}, "<< /FunctionType 1 /C1 [1] >>", 1, nullptr},
        {"type as a real", {}, "<< /FunctionType 2.0 /C1 [1] >>", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CosObj> objs = makeAll(cos, c.made);
        std::vector<double> out;
        const bool ok = tintEvaluateAt(cos.make(c.function, objs), c.x, out);
        std::string got;
        for (double v : out) {
            if (!got.empty()) got += ' ';
            got += testing_support::shortNumber(v);
        }
        if (c.outputs) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(got, c.outputs);
        } else {
            // Prints the values that came back, should a function that must fail succeed.
            EXPECT_FALSE(ok) << got;
            // A failure must leave no outputs, not the few that were worked out before it, so that
            // nobody takes them for a colour.
            EXPECT_TRUE(out.empty());
        }
    }
}

TEST_F(Analysis, TintEvaluateTakesTheFirstFourAndLimitsThem) {
    OpenDoc doc(fixture("inventory.pdf"));
    CosText cos(doc.cos());
    // There is no Range, so all five values are outputs, and the first four from the bottom of the
    // stack count; the 7 is dropped. This differs from a calculator with a Range, where the values
    // on top are the ones taken.
    std::vector<CosObj> objs =
        makeAll(cos, {stream("<< /FunctionType 4 >>", "{pop 0.25 1e9 -1e9 0.5 7}")});
    // Filled with a value that is no expected result, so that an ink left unwritten would show.
    float cmyk[4] = {9, 9, 9, 9};
    ASSERT_EQ(tintEvaluate(objs[0], cmyk), kTintOk);
    EXPECT_FLOAT_EQ(cmyk[0], 0.25f);
    EXPECT_FLOAT_EQ(cmyk[1], static_cast<float>(kMaxInk));
    EXPECT_FLOAT_EQ(cmyk[2], static_cast<float>(-kMaxInk));
    EXPECT_FLOAT_EQ(cmyk[3], 0.5f);
    // Three outputs are one too few. The array still holds the colours of the call before, and the
    // failure must clear it to zeros and not leave them standing.
    EXPECT_EQ(tintEvaluate(cos.make("<< /C1 [1 1 1] >>"), cmyk), kTintFailed);
    for (float v : cmyk) EXPECT_EQ(v, 0.0f);
}

// ---- Pages -------------------------------------------------------------------

TEST_F(Analysis, PagesGiveTheirInventory) {
    OpenDoc doc(fixture("inventory.pdf"));
    // The key after @ shows which entry counted: of the three that name Gold on page 2 the first,
    // A, gives the record and the others add none. On page 1 the ink is found only by going into
    // the form's own resources.
    struct Case {
        int page;
        const char* what;
        const char* records;
    } cases[] = {
        {0, "device and other spaces, an indexed space over a Separation", "Inner=1,0,0,0@H"},
        {1, "a Separation only inside a form XObject", "Hidden=1,0,0,0@CS0"},
        {2, "three keys naming Gold: the first, of an RGB alternate", "Gold=0,0.2,1,0@A"},
        {3, "Black, black and a mix", "Black=0,0,0,1@K1 black=0,0,0,1@K2 Mix=0.2,0.4,0,0.1@K3"},
        {4, "functions read from the file; DeviceN colorants under their own keys",
         "Spot1=0.3,0,0,0@Spot1 Spot2=0,0.6,0,0@Spot2 Exponent=0.2,0.25,0,0.05@Exp "
         "HexSampled=1,0.4,0.5,1@Samp8 Stitched=0.2,0.4,0.6,0.8@Stitch"},
        {5, "no resources", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The constructor prints to standard output when the host raises an error, so on good
        // pages nothing at all may be printed.
        testing::internal::CaptureStdout();
        PageInfo_t info(doc.pd(), c.page);
        // Read before the collection: making a PageInfo_t lists no inks yet, pageInfoCollect does.
        const bool emptyAtFirst = info.separations.empty();
        // Kept as text, because the second collection further down fills the same list again.
        const std::string records = describe(pageInfoCollect(&info));
        // Also ends the capture, which must be done before the next round starts another.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(emptyAtFirst);
        EXPECT_EQ(records, c.records);
        // A second collection starts afresh.
        EXPECT_EQ(describe(pageInfoCollect(&info)), c.records);
    }
}

TEST_F(Analysis, OpacityOfBlackAndMix) {
    OpenDoc doc(fixture("inventory.pdf"));
    PageInfo_t info(doc.pd(), 3);
    // A reference to the list inside `info`, so it is good only while `info` lives and shows
    // whatever a later collection puts there.
    const auto& seps = pageInfoCollect(&info);
    ASSERT_EQ(seps.size(), 3u);
    // Compared exactly: the 0 comes from the name, not from a sum that might be rounded.
    EXPECT_EQ(seps[0]->opacity, 0.0f);  // "Black"
    EXPECT_EQ(seps[1]->opacity, 1.0f);  // "black"
    // 0.2 * 0.45 + 0.4 * 0.35 + 0.1, from the inks of Mix on this page.
    EXPECT_FLOAT_EQ(seps[2]->opacity, 0.33f);
    EXPECT_TRUE(pageInfoHasName(&info, "black"));
    EXPECT_FALSE(pageInfoHasName(&info, "BLACK"));
    // The start of a listed name is not a match; the whole name is compared, and with its case.
    EXPECT_FALSE(pageInfoHasName(&info, "Mi"));
}

// A cycle under "Colorants" ends at the repeat; the page's other entries
// are decoded as usual.
TEST_F(Analysis, ColorantsCycleLeavesTheRestOfThePage) {
    OpenDoc doc(fixture("inventory.pdf"));
    CosText cos(doc.cos());
    // The first space holds the second as Inner and the second holds the first as Outer, so a walk
    // that did not notice the repeat would never end.
    std::vector<CosObj> objs =
        makeAll(cos, {indirect(deviceN("/Gold", "/Gold " + sep("Gold") + " /Inner @1")),
                      indirect(deviceN("/Teal", "/Outer @0 /Teal " + sep("Teal")))});
    PDPage page = PDDocAcquirePage(doc.pd(), 5);
    CosObj pageDict = PDPageGetCosObj(page);
    PDPageRelease(page);
    // Entry A already gives Gold and, through Inner, Teal. Entry B then leads to the same two
    // names, which are refused as listed, and C must still be reached, so the order is Gold, Teal,
    // After.
    CosDictPut(pageDict, ASAtomFromString("Resources"),
               cos.make("<< /ColorSpace << /A @0 /B @1 /C " + sep("After") + " >> >>", objs));
    PageInfo_t info(doc.pd(), 5);
    EXPECT_EQ(describe(pageInfoCollect(&info)),
              "Gold=0,0.2,1,0@Gold Teal=0,0.2,1,0@Teal After=0,0.2,1,0@C");
}

TEST_F(Analysis, ConstructorReportsAHostError) {
    OpenDoc doc(fixture("inventory.pdf"));
    // The host's text is cut to the size of this buffer, so that the expected message has the same
    // length limit as the printed one.
    char message[kPageErrorTextSize] = {};
    std::snprintf(message, sizeof message, "%s", host::errorText(pdErrBadPageNumber).c_str());
    const int depth = host::exceptionFrameDepth();
    testing::internal::CaptureStdout();
    // The fixture has no such page, so the host raises its bad page number error while the object
    // is being built; the constructor catches and prints it, and the object still comes into
    // being.
    PageInfo_t info(doc.pd(), 99);
    const std::string printed = testing::internal::GetCapturedStdout();
    // Compared byte for byte, the line breaks and the blank at the end included.
    EXPECT_EQ(printed, "\ntheErr= " + std::to_string(pdErrBadPageNumber) +
                           "\nMessage = " + message + "\nerror in constructor of PageInfo_t\n ");
    EXPECT_EQ(host::exceptionFrameDepth(), depth);
    EXPECT_TRUE(info.separations.empty());
    // The number asked for is kept even though there is no such page, so a later collection asks
    // for it again and fails in turn.
    EXPECT_EQ(info.page, 99);
    // Collecting is not guarded: the error reaches the caller.
    EXPECT_EQ(raisedBy([&] { pageInfoCollect(&info); }), pdErrBadPageNumber);
}

// ---- Files Ghostscript wrote -------------------------------------------------

std::string byName(const std::string& records) {
    // Splits at white space, which suits the text of describe as long as no ink name holds a
    // blank; none in the table below does.
    std::vector<std::string> words;
    std::istringstream in(records);
    for (std::string w; in >> w;) words.push_back(w);
    // The name leads each word, so sorting whole words sorts by name: "Teal=... Gold=..." becomes
    // "Gold=... Teal=...".
    std::sort(words.begin(), words.end());
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

TEST_F(Analysis, ProducerFilesGiveTheirColours) {
    struct Case {
        const char* file;
        int page;
        const char* records;  // by name: the keys, and so the order, are Ghostscript's
    } cases[] = {
        {"spots.pdf", 0, "Gold=0,0.2,1,0"},
        {"spots.pdf", 1, "Gold=0,0.2,1,0 Teal=0.8,0,0.4,0.1"},
        {"spots.pdf", 2, "Spot1=0.3,0,0,0 Spot2=0,0.6,0,0"},
        {"tints.pdf", 0, "Cyan=1,0,0,0 Gold=0,0.2,1,0 Half=0.5,1,0,0 Sampled=0.3,0.6,0.1,0.05"},
        {"tints.pdf", 1, "Mint=0.5,0,0.4,0 Rose=0,0.7,0.1,0"},
    };
    const ASAtom colorSpace = ASAtomFromString("ColorSpace");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page + 1));
        OpenDoc doc(fixture(c.file));
        PageInfo_t info(doc.pd(), c.page);
        const auto& seps = pageInfoCollect(&info);
        // Without the keys, which Ghostscript chose and which may change with how it writes the
        // file; the loop below checks them against the page instead.
        EXPECT_EQ(byName(describe(seps, false)), c.records);
        // Each record's key names a space of the page with its colorant.
        PDPage page = PDDocAcquirePage(doc.pd(), c.page);
        CosObj spaces = CosDictGet(PDPageGetCosResources(page), colorSpace);
        PDPageRelease(page);
        for (const auto& s : seps) {
            // Looks the space up again by the record's key, straight from the page, so a key
            // stored with the wrong ink would be found out.
            CosObj space = CosDictGet(spaces, s->csName);
            // Fatal, because the next line reads an element of it as an array.
            ASSERT_EQ(CosObjGetType(space), CosArray) << s->name;
            // Element 1 of a Separation space is its colorant. A DeviceN space has an array of
            // names there, so this check fits only files whose inks are found as plain
            // Separations.
            EXPECT_STREQ(ASAtomGetString(CosNameValue(CosArrayGet(space, 1))), s->name);
        }
    }
}

// Ghostscript writes 16-bit samples: the colour is the last sample's.
TEST_F(Analysis, ProducerSampledFunctionIsRead) {
    OpenDoc doc(fixture("tints.pdf"));
    PageInfo_t info(doc.pd(), 0);
    const auto& seps = pageInfoCollect(&info);
    const SepInfo_t* sampled = nullptr;
    // Searched by name, because the order of the records follows keys that Ghostscript chose.
    for (const auto& s : seps)
        if (std::string(s->name) == "Sampled") sampled = s.get();
    ASSERT_NE(sampled, nullptr);
    PDPage page = PDDocAcquirePage(doc.pd(), 0);
    CosObj spaces = CosDictGet(PDPageGetCosResources(page), ASAtomFromString("ColorSpace"));
    PDPageRelease(page);
    // Element 3 of the space is the tint transform. It is a stream here, so its entries are read
    // from the stream's dictionary.
    CosObj fn = CosStreamDict(CosArrayGet(CosDictGet(spaces, sampled->csName), 3));
    // First makes sure that the file really holds a sampled function of 16 bits; a file written in
    // another way would pass the colour check below without testing that reader.
    EXPECT_EQ(CosIntegerValue(CosDictGet(fn, ASAtomFromString("FunctionType"))), 0);
    EXPECT_EQ(CosIntegerValue(CosDictGet(fn, ASAtomFromString("BitsPerSample"))), 16);
    const float expected[] = {0.3f, 0.6f, 0.1f, 0.05f};
    // One step of a 16-bit sample, about 0.000015: as near as the file itself can store these
    // inks.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(sampled->cmykEquiv[i], expected[i], 1.0 / 65535);
}

}  // namespace
