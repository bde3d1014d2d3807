// What the page view and the print job read: the document as host::pd
// holds it (unsaved changes too), the file only while that is the same
// thing, and nothing at all for a view nobody looks at. Real documents,
// real Poppler, real widgets on the offscreen platform.

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "api/av_hft.h"
#include "api/cos_hft.h"
#include "api/pd_model_hft.h"
#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/gui/host_gui.h"
#include "host/gui/main_window.h"
#include "host/gui/page_view.h"
#include "host/gui/qt_desktop.h"
#include "host/pd/host_pd.h"
#include "tests/support/offscreen_app.h"
#include "tests/support/page_view_wait.h"
#include "tests/support/test_support.h"

namespace {

namespace ts = testing_support;
namespace fs = std::filesystem;
using host::gui::PageView;

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        app = std::make_unique<ts::OffscreenApp>("document_source_test");
        host::av::installTables();
    }
    void TearDown() override { app.reset(); }

private:
    std::unique_ptr<ts::OffscreenApp> app;
};
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

const AppViewHFT& av() { return *host::av::appViewTable(); }
const CosHFT& cos() { return *host::pd::cosTable(); }
const PDModelHFT& pdm() { return *host::pd::pdModelTable(); }
ASAtom atom(const char* s) { return host::atomFromString(s); }

// A page's Cos object and its colour space dictionary, as a plug-in gets them.
CosObj pageObject(AVDoc doc, int n, bool resources = false) {
    PDPage page = pdm().PDDocAcquirePage(av().AVDocGetPDDoc(doc), n);
    CosObj o = resources ? pdm().PDPageGetCosResources(page) : pdm().PDPageGetCosObj(page);
    pdm().PDPageRelease(page);
    return o;
}

// Renames the colorant of the page's Separation space /Key, unsaved.
void renameColorant(AVDoc doc, int page, const char* key, const char* name) {
    CosObj spaces = cos().CosDictGet(pageObject(doc, page, true), atom("ColorSpace"));
    CosObj space = cos().CosDictGet(spaces, atom(key));
    ASSERT_EQ(cos().CosObjGetType(space), CosArray);
    cos().CosArrayPut(space, 1, cos().CosNewName(cos().CosObjGetDoc(space), false, atom(name)));
}

// The first Separation key of the page's colour spaces.
std::string separationKey(AVDoc doc, int page) {
    CosObj spaces = cos().CosDictGet(pageObject(doc, page, true), atom("ColorSpace"));
    std::string found;
    auto proc = [](CosObj key, CosObj value, void* data) -> ASBool {
        if (cos().CosObjGetType(value) != CosArray) return true;
        CosObj family = cos().CosArrayGet(value, 0);
        if (cos().CosObjGetType(family) != CosName ||
            cos().CosNameValue(family) != atom("Separation"))
            return true;
        *static_cast<std::string*>(data) = host::atomString(cos().CosNameValue(key));
        return false;
    };
    ASCallback cb = host::callbackCreate(nullptr, reinterpret_cast<void*>(+proc));
    cos().CosObjEnum(spaces, cb, &found);
    host::callbackDestroy(cb);
    return found;
}

class DocumentSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::av::resetForTests();
        desktop = std::make_unique<host::gui::QtDesktop>(true);
    }
    void TearDown() override {
        host::av::resetForTests();
        desktop.reset();
    }
    void showWindow() {
        desktop->mainWindow()->resize(900, 700);
        desktop->mainWindow()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(desktop->mainWindow()));
    }
    PageView* view(AVDoc doc) { return desktop->mainWindow()->pageView(doc); }
    std::string print(AVDoc doc, const std::string& name) {
        const std::string out = dir.file(name);
        host::gui::printPostScript(doc, out);
        return ts::readFile(out);
    }
    std::string copyOf(const std::string& fixture, const std::string& name) {
        const std::string path = dir.file(name);
        fs::copy_file(ts::fixture(fixture), path);
        return path;
    }

    std::unique_ptr<host::gui::QtDesktop> desktop;
    ts::TempDir dir;
};

bool holds(const std::string& job, const std::string& text) {
    return job.find(text) != std::string::npos;
}

TEST_F(DocumentSourceTest, ThePrintJobShowsUnsavedChangesAndNeverAReplacedFile) {
    // The file as it is, then an unsaved change, then the change saved.
    AVDoc doc = host::av::openDocument(copyOf("spots.pdf", "spots.pdf"));
    const std::string key = separationKey(doc, 0);
    ASSERT_FALSE(key.empty());
    std::string job = print(doc, "as-opened.ps");
    EXPECT_TRUE(holds(job, "%%Pages: 3"));
    EXPECT_TRUE(holds(job, "(Gold)"));
    renameColorant(doc, 0, key.c_str(), "Unsaved Ink");  // shared with page 2
    job = print(doc, "unsaved.ps");
    EXPECT_TRUE(holds(job, "(Unsaved Ink)"));
    EXPECT_FALSE(holds(job, "(Gold)"));
    host::av::saveDocument(doc, dir.file("saved.pdf"));
    job = print(doc, "saved.ps");
    EXPECT_TRUE(holds(job, "(Unsaved Ink)"));
    EXPECT_FALSE(holds(job, "(Gold)"));
    host::av::closeDocument(doc);

    // Another file renamed over the one the document was read from.
    doc = host::av::openDocument(copyOf("spots.pdf", "replaced.pdf"));
    fs::copy_file(ts::fixture("pages11.pdf"), dir.file("other.pdf"));
    fs::rename(dir.file("other.pdf"), dir.file("replaced.pdf"));
    job = print(doc, "replaced.ps");
    EXPECT_TRUE(holds(job, "%%Pages: 3"));
    EXPECT_TRUE(holds(job, "(Gold)"));
    host::av::closeDocument(doc);

    // Objects in object streams, unchanged and changed.
    const std::string packed = dir.file("packed.pdf");
    ASSERT_EQ(ts::run("qpdf --object-streams=generate " + ts::sh(ts::fixture("spots.pdf")) + " " +
                      ts::sh(packed))
                  .status,
              0);
    doc = host::av::openDocument(packed);
    job = print(doc, "packed.ps");
    EXPECT_TRUE(holds(job, "%%Pages: 3"));
    EXPECT_TRUE(holds(job, "(Gold)"));
    renameColorant(doc, 0, key.c_str(), "Packed Ink");
    job = print(doc, "packed-unsaved.ps");
    EXPECT_TRUE(holds(job, "(Packed Ink)"));
    EXPECT_EQ(ts::run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " +
                      ts::sh(dir.file("packed-unsaved.ps")))
                  .status,
              0);
}

// The colour of the first page near its top, as the view shows it.
QRgb middleOfFirstPage(PageView* view, AVDoc doc) {
    AVPageView pv = av().AVDocGetPageView(doc);
    av().AVPageViewGoTo(pv, 0);
    ASFixedPoint middle{400 * fixedOne, 700 * fixedOne};  // nothing drawn there
    ASInt16 x = 0, y = 0;
    av().AVPageViewPointToDevice(pv, &middle, &x, &y);
    EXPECT_TRUE(testing_support::waitForPages(view));
    return view->viewport()->grab().toImage().pixel(x, y);
}

TEST_F(DocumentSourceTest, TheViewShowsUnsavedChanges) {
    showWindow();
    AVDoc doc = host::av::openDocument(copyOf("spots.pdf", "spots.pdf"));
    PageView* v = view(doc);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(qRed(middleOfFirstPage(v, doc)), 255);
    EXPECT_EQ(qGreen(middleOfFirstPage(v, doc)), 255);  // white: the page as it is

    // The whole first page painted red, not saved.
    CosDoc cd = pdm().PDDocGetCosDoc(av().AVDocGetPDDoc(doc));
    const char red[] = "1 0 0 rg 0 0 612 792 re f\n";
    CosObj content = cos().CosNewStream(cd, true, red, sizeof red - 1, cos().CosNewNull());
    cos().CosDictPut(pageObject(doc, 0), atom("Contents"), content);
    v->refresh();
    const QRgb shown = middleOfFirstPage(v, doc);
    EXPECT_EQ(qRed(shown), 255);
    EXPECT_EQ(qGreen(shown), 0);
    EXPECT_EQ(qBlue(shown), 0);
}

TEST_F(DocumentSourceTest, AViewNobodyLooksAtReadsNothingUntilAskedForPages) {
    AVDoc doc = host::av::openDocument(ts::fixture("pages11.pdf"));
    PageView* v = view(doc);
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->isVisible());
    EXPECT_EQ(v->pageCount(), 0);  // no Poppler document behind it yet
    // Printing needs no view.
    EXPECT_TRUE(holds(print(doc, "hidden.ps"), "%%Pages: 11"));
    EXPECT_EQ(v->pageCount(), 0);

    // Going to a page needs the pages laid out.
    AVPageView pv = av().AVDocGetPageView(doc);
    av().AVPageViewGoTo(pv, 5);
    EXPECT_EQ(v->pageCount(), 11);
    EXPECT_EQ(v->currentPage(), 5);
    EXPECT_EQ(av().AVPageViewGetPageNum(pv), 5);
}

}  // namespace
