// A host error at every call the plug-in makes into the host's tables, one
// call at a time, during each job an operator runs: the palette's scan, a
// change of the front document with the palette open, a write of the
// stored definitions, a save (as a new file and over the file) and a print.
//
// The real host runs in this process with the plug-in's libraries linked
// in and connected through the load sequence; the host's fault setting
// hands the plug-in counting tables. Each job runs once without a fault to
// learn its result and how many calls it makes; then, for every call N,
// the state is set up afresh, the N-th call raises, and after the job:
//   - the job ended in success or in an error it reported, and a success
//     is exactly the fault-free result;
//   - the document on disk is the old file or the complete new one;
//   - the table's invariants hold;
//   - the marks tell the truth: a document reported saved holds what the
//     table says, and one that holds less is marked as changed;
//   - the host still answers: the job run again without a fault gives the
//     fault-free result.

#include <gtest/gtest.h>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QCoreApplication>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "defs/spot_defs.h"
#include "entry/handlers.h"
#include "entry/reset.h"
#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/gui/host_gui.h"
#include "host_services/host_services.h"
#include "palette/palette.h"
#include "table/spot_table.h"
#include "tests/plugin/in_process_host.h"
#include "tests/support/plugin_windows_env.h"
#include "tests/support/test_support.h"
#include "tests/table/spot_notation.h"

namespace {

namespace ts = testing_support;
using spot_notation::describeTable;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new ts::PluginWindowsEnv("fault_sweep_test", [] { PaletteDestroy(); }));

// ---- What a job left -----------------------------------------------------------

struct Outcome {
    std::string error;   // empty: the job reported success
    std::string alerts;  // the host's alerts meanwhile (standard error)
    bool ok() const { return error.empty(); }
};

// Runs `job` with the host's alerts captured; a host error it raises is its
// reported failure.
Outcome runJob(const std::function<std::string()>& job) {
    Outcome out;
    ::testing::internal::CaptureStderr();
    try {
        out.error = job();
    } catch (const HostError& e) {
        out.error = host::errorText(e.code);
    }
    out.alerts = ::testing::internal::GetCapturedStderr();
    return out;
}

// The alerts as one line, for messages.
std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = '|';
    return s;
}

// ---- The table's invariants ------------------------------------------------------

bool isParent(const SpotColor_t& r) { return spotIsCmykParent(&r); }

// What is wrong with the table, or "".
std::string tableProblems() {
    const std::string text = describeTable();
    if (text.find("broken") != std::string::npos) return text;
    std::set<std::string> names;
    for (const SpotList_t* list : {&sepList, &processList})
        for (const SpotNode_t* n = list->head; n; n = n->next)
            if (!names.insert(n->rec.name).second)
                return "listed twice: " + std::string(n->rec.name);

    // The parents head the list while shown, and only then.
    const bool shown = spotParentsShown();
    int index = 0;
    const char* parents[] = {"Cyan", "Magenta", "Yellow", "Black"};
    int lastPlate = 4, lastVarnish = 0;
    bool base = false, inVarnish = false;
    const SpotColor_t* above = nullptr;
    for (const SpotNode_t* n = sepList.head; n; n = n->next, ++index) {
        const SpotColor_t& r = n->rec;
        if (shown && index < 4) {
            if (!isParent(r) || std::string(r.name) != parents[index] || r.number != index + 1)
                return "parent " + std::to_string(index + 1) + " is " + r.name;
            above = &r;
            continue;
        }
        if (isParent(r)) return std::string("a parent out of place: ") + r.name;
        if (base) return std::string("below the base: ") + r.name;
        if (r.code == spotCodePlate) {
            if (inVarnish) return std::string("a plate among the varnishes: ") + r.name;
            if (r.merged) {
                if (!above || above->code != spotCodePlate || above->number != r.number)
                    return std::string("merged without its plate: ") + r.name;
                if (r.number <= 4 && !shown)
                    return std::string("merged into a hidden process plate: ") + r.name;
            } else {
                if (r.number != lastPlate + 1)
                    return std::string("numbering gap at ") + r.name + " " +
                           std::to_string(r.number);
                lastPlate = r.number;
            }
        } else if (r.code == spotCodeVarnish) {
            inVarnish = true;
            if (r.merged ? (!above || above->code != spotCodeVarnish || above->number != r.number)
                         : r.number != lastVarnish + 1)
                return std::string("varnish numbering at ") + r.name;
            lastVarnish = r.number;
        } else if (r.code == spotCodeBase) {
            base = true;
            if (r.number != 0) return std::string("base numbered: ") + r.name;
        } else {
            return std::string("code on the separation list: ") + r.name;
        }
        above = &r;
    }
    for (const SpotNode_t* n = processList.head; n; n = n->next)
        if (n->rec.code != spotCodeProcess || n->rec.number != 0 || n->rec.merged)
            return std::string("process record: ") + n->rec.name;
    if (plateCount != lastPlate || varnishCount != lastVarnish || hasBase != (base ? 1 : 0))
        return "counters " + text;
    return "";
}

// ---- Documents, read by QPDF alone ----------------------------------------------

class HashPipe : public Pipeline {
public:
    HashPipe() : Pipeline("hash", nullptr) {}
    void write(unsigned char const* data, size_t len) override {
        for (size_t i = 0; i < len; ++i) m_hash = (m_hash ^ data[i]) * 1099511628211ULL;
    }
    void finish() override {}
    std::uint64_t m_hash = 1469598103934665603ULL;
};

// The stored definitions of one page dictionary, as text.
std::string storedText(QPDFObjectHandle page) {
    QPDFObjectHandle d = page.getKey("/TLVA_SpotColor");
    if (!d.isDictionary()) return "none";
    std::string s;
    for (const std::string& key : d.getKeys()) {
        QPDFObjectHandle e = d.getKey(key);
        s += key + ":";
        for (const char* k : {"/Layer", "/Opacity", "/Overprint", "/Merged"})
            s += std::string(" ") + k + " " +
                 (e.isDictionary() ? e.getKey(k).unparse() : std::string("?"));
        s += ";";
    }
    return s;
}

// A file as its reader sees it: "qpdf --check" passes, each page's content
// and the stored definitions of each page.
std::string fileSummary(const std::string& path) {
    if (!std::filesystem::exists(path)) return "absent";
    const ts::CommandResult check = ts::run("qpdf --check " + ts::sh(path));
    if (check.status != 0) return "qpdf --check: " + check.out;
    std::ostringstream s;
    try {
        QPDF q;
        q.processFile(path.c_str());
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(q).getAllPages()) {
            HashPipe hash;
            page.pipeContents(&hash);
            s << "page " << hash.m_hash << " stored " << storedText(page.getObjectHandle()) << "\n";
        }
    } catch (const std::exception& e) {
        return std::string("unreadable: ") + e.what();
    }
    return s.str();
}

// The stored definitions of an open document's first page, read through
// the host (no fault armed).
std::string storedInMemory(AVDoc doc) {
    PDDoc pd = AVDocGetPDDoc(doc);
    PDPage page = PDDocAcquirePage(pd, 0);
    CosObj dict = PDPageGetCosObj(page);
    PDPageRelease(page);
    CosObj d = CosDictGet(dict, ASAtomFromString("TLVA_SpotColor"));
    if (CosObjGetType(d) != CosDict) return "none";
    std::string s;
    auto entry = [](CosObj key, CosObj e, void* data) -> ASBool {
        std::string& out = *static_cast<std::string*>(data);
        out += std::string(ASAtomGetString(CosNameValue(key))) + ":";
        CosObj layer = CosDictGet(e, ASAtomFromString("Layer"));
        out += CosObjGetType(layer) == CosInteger ? std::to_string(CosIntegerValue(layer))
               : CosObjGetType(layer) == CosName  ? ASAtomGetString(CosNameValue(layer))
                                                  : "?";
        out += ";";
        return true;
    };
    static ASCallback cb = ASCallbackCreateProto<CosObjEnumProc>(+entry);
    CosObjEnum(d, cb, &s);
    return s;
}

bool needsSave(AVDoc doc) { return host::av::needsSave(doc); }

// A print job's spot-colour comment block, or "none".
std::string spotComments(const std::string& job) {
    const size_t begin = job.find("%%****Begin SpotComments");
    const size_t end = job.find("%%****End SpotComments");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return "none";
    return oneLine(job.substr(begin, end - begin));
}

// The job is `expected` byte for byte; the comment blocks tell apart.
::testing::AssertionResult sameJob(const std::string& path, const std::string& expected) {
    const std::string job = ts::readFile(path);
    if (job == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "comments " << spotComments(job) << " instead of " << spotComments(expected);
}

// ---- The sweep -------------------------------------------------------------------

class FaultSweep : public ::testing::Test {
protected:
    void SetUp() override {
        host::faultsEnable();  // before the plug-in fetches its tables
        ASSERT_TRUE(ts::connectPluginInProcess());
        m_depth = host::exceptionFrameDepth();
        fresh();
    }
    void TearDown() override {
        host::faultsArm(0);
        fresh();
    }

    // Nothing open, the plug-in as loaded, fresh copies of the fixtures.
    void fresh() {
        PaletteDestroy();
        for (AVDoc doc : std::vector<AVDoc>(host::av::documents())) host::av::closeDocument(doc);
        PluginResetState();
        std::filesystem::remove_all(m_dir.file("work"));
        std::filesystem::create_directory(m_dir.file("work"));
        std::filesystem::copy_file(ts::fixture("faults_inks.pdf"), path("inks.pdf"));
        std::filesystem::copy_file(ts::fixture("spots.pdf"), path("spots.pdf"));
    }
    std::string path(const std::string& name) const { return m_dir.file("work/" + name); }

    AVDoc open(const std::string& name) { return host::av::openDocument(path(name)); }
    static std::string openPalette() {
        std::string why, failure;
        if (!host::av::runMenuItem("Extensions", "TLVA:SpotColor", &why, &failure))
            return "no palette item: " + why;
        return failure;
    }
    // A change an operator makes: Navy goes to process.
    static void changeTable() {
        spotMoveToProcess(spotIndexOfName("Navy", &sepList), kSpotIndexEnd);
    }

    // Runs the sweep: for N = 1, 2, ... until the job ends before its N-th
    // call, `setUp` prepares the state unfaulted, the job runs with call N
    // failing, and `check` judges what it left. Answers the number of
    // points swept.
    long sweep(const std::function<void()>& setUp, const std::function<std::string()>& job,
               const std::function<void(const Outcome&)>& check) {
        const auto failures = [] {
            return ::testing::UnitTest::GetInstance()
                ->current_test_info()
                ->result()
                ->total_part_count();
        };
        int failingPoints = 0;
        long n = 1;
        for (;; ++n) {
            SCOPED_TRACE("fault at call " + std::to_string(n));
            const int before = failures();
            fresh();
            setUp();
            host::faultsArm(n);
            const Outcome out = runJob(job);
            const bool struck = host::faultsStruck();
            host::faultsArm(0);
            QCoreApplication::processEvents();
            EXPECT_EQ(host::exceptionFrameDepth(), m_depth);
            EXPECT_EQ(tableProblems(), "");
            if (PaletteIsOpen()) {
                EXPECT_EQ(gFrontDoc, host::av::front()) << "the palette's document";
            }
            if (!struck) {
                EXPECT_TRUE(out.ok()) << out.error;
                break;
            }
            SCOPED_TRACE("job: " + (out.ok() ? std::string("succeeded") : out.error) +
                         "; alerts: " + oneLine(out.alerts));
            check(out);
            // A few failing points say enough.
            if (failures() > before && ++failingPoints >= 5) break;
        }
        return n - 1;
    }

    ts::TempDir m_dir;
    int m_depth = 0;
};

// The points swept, printed and written for the README's check as
// "fault_sweep.KEY POINTS" (tests/readme_figures.py).
void report(const char* job, const char* key, long points) {
    std::printf("fault sweep: %s: %ld calls\n", job, points);
    std::fflush(stdout);
    std::filesystem::create_directories(ts::figuresDir());
    std::ofstream(ts::figuresDir() + "/fault_sweep." + key + ".txt")
        << "fault_sweep." << key << " " << points << "\n";
}

// The table of faults_inks.pdf as its stored definitions arrange it, and
// after changeTable.
constexpr const char* kInksTable =
    "CMYK, Navy 5, Gold 6, Spot1 7, Orange V1o / Teal P | 7 1 0 cmyk";
constexpr const char* kInksChanged =
    "CMYK, Gold 5, Spot1 6, Orange V1o / Teal P, Navy P | 6 1 0 cmyk";
constexpr const char* kInksStored = "Gold:6;Navy:5;Orange:V1;Teal:Process;";
constexpr const char* kChangedStored = "Gold:5;Navy:Process;Orange:V1;Spot1:6;Teal:Process;";
// spots.pdf has none stored.
constexpr const char* kSpotsTable = "CMYK, Gold 5, Teal 6, Spot1 7, Spot2 8 | 8 0 0 cmyk";

TEST_F(FaultSweep, Scan) {
    AVDoc doc = open("inks.pdf");
    ASSERT_EQ(openPalette(), "");
    ASSERT_EQ(describeTable(), kInksTable);

    const auto check = [&](const Outcome& out) {
        // The palette shows the whole table or none, and an open one belongs
        // to the front document: the next change of front stores the table
        // there.
        if (PaletteIsOpen() || out.ok()) {
            EXPECT_TRUE(PaletteIsOpen());
            EXPECT_EQ(describeTable(), kInksTable);
            EXPECT_EQ(gFrontDoc, doc);
        }
        EXPECT_FALSE(needsSave(doc)) << "the scan changes nothing in the document";
        EXPECT_EQ(openPalette(), "");
        EXPECT_EQ(describeTable(), kInksTable);
    };
    const long points = sweep([&] { doc = open("inks.pdf"); }, openPalette, check);
    EXPECT_GT(points, 100);
    report("scan", "scan", points);
}

TEST_F(FaultSweep, FrontDocumentChangeWithThePaletteOpen) {
    AVDoc inks = nullptr, spots = nullptr;
    const auto setUp = [&] {
        inks = open("inks.pdf");
        spots = open("spots.pdf");
        host::av::setFront(inks);
        ASSERT_EQ(openPalette(), "");
        changeTable();
        ASSERT_EQ(describeTable(), kInksChanged);
    };
    setUp();
    host::av::setFront(spots);
    ASSERT_EQ(describeTable(), kSpotsTable);
    ASSERT_EQ(storedInMemory(inks), kChangedStored);
    const std::string job = path("job.ps");
    host::gui::printPostScript(spots, job);
    const std::string printed = ts::readFile(job);
    ASSERT_NE(printed.find("%TLVQuarkSpotColor: 8 (Spot2)"), std::string::npos);
    fresh();

    const long points = sweep(
        setUp,
        [&] {
            host::av::setFront(spots);
            return std::string();
        },
        [&](const Outcome& out) {
            // The table is the new front's, whole, or empty until the next scan.
            const std::string table = describeTable();
            if (out.alerts.empty()) {
                EXPECT_EQ(table, kSpotsTable);
            } else if (table != kSpotsTable) {
                EXPECT_EQ(sepList.scanned, 0) << table;
            }
            // The old front holds its old arrangement or the new one, whole.
            const std::string stored = storedInMemory(inks);
            if (stored != kInksStored) {
                EXPECT_EQ(stored, kChangedStored);
            }
            if (stored == kChangedStored) {
                EXPECT_TRUE(needsSave(inks));
            }
            if (out.alerts.empty()) {
                EXPECT_EQ(stored, kChangedStored);
            }
            // A print now carries the new front's inks, all of them.
            EXPECT_NO_THROW(host::gui::printPostScript(spots, job));
            EXPECT_TRUE(sameJob(job, printed));
            EXPECT_EQ(describeTable(), kSpotsTable);
            // Back and forth: each shows its own table.
            host::av::setFront(inks);
            EXPECT_EQ(describeTable(), stored == kChangedStored ? kInksChanged : kInksTable);
            host::av::setFront(spots);
            EXPECT_EQ(describeTable(), kSpotsTable);
        });
    EXPECT_GT(points, 100);
    report("front document change", "front_change", points);
}

TEST_F(FaultSweep, WriteOfTheStoredDefinitions) {
    AVDoc doc = nullptr;
    const auto setUp = [&] {
        doc = open("inks.pdf");
        ASSERT_EQ(openPalette(), "");
        changeTable();
    };
    const long points = sweep(
        setUp,
        [&] {
            spotDefsWrite(AVDocGetPDDoc(doc));
            return std::string();
        },
        [&](const Outcome&) {
            // The document holds the old arrangement or the new one, whole; the
            // mark stays until it holds the new one.
            const std::string stored = storedInMemory(doc);
            if (stored != kInksStored) {
                EXPECT_EQ(stored, kChangedStored);
            }
            EXPECT_EQ(spotIsModified(), stored != kChangedStored);
            EXPECT_EQ(describeTable(), kInksChanged);
            // A save then stores the table.
            EXPECT_NO_THROW(host::av::saveDocument(doc, path("after.pdf")));
            EXPECT_EQ(fileSummary(path("after.pdf")).find("stored none"), std::string::npos);
            EXPECT_EQ(storedInMemory(doc), kChangedStored);
        });
    EXPECT_GT(points, 50);
    report("write of the stored definitions", "defs_write", points);
}

// Saves as a new file or over the file itself.
TEST_F(FaultSweep, Save) {
    for (const bool over : {false, true}) {
        SCOPED_TRACE(over ? "save over the file" : "save as a new file");
        fresh();
        AVDoc doc = nullptr;
        const std::string target = over ? path("inks.pdf") : path("copy.pdf");
        std::string old;
        const auto setUp = [&] {
            doc = open("inks.pdf");
            old = ts::readFile(path("inks.pdf"));
            ASSERT_EQ(openPalette(), "");
            changeTable();
        };
        setUp();
        host::av::saveDocument(doc, target);
        const std::string saved = fileSummary(target);
        ASSERT_NE(saved.find("/Navy: /Layer /Process"), std::string::npos) << saved;

        const long points = sweep(
            setUp,
            [&] {
                host::av::saveDocument(doc, target);
                return std::string();
            },
            [&](const Outcome& out) {
                if (out.ok()) {
                    // Reported saved: the file is the whole new document and
                    // nothing is left unsaved.
                    EXPECT_EQ(fileSummary(target), saved);
                    EXPECT_FALSE(needsSave(doc));
                    EXPECT_FALSE(spotIsModified());
                } else {
                    // Not saved: the old file, or none, and the document still
                    // says it has changes.
                    if (over) {
                        EXPECT_EQ(ts::readFile(target), old);
                    } else {
                        EXPECT_FALSE(std::filesystem::exists(target));
                    }
                    EXPECT_TRUE(needsSave(doc));
                }
                EXPECT_EQ(describeTable(), kInksChanged);
                // Saved again without a fault: the whole new document.
                EXPECT_NO_THROW(host::av::saveDocument(doc, target));
                EXPECT_EQ(fileSummary(target), saved);
                EXPECT_FALSE(needsSave(doc));
            });
        EXPECT_GT(points, 50);
        report(over ? "save over the file" : "save as a new file", over ? "save_over" : "save_as",
               points);
    }
}

TEST_F(FaultSweep, Print) {
    AVDoc doc = nullptr;
    const std::string job = path("job.ps");
    const auto setUp = [&] {
        doc = open("inks.pdf");
        ASSERT_EQ(openPalette(), "");
    };
    setUp();
    host::gui::printPostScript(doc, job);
    const std::string printed = ts::readFile(job);
    ASSERT_NE(printed.find("%TLVQuarkSpotColor: 6 (Gold)"), std::string::npos);

    const long points = sweep(
        setUp,
        [&] {
            std::filesystem::remove(job);
            host::gui::printPostScript(doc, job);
            return std::string();
        },
        [&](const Outcome& out) {
            // A job printed is the whole job, comments and all; one that failed
            // left no file.
            if (out.ok()) {
                EXPECT_TRUE(sameJob(job, printed));
            } else {
                EXPECT_FALSE(std::filesystem::exists(job));
            }
            EXPECT_EQ(describeTable(), kInksTable);
            host::gui::printPostScript(doc, job);
            EXPECT_TRUE(sameJob(job, printed));
        });
    EXPECT_GT(points, 20);
    report("print", "print", points);
}

}  // namespace
