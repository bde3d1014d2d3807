// The read-only object reader against QPDF: every fixture and every file of
// the corpus compared object by object, and a table of damaged files, each
// refused or read as QPDF reads it.
#include <gtest/gtest.h>
#include <zlib.h>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <vector>

#include "tests/cos/reader_compare.h"
#include "tests/support/test_support.h"

namespace {

using host::cos::FileReader;
using reader_test::compareFile;
using reader_test::Tally;

// Sums up a finished run twice: as a line on standard output, and as properties in gtest's result
// file, where the refusals are narrowed to int.
void report(const char* what, const Tally& t) {
    std::cout << what << ": the reader opened " << t.opened << " of " << t.files
              << " files; of their " << t.objects << " objects it refused " << t.refused
              << "; stream data compared " << t.streams << " times, decoding refused "
              << t.decodeRefused << " times\n";
    ::testing::Test::RecordProperty("opened", t.opened);
    ::testing::Test::RecordProperty("refused", static_cast<int>(t.refused));
}

// Passing an error_code makes a missing directory yield an empty list instead of an exception, so
// the caller has to check for emptiness itself.
std::vector<std::string> pdfsIn(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().extension() == ".pdf") files.push_back(e.path().string());
    // Directory iteration has no fixed order. Sorting keeps the order of the comparisons, and with
    // it the numbered names of the rewritten files, the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// The fixtures as the build made them, and each written again by QPDF with
// object streams (cross-reference streams, objects in object streams) and
// linearized (two sections, a /Prev chain, hint streams).
TEST(FileReaderExactness, Fixtures) {
    const std::vector<std::string> files =
        pdfsIn(testing_support::env("PDFHOST_FIXTURES", PDFHOST_DEFAULT_FIXTURES));
    ASSERT_FALSE(files.empty());
    testing_support::TempDir tmp;
    Tally tally;
    // Counts across fixtures and modes, so names in the one temporary directory never clash: the
    // first fixture gives 0_objstm.pdf and 1_lin.pdf, the second 2_objstm.pdf and 3_lin.pdf.
    int written = 0;
    for (const auto& f : files) {
        const bool original = compareFile(f, tally);
        for (int mode = 0; mode < 2; ++mode) {
            const std::string out =
                tmp.file(std::to_string(written++) + (mode ? "_lin.pdf" : "_objstm.pdf"));
            try {
                QPDF q;
                q.setSuppressWarnings(true);
                q.processFile(f.c_str());
                QPDFWriter w(q, out.c_str());
                if (mode == 0) {
                    w.setObjectStreamMode(qpdf_o_generate);
                } else {
                    w.setLinearization(true);
                }
                w.write();
            } catch (const std::exception&) {
                // QPDF may throw on a fixture that is damaged on purpose. There is then no rewrite
                // to compare, and the original has already been compared above.
                continue;
            }
            // QPDF writes again what it read of a damaged file (a trailer
            // without /Size stays without): only the rewrites of files the
            // reader opens must open.
            const bool rewritten = compareFile(out, tally);
            EXPECT_TRUE(rewritten || !original) << out << " (from " << f << ")";
        }
    }
    report("fixtures", tally);
    // The files QPDF writes itself are all read.
    EXPECT_GT(tally.opened, static_cast<int>(files.size()));
}

// Gathers the PDF files of the corpus directory's subdirectories, in sorted order of the
// subdirectories. Without files the test is skipped, or fails where the corpus is required; both
// macros return from the test at once.
TEST(FileReaderExactness, Corpus) {
    std::vector<std::string> files;
    const std::string dir = testing_support::corpusDir();
    if (!dir.empty()) {
        std::vector<std::string> subs;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.is_directory()) subs.push_back(e.path().filename().string());
        std::sort(subs.begin(), subs.end());
        for (const auto& s : subs)
            for (const auto& f : testing_support::corpusFiles(s)) files.push_back(f);
    }
    if (files.empty()) {
        if (testing_support::corpusRequired())
            FAIL() << "no PDF file in ../shared/corpus, and PDFHOST_REQUIRE_CORPUS is on";
        GTEST_SKIP() << "no third-party corpus (../shared/corpus) in this checkout";
    }
    Tally tally;
    for (const auto& f : files) compareFile(f, tally);
    report("corpus", tally);
    // What can be opened depends on which files the corpus holds, so the count itself is held to
    // no more than one file opened.
    EXPECT_GT(tally.opened, 0);
}

// ---------------------------------------------------------------- damaged files

// A PDF written by hand with right offsets: objects in the file, objects in
// uncompressed object streams, and a classic table or a cross-reference
// stream.
struct Pdf {
    std::string text = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
    // Object number to the byte offset that the tables will state. Cases write to it directly when
    // a table has to point at the wrong place or at an object they spelled by hand.
    std::map<int, std::uint64_t> offsets;
    std::map<int, std::pair<int, int>> packed;  // number -> (stream, index)
    std::map<int, int> gens;

    // Takes the offset before appending, so it points at the "num gen obj" line. Calling it again
    // for the same number leaves the old bytes in place and moves the offset to the new ones,
    // which is how withUpdate replaces object 4.
    void obj(int num, const std::string& body, int gen = 0) {
        offsets[num] = text.size();
        gens[num] = gen;
        text += std::to_string(num) + " " + std::to_string(gen) + " obj\n" + body + "\nendobj\n";
    }
    // The caller supplies /Length in `dict` and nothing checks it against `data`, which lets cases
    // state a wrong one. The newline before endstream is not part of `data`.
    void stream(int num, const std::string& dict, const std::string& data) {
        obj(num, "<< " + dict + " >>\nstream\n" + data + "\nendstream");
    }
    // An object stream `num` holding (number, text) pairs; `header` none
    // for the usual "num offset" pairs.
    void objStream(int num, const std::vector<std::pair<int, std::string>>& objs,
                   const std::string& header = "") {
        // Offsets in the header count from /First, the start of the body. For "(seven)" as 7 and
        // "(eight)" as 8, each text takes 8 bytes with its newline, so the header is "7 0 8 8 "
        // and /First is 8.
        std::string head, body;
        for (size_t i = 0; i < objs.size(); ++i) {
            head += std::to_string(objs[i].first) + " " + std::to_string(body.size()) + " ";
            body += objs[i].second + "\n";
            packed[objs[i].first] = {num, int(i)};
        }
        // A header given by the caller replaces just the pairs in the stream. `packed` keeps the
        // numbers from `objs`, so the cross-reference stream and the header can be made to
        // disagree.
        if (!header.empty()) head = header;
        stream(num,
               "/Type /ObjStm /N " + std::to_string(objs.size()) + " /First " +
                   std::to_string(head.size()) + " /Length " +
                   std::to_string(head.size() + body.size()),
               head + body);
    }
    // Gives 0 when nothing has been added. Callers add one, since the tables run from object 0 up
    // to and including the highest number.
    int maxNum() const {
        int m = 0;
        for (const auto& [n, o] : offsets) m = std::max(m, n);
        for (const auto& [n, o] : packed) m = std::max(m, n);
        return m;
    }
    // A classic table and trailer (`extra` added to it).
    std::string classic(const std::string& extra = "", int size = -1) {
        // The table begins where the objects end, so this is both the offset of "xref" and the
        // value for startxref. `text` itself is left unchanged; the file is returned as a copy.
        const std::uint64_t at = text.size();
        const int n = maxNum() + 1;
        std::string t = "xref\n0 " + std::to_string(n) + "\n";
        for (int i = 0; i < n; ++i) {
            // An entry is exactly 20 bytes, as the format demands: 10 digits, a space, 5 digits, a
            // space, the letter, and a two-byte line end. Numbers without an offset, those in
            // object streams included, are listed free.
            char line[24];
            if (offsets.count(i))
                std::snprintf(line, sizeof line, "%010llu %05d n \n",
                              static_cast<unsigned long long>(offsets[i]), gens[i]);
            else
                std::snprintf(line, sizeof line, "%010d %05d f \n", 0, i == 0 ? 65535 : 0);
            t += line;
        }
        // A negative `size` means the true count. Another value goes into /Size as it is, while
        // the table keeps its real number of entries.
        t += "trailer\n<< /Size " + std::to_string(size < 0 ? n : size) + " /Root 1 0 R " + extra +
             " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
        return text + t;
    }
    // A cross-reference stream (object `num`, /W [1 4 2], no filter).
    std::string xrefStream(int num, const std::string& extra = "") {
        const std::uint64_t at = text.size();
        // The stream has to list itself, so it is entered before the highest number is taken and
        // before the entries are built.
        offsets[num] = at;
        gens[num] = 0;
        const int n = maxNum() + 1;
        std::string data;
        // Writes one 7-byte entry, high byte first, to match /W [1 4 2]. Object 5 at index 2 of
        // object stream 6 becomes 02 00 00 00 06 00 02.
        auto put = [&](int type, std::uint64_t f1, int f2) {
            data += char(type);
            for (int k = 3; k >= 0; --k) data += char((f1 >> (8 * k)) & 0xff);
            data += char((f2 >> 8) & 0xff);
            data += char(f2 & 0xff);
        };
        for (int i = 0; i < n; ++i) {
            if (offsets.count(i))
                put(1, offsets[i], gens[i]);
            else if (packed.count(i))
                put(2, std::uint64_t(packed[i].first), packed[i].second);
            else
                put(0, 0, i == 0 ? 65535 : 0);
        }
        // Unlike classic(), this appends to `text`, so the stream object remains there after the
        // call. The startxref tail goes only into the returned string, and hybrid() relies on the
        // object being kept.
        text += std::to_string(num) + " 0 obj\n<< /Type /XRef /W [1 4 2] /Size " +
                std::to_string(n) + " /Root 1 0 R /Length " + std::to_string(data.size()) + " " +
                extra + " >>\nstream\n" + data + "\nendstream\nendobj\n";
        return text + "startxref\n" + std::to_string(at) + "\n%%EOF\n";
    }
    // A hybrid file: a classic table of the objects in the file (those in
    // object streams listed free there) whose trailer's /XRefStm names a
    // cross-reference stream of the packed ones.
    std::string hybrid(int num) {
        std::map<int, std::uint64_t> inFile = offsets;
        const std::string withStream = xrefStream(num);
        const std::uint64_t stm = offsets[num];
        // Cuts off the startxref tail, because classic() is about to add its own, which must point
        // at the classic table.
        text = withStream.substr(0, withStream.rfind("startxref"));
        offsets = inFile;
        offsets[num] = stm;
        // `packed` is emptied while the classic table is built and put back afterwards, so the
        // object can still be used once the hybrid file has been made.
        std::map<int, std::pair<int, int>> keep = packed;
        packed.clear();
        for (const auto& [n, where] : keep) offsets.erase(n);
        // The packed objects still count towards /Size, even if their numbers lie above those in
        // the file. In the "hybrid" case this gives 8, with objects 2 and 5 listed free in the
        // table and located through /XRefStm.
        const int n = std::max(maxNum(), keep.empty() ? 0 : keep.rbegin()->first) + 1;
        std::string out = classic("/XRefStm " + std::to_string(stm), n);
        packed = keep;
        return out;
    }
};

// The pages every case shares: a catalog, a page tree, one page whose
// content stream has an indirect /Length.
Pdf pages() {
    // Numbers 1 to 5 are taken here, so cases add theirs from 6. The content "0 g" is three bytes
    // long, which is what object 5 states.
    Pdf p;
    p.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    p.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    p.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    p.stream(4, "/Length 5 0 R", "0 g");
    p.obj(5, "3");
    return p;
}

std::string deflate(const std::string& s) {
    // compressBound gives the largest size the result can have; compress then sets `n` to the size
    // used, and the string is cut down to it. The output is in zlib format, which is what
    // /FlateDecode expects.
    uLongf n = compressBound(uLong(s.size()));
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()),
             uLong(s.size()));
    out.resize(n);
    return out;
}

// What a case expects of the reader beyond reading as QPDF reads.
struct Expect {
    // The rows of the case table fill these by position: {true, {6}, {1}} means that the file
    // opens, object 6 is refused and object 1 is read.
    bool opens = true;
    std::vector<int> unreadable;  // objects refused
    std::vector<int> readable;    // objects read
};

// The name serves as file name and as gtest's test name, so it must be unique and made of letters,
// digits and underscores. The bytes come from a function and are thus built when a test asks for
// them.
struct Case {
    const char* name;
    std::function<std::string()> bytes;
    Expect expect;
};

// An update appended to `pages()`: object 4 written again with a direct
// /Length, object 5 (its old length) freed, object 6 new.
std::string withUpdate() {
    Pdf p = pages();
    // The first table will start at the end of the objects, so this size is the offset that /Prev
    // needs. It must be taken before the next line appends that table to the text.
    const std::size_t prev = p.text.size();
    p.text = p.classic();
    p.stream(4, "/Length 5", "1 0 0");
    p.obj(6, "(six) % a comment\n");
    // Generation 2, and a reference to object 7, which neither table lists. The object is not
    // among the expected readable ones, since the test asks for generation 0.
    p.obj(8, "<< /A 7 0 R >>", 2);
    const std::size_t at = p.text.size();
    char line[64];
    // Three subsections: object 4; objects 5 and 6; object 8. Object 5 is freed with its
    // generation raised to 1. These entries end in CR LF instead of space and LF, which also makes
    // 20 bytes.
    std::string t = "xref\n4 1\n";
    std::snprintf(line, sizeof line, "%010llu 00000 n\r\n", (unsigned long long)p.offsets[4]);
    t += line;
    t += "5 2\n0000000000 00001 f\r\n";
    std::snprintf(line, sizeof line, "%010llu 00000 n\r\n", (unsigned long long)p.offsets[6]);
    t += line;
    t += "8 1\n";
    std::snprintf(line, sizeof line, "%010llu 00002 n\r\n", (unsigned long long)p.offsets[8]);
    t += line;
    t += "trailer\n<< /Size 9 /Root 1 0 R /Prev " + std::to_string(prev) + " >>\nstartxref\n" +
         std::to_string(at) + "\n%%EOF\n";
    return p.text + t;
}

std::string withPrevCycle() {
    Pdf p = pages();
    // classic() puts its table at this same offset, so /Prev leads back to the table it stands in.
    // The case expects the file to be refused, and the reader must not follow the chain for ever.
    const std::size_t at = p.text.size();  // the table's offset
    return p.classic("/Prev " + std::to_string(at));
}

const std::vector<Case>& cases() {
    // A local static is built on first use, so the list is ready when the parameterised suite asks
    // for it, and the Flate test below can look up a case in the same list.
    static const std::vector<Case> all = {
        {"plain", [] { return pages().classic(); }, {true, {}, {1, 2, 3, 4, 5}}},
        {"xref_stream_and_object_stream",
         [] {
             // The catalog, the page tree and the /Length of stream 4 are all inside object stream
             // 6, so that stream has to be unpacked before the pages or the content can be read.
             Pdf p;
             p.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
             p.stream(4, "/Length 5 0 R", "0 g");
             p.objStream(6, {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                             {5, "3"}});
             return p.xrefStream(7);
         },
         {true, {}, {1, 2, 3, 4, 5, 6, 7}}},
        {"hybrid",
         [] {
             // The page tree node 2 is packed and marked free in the classic table, so a reader
             // that ignored /XRefStm would find no pages.
             Pdf p;
             p.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
             p.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
             p.stream(4, "/Length 5 0 R", "0 g");
             p.objStream(6, {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {5, "3"}});
             return p.hybrid(7);
         },
         {true, {}, {1, 2, 3, 4, 5, 6, 7}}},
        {"offset_zero_and_object_zero_in_use",
         [] {
             Pdf p = pages();
             // No object 6 is written; the table just claims one in use at offset 0. Below, the
             // first entry, for object 0, is turned from free to in use as well. Both must be
             // refused without harm to objects 1 and 4.
             p.offsets[6] = 0;
             p.gens[6] = 0;
             std::string s = p.classic();
             const std::size_t at = s.find("0000000000 65535 f");
             s.replace(at, 18, "0000000000 00000 n");
             return s;
         },
         {true, {6, 0}, {1, 4}}},
        {"flate_and_predictor",
         [] {
             Pdf p = pages();
             p.stream(6,
                      "/Filter /FlateDecode /Length " + std::to_string(deflate("1 0 0 RG").size()),
                      deflate("1 0 0 RG"));
             // Two PNG rows of three bytes, "Up" then "Sub".
             const std::string rows = std::string("\x02\x01\x02\x03\x01\x01\x01\x01", 8);
             p.stream(7,
                      "/Filter [/FlateDecode] /DecodeParms [<< /Predictor 12 /Columns 3 >>] "
                      "/Length " +
                          std::to_string(deflate(rows).size()),
                      deflate(rows));
             // Bytes after the end of the compressed data, and no bytes.
             const std::string tail = deflate("0 0 1 rg") + "\r\n junk";
             p.stream(8, "/Filter /FlateDecode /Length " + std::to_string(tail.size()), tail);
             p.stream(9, "/Filter /FlateDecode /Length 0", "");
             return p.classic();
         },
         {true, {}, {6, 7, 8, 9}}},
        {"damaged_flate",
         [] {
             Pdf p = pages();
             std::string z = deflate("1 0 0 RG 0 0 1 rg");
             // The last four bytes are zlib's checksum, so cutting six also removes compressed
             // data. /Length matches the shortened data, so the object itself stays readable and
             // the decoding alone fails.
             z.resize(z.size() - 6);
             p.stream(6, "/Filter /FlateDecode /Length " + std::to_string(z.size()), z);
             return p.classic();
         },
         {true, {}, {6}}},
        {"strings_names_reals",
         [] {
             Pdf p = pages();
             // The string covers escaped brackets, \n, octal \101 for "A", \0, a backslash that
             // joins two lines, and bare CR and CR LF, which both count as one newline. <41 42 4>
             // has an odd digit count, so the last byte is 40; /A#20B is a name with a space.
             p.obj(6,
                   "[(a\\(b\\)c\\n\\101\\0\\\r\nd\re\r\nf) <41 42 4> /A#20B -.5 +3 4. "
                   "-0.000 true false null << /Z 1 /A null /M [ ] >> 7 0 R 9 0 R 1 2]");
             p.obj(7, "null");
             return p.classic();
         },
         {true, {}, {6, 7}}},
        {"prev_cycle", withPrevCycle, {false, {}, {}}},
        {"incremental_update", withUpdate, {true, {}, {1, 2, 3, 4, 6}}},
        {"syntax_qpdf_reads_silently",
         [] {
             Pdf p = pages();
             p.obj(6, "[/ 1 % comment\n 2 [1 %c\n 0 R]<<>>()<>]");
             // Written by hand because obj() would put line breaks around the body. Its generation
             // is 3, so it is left out of the readable list, which is asked for with generation 0.
             p.offsets[7] = p.text.size();
             p.gens[7] = 3;
             p.text += "7 3 obj(seven)endobj\n";
             p.obj(8, "<< /Length 3 >>\nstream\r\nabc\r\n  endstream\n");
             p.objStream(9, {{10, "11 0 R"}, {11, "<< /K (x) >>stream"}});
             return p.xrefStream(12);
         },
         {true, {}, {6, 8, 10, 11}}},
        {"more_syntax_qpdf_reads_silently",
         [] {
             Pdf p = pages();
             // The literal is split after \x01 because "B" would otherwise be read as a further
             // hex digit. The NUL is added as a char, since a C string would end there. The two
             // long integers are the limits of a signed 64-bit number.
             p.obj(6, std::string("[/A\x01"
                                  "B /\xff (a") +
                          '\0' + "b\x7f) (\\12a\\\\((x))) <4a6B\t\n4c> " +
                          "123456789012345678901234567890.5 -9223372036854775808 " +
                          "9223372036854775807 << / 1 >> [1%c\n] [true/A false(x)null]" +
                          "\f[1 00 R]]");
             p.offsets[7] = p.text.size();
             p.gens[7] = 0;
             p.text += "7 0 obj\n<< /Length 3 >> %x\nstream\nabc\nendstream\rendobj\r\n";
             // The text is 13 bytes long and the 14th is the newline that stream() adds. The word
             // endstream inside the data means the end must be found by /Length, not by a search.
             p.stream(8, "/Length 14", "a endstream b");
             return p.classic();
         },
         {true, {}, {6, 7, 8}}},
        {"stream_keyword_then_cr_alone",
         [] {
             Pdf p = pages();
             // The format wants LF or CR LF after the keyword; with CR alone the start of the data
             // is ambiguous, and the object is expected to be refused.
             p.obj(6, "<< /Length 3 >>\nstream\rabc\nendstream");
             return p.classic();
         },
         {true, {6}, {1}}},
        {"offset_of_another_object",
         [] {
             Pdf p = pages();
             // The table's entry for the page tree now leads to "3 0 obj" and that for the page to
             // "2 0 obj", so the number at the offset has to be compared with the one asked for.
             std::swap(p.offsets[2], p.offsets[3]);
             return p.classic();
         },
         {false, {}, {}}},
        {"absurd_size", [] { return pages().classic("", 999999999); }, {false, {}, {}}},
        {"size_too_large", [] { return pages().classic("", 9); }, {false, {}, {}}},
        {"truncated",
         [] {
             const std::string s = pages().classic();
             // Keeps 279 of 465 bytes. The table would start at 281, so the table, the trailer and
             // startxref are all gone.
             return s.substr(0, s.size() * 3 / 5);
         },
         {false, {}, {}}},
        {"encrypted",
         [] {
             Pdf p = pages();
             p.obj(6, "<< /Filter /Standard /V 1 /R 2 /O (x) /U (y) /P -4 >>");
             return p.classic("/Encrypt 6 0 R /ID [<00> <00>]");
         },
         {false, {}, {}}},
        {"length_too_short",
         [] {
             Pdf p = pages();
             // After the two bytes that /Length allows comes "cdef" and not endstream. The object
             // must be refused, not mended by searching for the keyword.
             p.obj(6, "<< /Length 2 >>\nstream\nabcdef\nendstream");
             return p.classic();
         },
         {true, {6}, {1}}},
        {"length_is_itself",
         [] {
             Pdf p = pages();
             // Reading object 6 needs its length, which is object 6 again. The next case does the
             // same through two streams, so a check for a direct self-reference is not enough.
             p.stream(6, "/Length 6 0 R", "abc");
             return p.classic();
         },
         {true, {6}, {1}}},
        {"length_loop",
         [] {
             Pdf p = pages();
             p.stream(6, "/Length 7 0 R", "abc");
             p.stream(7, "/Length 6 0 R", "abc");
             return p.classic();
         },
         {true, {6, 7}, {1}}},
        {"length_missing_object",
         [] {
             Pdf p = pages();
             p.stream(6, "/Length 40 0 R", "abc");
             return p.classic();
         },
         {true, {6}, {1}}},
        {"object_stream_contains_itself",
         [] {
             Pdf p = pages();
             // The header names the second object 6, the stream itself, where the table expects 8.
             // Object 7 is to be refused even though its own pair is right.
             p.objStream(6, {{7, "(seven)"}, {8, "(eight)"}}, "7 0 6 8 ");
             return p.xrefStream(9);
         },
         {true, {7}, {1, 4}}},
        {"object_stream_wrong_number",
         [] {
             Pdf p = pages();
             // The table places object 8 at index 1, but the header has 10 there; the two must
             // agree for 8 to be read.
             p.objStream(6, {{7, "(seven)"}, {8, "(eight)"}}, "7 0 10 8 ");
             return p.xrefStream(9);
         },
         {true, {8}, {1, 4}}},
        {"deep_nesting",
         [] {
             Pdf p = pages();
             // The brackets balance, so depth alone is the reason to refuse this object.
             p.obj(6, std::string(600, '[') + std::string(600, ']'));
             return p.classic();
         },
         {true, {6}, {1}}},
        {"integer_overflow",
         [] {
             Pdf p = pages();
             // Twenty digits exceed 9223372036854775807, the largest signed 64-bit value. The
             // object is refused rather than given a wrapped or clipped number.
             p.obj(6, "[1 99999999999999999999]");
             return p.classic();
         },
         {true, {6}, {1}}},
        {"name_with_nul",
         [] {
             Pdf p = pages();
             p.obj(6, "<< /A#00B 1 >>");
             p.obj(7, "/Stray#G1");
             return p.classic();
         },
         {true, {6, 7}, {1}}},
        {"repeated_key",
         [] {
             Pdf p = pages();
             // #41 is the letter A, so the two keys are equal only once decoded; duplicates have
             // to be looked for after that step.
             p.obj(6, "<< /A 1 /#41 2 >>");
             return p.classic();
         },
         {true, {6}, {1}}},
        {"unknown_keyword",
         [] {
             Pdf p = pages();
             p.obj(6, "[1 foo]");
             // A bare reference as the whole of a numbered object is refused here, whereas object
             // 10 in the object stream of "syntax_qpdf_reads_silently" is one and is read.
             p.obj(7, "1 0 R");
             return p.classic();
         },
         {true, {6, 7}, {1}}},
        {"missing_endobj",
         [] {
             Pdf p = pages();
             // Spelled out by hand because obj() always adds endobj. Object 7 after it must still
             // be readable.
             p.offsets[6] = p.text.size();
             p.gens[6] = 0;
             p.text += "6 0 obj\n(six)\n";
             p.obj(7, "(seven)");
             return p.classic();
         },
         {true, {6}, {1, 7}}},
    };
    return all;
}

class FileReaderDamaged : public ::testing::TestWithParam<Case> {};

TEST_P(FileReaderDamaged, RefusedOrReadAsQpdf) {
    const Case& c = GetParam();
    testing_support::TempDir tmp;
    const std::string path = tmp.file(std::string(c.name) + ".pdf");
    {
        // The file is closed before the comparison, so that buffered bytes reach the disk before
        // it is read back.
        const std::string bytes = c.bytes();
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    Tally tally;
    const bool opened = compareFile(path, tally);
    EXPECT_EQ(opened, c.expect.opens);
    // For a file that is rightly refused there is no reader to question, so the checks by object
    // number apply to opened files alone.
    if (!opened) return;
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::unique_ptr<FileReader> r = FileReader::open(fd, path);
    ASSERT_NE(r, nullptr);
    for (int n : c.expect.unreadable) {
        EXPECT_THROW(r->object({unsigned(n), 0}), FileReader::Unreadable) << n;
        // The stream call must refuse these numbers too, whether or not the object is a stream.
        // The arguments ask for decoded data without a practical size limit.
        EXPECT_THROW(r->streamData({unsigned(n), 0}, true, SIZE_MAX), FileReader::Unreadable) << n;
    }
    for (int n : c.expect.readable) EXPECT_NO_THROW(r->object({unsigned(n), 0})) << n;
    // Free and unlisted numbers, and other generations, read as null.
    EXPECT_EQ(r->object({40, 0})->type(0), FileReader::Type::Null);
    EXPECT_EQ(r->object({1, 1})->type(0), FileReader::Type::Null);
    EXPECT_GT(r->memoryUse(), 0u);
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileReaderDamaged, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged Flate data: the decoding is refused, the raw bytes are read.
TEST(FileReaderStreams, DamagedFlateIsRefused) {
    testing_support::TempDir tmp;
    const std::string path = tmp.file("damaged.pdf");
    // Takes the bytes from the shared case instead of damaging data anew, so both tests look at
    // the same file.
    for (const Case& c : cases())
        if (std::string(c.name) == "damaged_flate") {
            const std::string b = c.bytes();
            FILE* f = std::fopen(path.c_str(), "wb");
            std::fwrite(b.data(), 1, b.size(), f);
            std::fclose(f);
        }
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::unique_ptr<FileReader> r = FileReader::open(fd, path);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->streamData({6, 0}, false, SIZE_MAX).has_value());
    EXPECT_THROW(r->streamData({6, 0}, true, SIZE_MAX), FileReader::Unreadable);
    // Undecoded filters are left to QPDF, as is data past the limit.
    EXPECT_EQ(r->streamData({4, 0}, true, 2), std::nullopt);
    // The limit is inclusive: stream 4 decodes to the three bytes "0 g", so 2 gives no value and 3
    // gives the whole content.
    EXPECT_EQ(r->streamData({4, 0}, true, 3), std::optional<std::string>("0 g"));
    ::close(fd);
}

}  // namespace
