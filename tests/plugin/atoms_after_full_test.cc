// A document whose names fill the host's atom table, with the palette open:
// a scan that needs a new name meanwhile fails with one clear error, and once
// that document is closed the document that comes to the front is scanned
// whole. A program of its own, since the atom table belongs to the whole
// process.
#include <gtest/gtest.h>

#include <string>

#include "host/av/host_av.h"
#include "host_services/host_services.h"
#include "palette/palette.h"
#include "table/spot_table.h"
#include "tests/plugin/in_process_host.h"
#include "tests/support/plugin_windows_env.h"
#include "tests/support/test_support.h"
#include "tests/table/spot_notation.h"

namespace {

namespace ts = testing_support;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new ts::PluginWindowsEnv("atoms_after_full_test", [] { PaletteDestroy(); }));

// One page naming `count` Separation spaces, each under a key of its own:
// two names per colour. Offsets are left for the host to repair.
std::string pdfOfColours(const ts::TempDir& dir, const std::string& stem, int count) {
    std::string spaces;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        spaces += "/K" + stem + n + " [/Separation /" + stem + n + " /DeviceCMYK 4 0 R]\n";
    }
    const std::string path = dir.file(stem + ".pdf");
    ts::writeFile(path,
                  "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                  "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                  "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]\n"
                  "  /Resources << /ColorSpace <<\n" +
                      spaces +
                      ">> >> >> endobj\n"
                      "4 0 obj << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 1 0] "
                      "/N 1 >> endobj\n"
                      "trailer << /Root 1 0 R /Size 5 >>\n%%EOF\n");
    return path;
}

// Every name of the document's first page's colour spaces read as an atom,
// as anything that reads the page's names does (the scan itself stops at
// the spot table's size): each is lent to the document. Raises the host's
// error when the atom table is full.
void readEveryName(AVDoc doc) {
    PDPage page = PDDocAcquirePage(AVDocGetPDDoc(doc), 0);
    const CosObj spaces = CosDictGet(PDPageGetCosResources(page), ASAtomFromString("ColorSpace"));
    PDPageRelease(page);
    struct Read {
        static ASBool entry(CosObj key, CosObj value, void*) {
            CosNameValue(key);
            CosNameValue(CosArrayGet(value, 1));
            return true;
        }
    };
    ASCallback proc = ASCallbackCreateProto<CosObjEnumProc>(&Read::entry);
    try {
        CosObjEnum(spaces, proc, nullptr);
    } catch (...) {
        ASCallbackDestroy(proc);
        throw;
    }
    ASCallbackDestroy(proc);
}

// Runs `step` with the host's alerts captured; answers them.
template <class Step>
std::string alertsOf(Step step) {
    ::testing::internal::CaptureStderr();
    step();
    return ::testing::internal::GetCapturedStderr();
}

std::string openPalette() {
    std::string why, failure;
    if (!host::av::runMenuItem("Extensions", "TLVA:SpotColor", &why, &failure)) return why;
    return failure;
}

// With the palette open: the big document's names fill the atom table, and
// the scan of the ten colours opened behind it while it holds the table
// fails with its one error. Closing the big one brings the ten to the
// front: it is scanned whole, although the host tells of the new front
// before the big one is gone.
TEST(AtomsAfterAFullTable, TheNextFrontIsScannedWhenTheDocumentThatFilledThemCloses) {
    ASSERT_TRUE(ts::connectPluginInProcess());
    ts::TempDir dir;
    AVDoc two = host::av::openDocument(pdfOfColours(dir, "Two", 2));
    ASSERT_EQ(openPalette(), "");
    ASSERT_EQ(spot_notation::describeTable(), "CMYK, Two0 5, Two1 6 | 6 0 0 cmyk");

    // 34,000 colours, 68,000 names: more than the atom table holds. The
    // scan keeps what the spot table can take.
    AVDoc big = nullptr;
    EXPECT_NE(alertsOf([&] { big = host::av::openDocument(pdfOfColours(dir, "Big", 34000)); })
                  .find("more spot colors than the table can hold"),
              std::string::npos);
    EXPECT_THROW(readEveryName(big), HostError);
    const std::string full = "pdfhost: error: notification 2 handler: Atom table full\n";
    AVDoc ten = nullptr;
    EXPECT_EQ(alertsOf([&] { ten = host::av::openDocument(pdfOfColours(dir, "Ten", 10)); }), full);
    // Its names are atoms already: the big one scans as before.
    EXPECT_NE(alertsOf([&] { host::av::setFront(big); })
                  .find("more spot colors than the table can hold"),
              std::string::npos);

    EXPECT_EQ(alertsOf([&] { host::av::closeDocument(big); }), "");
    EXPECT_EQ(host::av::front(), ten);
    EXPECT_EQ(spot_notation::describeTable(),
              "CMYK, Ten0 5, Ten1 6, Ten2 7, Ten3 8, Ten4 9, Ten5 10, Ten6 11, Ten7 12, Ten8 13, "
              "Ten9 14 | 14 0 0 cmyk");
    EXPECT_EQ(sepList.scanned, 1);
    host::av::closeDocument(ten);
    host::av::closeDocument(two);
}

}  // namespace
