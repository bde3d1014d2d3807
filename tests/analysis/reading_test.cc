// Reading mode (host/cos/cos_doc.h): a document read through the file
// reader gives what QPDF alone gives, for every fixture and corpus file,
// object by object and scan by scan; a change ends the mode with every
// object handed out still naming its object; a damaged object met
// mid-scan is read by QPDF; a scan of a clean file makes QPDF read
// nothing, and QPDF opens the file only when something first needs it.
#include <gtest/gtest.h>

#include <qpdf/QPDFObjectHandle.hh>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/doc_scan.h"
#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/cos/cos_object.h"
#include "host/cos/host_cos.h"
#include "host/pd/pd_document.h"
#include "host/pde/host_pde.h"
#include "table/spot_table.h"
#include "tests/analysis/analysis_support.h"
#include "tests/support/raised.h"

namespace {

using testing_support::fixture;
using testing_support::OpenDoc;

class Reading : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::connectPluginInProcess());
        spotTableResetState();
        spotScanResetState();
        host::av::setConfirmAnswer(true);
    }
    void TearDown() override {
        host::pd::setFileReaderEnabled(true);
        spotScanResetState();
        spotTableResetState();
    }
};

host::pd::Document* pdOf(const OpenDoc& doc) { return host::pd::fromHandle(doc.pd()); }

ASAtom atom(const char* s) { return ASAtomFromString(s); }

// ---- Every object, as the "Cos" table gives it ------------------------------

// Writes what the table says of an object and of everything it reaches
// (indirect objects once, by number), error codes included.
class Dump {
public:
    std::string out;

    void value(CosObj obj, int depth) {
        const ASErrorCode error = raisedBy([&] { valueOrRaise(obj, depth); });
        if (error != -1) out += " !" + std::to_string(error);
    }

private:
    std::set<std::pair<ASUns32, ASUns32>> seen_;

    void valueOrRaise(CosObj obj, int depth) {
        const ASInt32 type = CosObjGetType(obj);
        out += " t" + std::to_string(type);
        if (CosObjIsIndirect(obj)) {
            out += " R";
            // The numbers themselves are the file's, the same both ways.
            if (!seen_.insert({obj.num, obj.gen}).second) return;
        }
        if (depth > 40) return;
        switch (type) {
            case CosInteger:
                out += " " + std::to_string(CosIntegerValue(obj));
                break;
            case CosFixed:
                out += " " + std::to_string(CosFixedValue(obj)) + "/" +
                       std::to_string(CosIntegerValue(obj));
                break;
            case CosBoolean:
                out += CosBooleanValue(obj) ? " true" : " false";
                break;
            case CosName: {
                const ASErrorCode e = raisedBy([&] { out += " /" + name(CosNameValue(obj)); });
                if (e != -1) out += " /!" + std::to_string(e);
                break;
            }
            case CosString: {
                size_t len = 0;
                const char* bytes = CosStringValue(obj, &len);
                out += " (" + std::string(bytes, len) + ")";
                break;
            }
            case CosArray: {
                const ASInt32 n = CosArrayLength(obj);
                out += " [" + std::to_string(n);
                for (ASInt32 i = 0; i < n; ++i) value(CosArrayGet(obj, i), depth + 1);
                out += " ]";
                break;
            }
            case CosDict:
                dict(obj, depth);
                break;
            case CosStream:
                stream(obj, depth);
                break;
            default:
                break;
        }
    }

    static std::string name(ASAtom a) { return host::atomString(a); }

    void dict(CosObj obj, int depth) {
        out += " <<";
        struct Entry {
            CosObj key, value;
        };
        std::vector<Entry> entries;
        const ASCallback collect = ASCallbackCreateProto<CosObjEnumProc>(
            [](CosObj key, CosObj value, void* data) -> ASBool {
                static_cast<std::vector<Entry>*>(data)->push_back({key, value});
                return true;
            });
        CosObjEnum(obj, collect, &entries);
        for (const Entry& e : entries) {
            const ASAtom k = CosNameValue(e.key);
            out += " /" + name(k) + (CosDictKnown(obj, k) ? "" : "?");
            // The value the enumeration gave is the one a look-up gives.
            if (!CosObjEqual(CosDictGet(obj, k), e.value)) out += " (unequal)";
            value(e.value, depth + 1);
        }
        out += " >>";
    }

    // Whether every filter of the stream is one the reader decodes (other
    // filters are decoded by QPDF both ways, and its image decoders leak
    // on damaged data).
    static bool readerDecodes(CosObj dict) {
        const CosObj filter = CosDictGet(dict, ASAtomFromString("Filter"));
        const auto flate = [](CosObj name) {
            return CosObjGetType(name) == CosName &&
                   CosNameValue(name) == ASAtomFromString("FlateDecode");
        };
        if (CosObjGetType(filter) == CosNull || flate(filter)) return true;
        if (CosObjGetType(filter) != CosArray) return false;
        for (ASInt32 i = 0; i < CosArrayLength(filter); ++i)
            if (!flate(CosArrayGet(filter, i))) return false;
        return true;
    }

    void stream(CosObj obj, int depth) {
        dict(CosStreamDict(obj), depth);
        out += " len " + std::to_string(CosStreamLength(obj));
        const bool decode = readerDecodes(CosStreamDict(obj));
        for (ASInt32 mode : {cosOpenRaw, cosOpenFiltered}) {
            if (mode == cosOpenFiltered && !decode) continue;
            std::string data;
            const ASErrorCode e = raisedBy([&] {
                ASStm stm = CosStreamOpenStm(obj, mode);
                char buf[4096];
                for (ASInt32 got; (got = ASStmRead(buf, 1, sizeof buf, stm)) > 0;)
                    data.append(buf, static_cast<size_t>(got));
                ASStmClose(stm);
            });
            out += " data" + std::to_string(mode) + " " + std::to_string(data.size()) + ":" +
                   std::to_string(std::hash<std::string>()(data)) +
                   (e != -1 ? " !" + std::to_string(e) : "");
        }
    }
};

// The whole document through the table: the root, then each page with its
// resources.
std::string dumpDocument(const std::string& path, bool reader, bool* reading = nullptr) {
    host::pd::setFileReaderEnabled(reader);
    std::string out;
    const ASErrorCode error = raisedBy([&] {
        OpenDoc doc(path);
        Dump dump;
        dump.value(CosDocGetRoot(doc.cos()), 0);
        const ASInt32 pages = PDDocGetNumPages(doc.pd());
        for (ASInt32 p = 0; p < pages && p < 50; ++p) {
            PDPage page = PDDocAcquirePage(doc.pd(), p);
            dump.out += "\npage " + std::to_string(p);
            dump.value(PDPageGetCosObj(page), 0);
            dump.value(PDPageGetCosResources(page), 0);
            PDPageRelease(page);
        }
        out = dump.out;
        if (reading) *reading = host::pd::inReadingMode(pdOf(doc));
    });
    if (error != -1) out += " open !" + std::to_string(error);
    return out;
}

// ---- The scan -----------------------------------------------------------------

std::string records(const SpotList_t& list) {
    std::string out;
    for (const SpotNode_t* n = list.head; n; n = n->next) {
        const SpotColor_t& r = n->rec;
        char line[512];
        std::snprintf(line, sizeof line, "%s %d %c p%d %s %d,%d,%d,%d op%d %g\n", r.name, r.number,
                      r.code ? r.code : '-', static_cast<int>(r.page),
                      r.csName ? host::atomString(r.csName) : "", r.cmykEquiv[0], r.cmykEquiv[1],
                      r.cmykEquiv[2], r.cmykEquiv[3], r.overprint, r.opacity);
        out += line;
    }
    return out;
}

// What a scan of the file gives: the records and what it said.
std::string scanned(const std::string& path, bool reader, bool* reading = nullptr,
                    std::uint64_t* qpdfReads = nullptr, bool* qpdfOpened = nullptr) {
    host::pd::setFileReaderEnabled(reader);
    spotTableClear();
    spotScanResetState();
    std::string out;
    const ASErrorCode error = raisedBy([&] {
        OpenDoc doc(path);
        const std::uint64_t before = host::pd::qpdfFileReads(pdOf(doc));
        testing::internal::CaptureStderr();
        spotScanDocument(doc.av());
        out = testing::internal::GetCapturedStderr();
        out += records(sepList) + "process\n" + records(processList);
        if (reading) *reading = host::pd::inReadingMode(pdOf(doc));
        if (qpdfReads) *qpdfReads = host::pd::qpdfFileReads(pdOf(doc)) - before;
        if (qpdfOpened) *qpdfOpened = host::pd::qpdfOpened(pdOf(doc));
    });
    if (error != -1) out += "open !" + std::to_string(error);
    spotTableClear();
    return out;
}

std::vector<std::string> everyFile() {
    std::vector<std::string> files;
    const std::filesystem::path dir = std::filesystem::path(fixture("plain.pdf")).parent_path();
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".pdf") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    for (const char* sub : {"verapdf", "public", "debian"})
        for (const std::string& f : testing_support::corpusFiles(sub)) files.push_back(f);
    return files;
}

// Every fixture and corpus file gives the same objects and the same scan
// with the reader and without; most of them are read in reading mode.
TEST_F(Reading, EveryFileReadsTheSameWithAndWithoutTheReader) {
    const std::vector<std::string> files = everyFile();
    int readThrough = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        bool reading = false;
        const std::string withReader = dumpDocument(file, true, &reading);
        EXPECT_EQ(withReader, dumpDocument(file, false));
        if (file.find("inherited.pdf") != std::string::npos) {
            // The dump reaches everything: names, reals, strings, streams.
            for (const char* part : {"/Copper", "/Gold Leaf", " 32768/0", "(abc)", " data1 "})
                EXPECT_NE(withReader.find(part), std::string::npos) << part;
        }
        EXPECT_EQ(scanned(file, true), scanned(file, false));
        readThrough += reading;
    }
    // Fixtures the reader refuses (repaired by QPDF at open) are read by
    // QPDF alone; the clean ones stay in reading mode.
    EXPECT_GE(readThrough, 20) << "of " << files.size();
}

// A scan of a clean file is done through the reader alone: reading mode
// holds after it, and QPDF has not even opened the file.
TEST_F(Reading, AScanOfACleanFileReadsNothingThroughQpdf) {
    for (const char* name : {"pages11.pdf", "inherited.pdf", "spots.pdf"}) {
        SCOPED_TRACE(name);
        bool reading = false, opened = true;
        std::uint64_t reads = 1;
        const std::string result = scanned(fixture(name), true, &reading, &reads, &opened);
        EXPECT_NE(result.find("process"), std::string::npos);
        EXPECT_TRUE(reading);
        EXPECT_EQ(reads, 0u);
        EXPECT_FALSE(opened);
    }
    // Switched off, the same scan reads through QPDF.
    bool reading = true, opened = false;
    std::uint64_t reads = 0;
    scanned(fixture("pages11.pdf"), false, &reading, &reads, &opened);
    EXPECT_FALSE(reading);
    EXPECT_GT(reads, 0u);
    EXPECT_TRUE(opened);
}

// What needs QPDF opens it, in reading mode, and then works as with QPDF
// alone: a change, a save, the content model of a page, host code reading
// a page's QPDF handle. The file saved after each is the same both ways.
TEST_F(Reading, QpdfOpensWhenFirstNeededAndWorksAsAlone) {
    testing_support::TempDir tmp;
    const std::string saved = tmp.path() + "/saved.pdf";
    struct Case {
        const char* what;
        bool opens;  // before the save
        std::function<std::string(const OpenDoc&)> act;
    } cases[] = {
        {"a change", true,
         [](const OpenDoc& doc) {
             CosDictPut(CosDocGetRoot(doc.cos()), atom("Added"),
                        CosNewInteger(doc.cos(), false, 7));
             return std::string();
         }},
        {"a save", false, [](const OpenDoc&) { return std::string(); }},
        {"the content model", true,
         [](const OpenDoc& doc) {
             std::ostringstream out;
             const std::string why = host::pde::dumpPage(pdOf(doc), 2, out);
             return out.str() + why;
         }},
        {"a page's QPDF handle", true,
         [](const OpenDoc& doc) { return pdOf(doc)->page(1).getKey("/Resources").unparse(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string result[2], savedDump[2];
        for (bool reader : {true, false}) {
            host::pd::setFileReaderEnabled(reader);
            {
                OpenDoc doc(fixture("inherited.pdf"));
                EXPECT_EQ(host::pd::qpdfOpened(pdOf(doc)), !reader);
                EXPECT_EQ(raisedBy([&] { result[reader] = c.act(doc); }), -1);
                EXPECT_EQ(host::pd::qpdfOpened(pdOf(doc)), c.opens || !reader);
                PDDocSave(doc.pd(), saved.c_str());
                EXPECT_TRUE(host::pd::qpdfOpened(pdOf(doc)));
            }
            savedDump[reader] = dumpDocument(saved, true);
        }
        EXPECT_EQ(result[true], result[false]);
        EXPECT_EQ(result[true].empty(), !c.opens || std::string(c.what) == "a change")
            << result[true];
        EXPECT_EQ(savedDump[true], savedDump[false]);
        EXPECT_EQ(savedDump[true].find(" open !"), std::string::npos);
    }
}

// A file changed under an open document (written over in place) that QPDF
// can no longer read when first asked for: the call that needed it raises
// the damaged-file error and changes nothing, the document stays in reading
// mode, and a save writes nothing.
TEST_F(Reading, AFileQpdfCannotOpenLaterRaisesDamagedAndLosesNothing) {
    testing_support::TempDir tmp;
    const std::string path = tmp.path() + "/changed.pdf";
    std::filesystem::copy_file(fixture("inherited.pdf"), path);
    host::pd::setFileReaderEnabled(true);
    OpenDoc doc(path);
    ASSERT_TRUE(host::pd::inReadingMode(pdOf(doc)));
    const CosObj root = CosDocGetRoot(doc.cos());
    {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string junk(static_cast<size_t>(std::filesystem::file_size(path)), ' ');
        ASSERT_EQ(::pwrite(fd, junk.data(), junk.size(), 0), static_cast<ssize_t>(junk.size()));
        ::close(fd);
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(
            raisedBy([&] { CosDictPut(root, atom("Added"), CosNewInteger(doc.cos(), false, 7)); }),
            pdErrDamaged);
        EXPECT_TRUE(host::pd::inReadingMode(pdOf(doc)));
        EXPECT_FALSE(host::pd::qpdfOpened(pdOf(doc)));
    }
    EXPECT_FALSE(CosDictKnown(root, atom("Added")));
    const std::string target = tmp.path() + "/saved.pdf";
    EXPECT_EQ(raisedBy([&] { PDDocSave(doc.pd(), target.c_str()); }), pdErrDamaged);
    EXPECT_FALSE(std::filesystem::exists(target));
}

// Direct values handed out in reading mode, then one of them changed: the
// change ends reading mode, each value handed out before still names its
// object (the same CosObj as a new look-up gives), and the save writes the
// change where it was made.
TEST_F(Reading, AChangeAfterReadingIsSavedWhereItWasMade) {
    testing_support::TempDir tmp;
    const std::string saved = tmp.path() + "/saved.pdf";
    {
        OpenDoc doc(fixture("inherited.pdf"));
        ASSERT_TRUE(host::pd::inReadingMode(pdOf(doc)));
        PDPage page = PDDocAcquirePage(doc.pd(), 2);
        const CosObj res = PDPageGetCosResources(page);
        const CosObj spaces = CosDictGet(res, atom("ColorSpace"));
        const CosObj copper = CosDictGet(spaces, atom("CSc"));
        const CosObj numbers = CosDictGet(CosDocGetRoot(doc.cos()), atom("TestNumbers"));
        const CosObj half = CosArrayGet(numbers, 7);
        const CosObj text =
            CosArrayGet(CosDictGet(CosDocGetRoot(doc.cos()), atom("TestStrings")), 0);
        for (CosObj o : {res, spaces, copper, numbers, half, text}) {
            EXPECT_EQ(o.kind, host::cos::kRead);
            EXPECT_FALSE(CosObjIsIndirect(o));
        }
        // Host code reads QPDF's handle of a read value without ending the mode.
        EXPECT_TRUE(host::cos::qpdfHandle(spaces).getKey("/CSc").isArray());
        EXPECT_EQ(host::cos::qpdfHandle(half).getRealValue(), "0.5");
        EXPECT_TRUE(host::pd::inReadingMode(pdOf(doc)));

        CosDictPut(spaces, atom("Added"), CosNewInteger(doc.cos(), false, 7));
        EXPECT_FALSE(host::pd::inReadingMode(pdOf(doc)));
        const auto same = [](CosObj a, CosObj b) {
            return a.doc == b.doc && a.num == b.num && a.gen == b.gen && a.kind == b.kind;
        };
        EXPECT_TRUE(same(PDPageGetCosResources(page), res));
        EXPECT_TRUE(same(CosDictGet(res, atom("ColorSpace")), spaces));
        EXPECT_TRUE(same(CosDictGet(spaces, atom("CSc")), copper));
        EXPECT_TRUE(same(CosArrayGet(numbers, 7), half));
        EXPECT_EQ(CosIntegerValue(CosDictGet(spaces, atom("Added"))), 7);
        EXPECT_EQ(CosFixedValue(half), fixedOne / 2);
        size_t len = 0;
        EXPECT_EQ(std::string(CosStringValue(text, &len)), "abc");
        EXPECT_EQ(host::atomString(CosNameValue(CosArrayGet(copper, 1))), std::string("Copper"));
        // The old values change with the document now.
        CosArrayPut(numbers, 0, CosNewInteger(doc.cos(), false, 41));
        PDPageRelease(page);
        PDDocSave(doc.pd(), saved.c_str());
    }
    OpenDoc again(saved);
    EXPECT_TRUE(host::pd::inReadingMode(pdOf(again)));
    for (ASInt32 p = 0; p < 3; ++p) {
        PDPage page = PDDocAcquirePage(again.pd(), p);
        const CosObj spaces = CosDictGet(PDPageGetCosResources(page), atom("ColorSpace"));
        EXPECT_EQ(CosObjGetType(CosDictGet(spaces, atom("Added"))), p == 2 ? CosInteger : CosNull);
        if (p == 2) {
            EXPECT_EQ(CosIntegerValue(CosDictGet(spaces, atom("Added"))), 7);
        }
        PDPageRelease(page);
    }
    const CosObj numbers = CosDictGet(CosDocGetRoot(again.cos()), atom("TestNumbers"));
    EXPECT_EQ(CosIntegerValue(CosArrayGet(numbers, 0)), 41);
    EXPECT_EQ(CosFixedValue(CosArrayGet(numbers, 7)), fixedOne / 2);
}

// ---- A damaged object met mid-scan ------------------------------------------

// A PDF of the given objects (1, 2, ...) with a cross-reference table that
// gives each one's offset exactly.
std::string pdfOf(const std::vector<std::string>& objects) {
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string streamObject(const std::string& dict, const std::string& data, size_t length) {
    return "<< " + dict + " /Length " + std::to_string(length) + " >>\nstream\n" + data +
           "\nendstream";
}

// Page 1 is sound; page 2's space (object 6) or its tint transform
// (object 7) is damaged. The scan goes through QPDF from there on and gives
// what QPDF alone gives.
TEST_F(Reading, ADamagedObjectMidScanIsReadThroughQpdf) {
    const std::string program = "{ 1 copy 0.1 mul exch 0 exch 0 exch 0.5 mul }";
    const std::string content = "/CS0 cs 1 scn 0 0 10 10 re f";
    const std::string goodSpace = "[/Separation /Bad /DeviceCMYK 7 0 R]";
    const std::string goodFunction = streamObject(
        "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]", program, program.size());
    struct Case {
        const char* what;
        std::string space, function;
    } cases[] = {
        {"a tint transform whose /Length is short", goodSpace,
         streamObject("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]", program, 5)},
        {"a tint transform whose /Length runs past endstream", goodSpace,
         streamObject("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]", program,
                      program.size() + 40)},
        {"a space array that is not closed", "[/Separation /Broken /DeviceCMYK 7 0 R",
         goodFunction},
        {"a space with a broken token", "[/Separation /Broken /DeviceCMYK 7 0 R <zz>]",
         goodFunction},
    };
    testing_support::TempDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = tmp.path() + "/damaged.pdf";
        const std::string bytes = pdfOf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 100 100] >>",
            "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /ColorSpace << /CS0 "
            "[/Separation /Good /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 "
            "[0 0.5 1 0] /N 1 >>] >> >> >>",
            "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /ColorSpace << /CS0 6 0 "
            "R >> >> >>",
            streamObject("", content, content.size()),
            c.space,
            c.function,
        });
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);

        bool reading = true;
        const std::string withReader = scanned(path, true, &reading);
        EXPECT_EQ(withReader, scanned(path, false));
        EXPECT_NE(withReader.find("Good"), std::string::npos);
        EXPECT_FALSE(reading);
        EXPECT_EQ(dumpDocument(path, true), dumpDocument(path, false));
    }
}

// A page tree whose middle page is a direct dictionary in /Kids: reading
// mode holds at the open (the first and the last page are as usual), ends
// when the scan looks that page up, and QPDF gives what it alone gives.
TEST_F(Reading, AnUnusualPageTreeIsLeftToQpdf) {
    const std::string content = "/CS0 cs 1 scn 0 0 10 10 re f";
    const auto page = [](const std::string& ink) {
        return "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /ColorSpace << /CS0 "
               "[/Separation /" +
               ink +
               " /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C1 [0 0.5 1 0] /N 1 >>] >> "
               ">> >>";
    };
    const std::string bytes = pdfOf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R " + page("Direct") +
            " 4 0 R] /Count 3 /MediaBox [0 0 100 "
            "100] >>",
        page("First"),
        page("Last"),
        streamObject("", content, content.size()),
    });
    testing_support::TempDir tmp;
    const std::string path = tmp.path() + "/direct_page.pdf";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    {
        host::pd::setFileReaderEnabled(true);
        OpenDoc doc(path);
        EXPECT_TRUE(host::pd::inReadingMode(pdOf(doc)));
    }
    bool reading = true;
    const std::string withReader = scanned(path, true, &reading);
    EXPECT_EQ(withReader, scanned(path, false));
    EXPECT_NE(withReader.find("Direct"), std::string::npos);
    EXPECT_FALSE(reading);
    EXPECT_EQ(dumpDocument(path, true), dumpDocument(path, false));
}

}  // namespace
