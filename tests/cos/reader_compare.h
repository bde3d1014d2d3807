// The proof of the read-only object reader: a file read by QPDF (as the
// host reads it: warnings suppressed, recovery on) and by FileReader, every
// object QPDF's cross-reference table lists compared deep, and no object
// the reader gave without refusing one that QPDF warned of.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <climits>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "host/cos/file_reader.h"

namespace reader_test {

using host::cos::FileReader;

// Filled by compareFile. An object is counted before the reader is asked for it, so `refused` is
// part of `objects`: 10 listed with 2 refused leaves 8 compared.
struct Tally {
    int files = 0;
    int opened = 0;
    long objects = 0;  // listed by QPDF in the files the reader opened
    long refused = 0;  // of those, Unreadable
    long streams = 0;  // stream data compared (raw or decoded)
    long decodeRefused = 0;
};

inline std::string describe(const QPDFObjGen& og) { return og.unparse(' '); }

// Walks one object of the reader and QPDF's handle side by side. The gtest ASSERT macros return
// only from the function they stand in, so callers further up the recursion go on; compareFile
// asks for fatal failures after each object. Both readers are held by reference and must outlive
// this.
class Comparer {
public:
    Comparer(QPDF& q, FileReader& r, const std::string& file) : q_(q), r_(r), file_(file) {}

    // Node `n` of `o` against `h`; `top` for node 0 (the object itself,
    // not a reference to it).
    void compare(QPDFObjectHandle h, const FileReader::Object& o, FileReader::Node n, bool top,
                 const std::string& where) {
        using T = FileReader::Type;
        const T t = o.type(n);
        // Nested references are compared by object and generation number and not followed. This
        // keeps the recursion finite where objects point at each other, and the target gets its
        // own turn in compareFile's loop.
        if (!top && t == T::Reference) {
            const FileReader::Ref ref = o.reference(n);
            ASSERT_TRUE(h.isIndirect()) << where;
            EXPECT_EQ(h.getObjGen(), QPDFObjGen(int(ref.num), int(ref.gen))) << where;
            return;
        }
        // Past this point a nested value is direct for the reader, so it must be direct for QPDF
        // too. The top handle is exempt because compareFile fetches it by object number.
        ASSERT_FALSE(!top && h.isIndirect()) << where << ": QPDF has a reference";
        switch (t) {
            case T::Null:
                EXPECT_TRUE(h.isNull()) << where;
                break;
            case T::Boolean:
                ASSERT_TRUE(h.isBool()) << where;
                EXPECT_EQ(h.getBoolValue(), o.boolean(n)) << where;
                break;
            case T::Integer:
                ASSERT_TRUE(h.isInteger()) << where;
                EXPECT_EQ(h.getIntValue(), o.integer(n)) << where;
                break;
            case T::Real:
                ASSERT_TRUE(h.isReal()) << where;
                // Reals are compared as text, so no rounding can hide a difference: 1.5 and 1.50
                // would not match.
                EXPECT_EQ(h.getRealValue(), std::string(o.realText(n))) << where;
                break;
            case T::Name:
                ASSERT_TRUE(h.isName()) << where;
                EXPECT_EQ(h.getName(), "/" + std::string(o.name(n))) << where;
                break;
            case T::String:
                ASSERT_TRUE(h.isString()) << where;
                EXPECT_EQ(h.getStringValue(), std::string(o.string(n))) << where;
                break;
            case T::Array: {
                ASSERT_TRUE(h.isArray()) << where;
                // Fatal, since the loop below uses the reader's size to index QPDF's array as
                // well.
                ASSERT_EQ(size_t(h.getArrayNItems()), o.arraySize(n)) << where;
                for (size_t i = 0; i < o.arraySize(n); ++i)
                    compare(h.getArrayItem(int(i)), o, o.arrayItem(n, i), false,
                            where + "[" + std::to_string(i) + "]");
                break;
            }
            case T::Stream:
                ASSERT_TRUE(h.isStream()) << where;
                // A stream's node also serves as its dictionary: the same `n` goes to the
                // dictionary calls.
                compareDict(h.getDict(), o, n, where);
                compareData(h, o, where);
                break;
            case T::Dictionary:
                ASSERT_TRUE(h.isDictionary()) << where;
                compareDict(h, o, n, where);
                break;
            // Only a top node gets here; nested references returned above.
            case T::Reference:
                break;
        }
        if (n != 0) checkPath(o, n, where);
    }

    // QPDF drops the keys whose value is null, also through a reference.
    void compareDict(QPDFObjectHandle h, const FileReader::Object& o, FileReader::Node n,
                     const std::string& where) {
        std::set<std::string> mine;
        std::string previous;
        for (size_t i = 0; i < o.dictSize(n); ++i) {
            const std::string key(o.dictKey(n, i));
            if (i > 0) {
                // Strictly less, so a key listed twice fails as well as one out of order.
                EXPECT_LT(previous, key) << where << ": keys out of order";
            }
            previous = key;
            const FileReader::Node v = o.dictValue(n, i);
            EXPECT_EQ(o.dictGet(n, key), std::optional<FileReader::Node>(v)) << where;
            // A reference to null is left out of `mine`, as QPDF leaves it out. If the target is
            // unreadable, the reader cannot tell whether it is null, so QPDF decides: the key is
            // skipped only if QPDF lacks it too. A direct null is not skipped, so a reader that
            // listed one would fail the set comparison.
            if (o.type(v) == FileReader::Type::Reference) {
                try {
                    if (r_.object(o.reference(v))->type(0) == FileReader::Type::Null) continue;
                } catch (const FileReader::Unreadable&) {
                    if (!h.hasKey("/" + key)) continue;
                }
            }
            mine.insert(key);
        }
        std::set<std::string> theirs;
        for (const auto& k : h.getKeys()) theirs.insert(k.substr(1));
        // Fatal, because the loop below dereferences dictGet for each of these keys.
        ASSERT_EQ(mine, theirs) << where;
        for (const auto& key : mine)
            compare(h.getKey("/" + key), o, *o.dictGet(n, key), false, where + "/" + key);
    }

    void compareData(QPDFObjectHandle h, const FileReader::Object& o, const std::string& where) {
        const FileReader::Ref self = o.self();
        // `false` asks for the bytes as stored, and SIZE_MAX sets no effective limit. Raw data
        // must be available even where decoding is refused below.
        std::optional<std::string> raw = r_.streamData(self, false, SIZE_MAX);
        ASSERT_TRUE(raw.has_value()) << where;
        std::shared_ptr<Buffer> qr = h.getRawStreamData();
        EXPECT_EQ(*raw, std::string(reinterpret_cast<const char*>(qr->getBuffer()), qr->getSize()))
            << where << ": raw data";
        ++tally.streams;
        std::optional<std::string> dec;
        try {
            dec = r_.streamData(self, true, SIZE_MAX);
        } catch (const FileReader::Unreadable& e) {
            // Refusing to decode is allowed and only counted; the raw bytes have already been
            // compared.
            ++tally.decodeRefused;
            if (std::getenv("READER_WHY"))
                std::cout << "decoding refused " << where << ": " << e.what() << "\n";
            return;
        }
        if (!dec) return;
        // getWarnings empties QPDF's list, so the anyWarnings check below speaks of this decoding
        // alone.
        q_.getWarnings();
        std::string theirs;
        try {
            std::shared_ptr<Buffer> qd = h.getStreamData(qpdf_dl_generalized);
            theirs.assign(reinterpret_cast<const char*>(qd->getBuffer()), qd->getSize());
        } catch (const std::exception& e) {
            ADD_FAILURE() << where << ": the reader decoded what QPDF does not: " << e.what();
            return;
        }
        EXPECT_FALSE(q_.anyWarnings()) << where << ": the reader decoded what QPDF warned of";
        EXPECT_EQ(*dec, theirs) << where << ": decoded data";
        // Empty data is left out because size() - 1 would wrap round to SIZE_MAX, which is no
        // limit at all. For 10 bytes the limit tried is 9.
        if (dec->size() > 0) {
            // A limit below the size gives none.
            EXPECT_FALSE(r_.streamData(self, true, dec->size() - 1).has_value()) << where;
        }
    }

    // pathTo leads from node 0 back to `n`.
    void checkPath(const FileReader::Object& o, FileReader::Node n, const std::string& where) {
        // Replays the steps from the top: a key step goes through dictGet, any other through
        // arrayItem, and the walk must end on `n`.
        FileReader::Node at = 0;
        for (const auto& step : o.pathTo(n)) {
            if (step.isKey) {
                std::optional<FileReader::Node> v = o.dictGet(at, step.key);
                ASSERT_TRUE(v.has_value()) << where;
                at = *v;
            } else {
                at = o.arrayItem(at, step.index);
            }
        }
        EXPECT_EQ(at, n) << where << ": pathTo";
    }

    Tally tally;

private:
    QPDF& q_;
    FileReader& r_;
    std::string file_;
};

// Opens `path` both ways and compares. Returns whether the reader opened it
// (and counts into `tally`).
inline bool compareFile(const std::string& path, Tally& tally) {
    ++tally.files;
    QPDF q;
    q.setSuppressWarnings(true);
    q.setAttemptRecovery(true);
    try {
        q.processFile(path.c_str());
    } catch (const std::exception&) {
        // QPDF cannot read it: the reader must not either.
        const int fd = ::open(path.c_str(), O_RDONLY);
        EXPECT_EQ(FileReader::open(fd, path), nullptr) << path;
        ::close(fd);
        return false;
    }
    // Must be read before the next line, which empties the list so that opening warnings are not
    // charged to the first object below.
    const bool warnedAtOpen = q.anyWarnings();
    q.getWarnings();
    // The descriptor is closed here on both ways out, after the last read through `r`.
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::string why;
    std::unique_ptr<FileReader> r = FileReader::open(fd, path, &why);
    if (!r) {
        if (std::getenv("READER_WHY"))
            std::cout << "refused " << path << ": " << why
                      << (warnedAtOpen ? " (QPDF warned)" : " (QPDF silent)") << "\n";
        ::close(fd);
        return false;
    }
    ++tally.opened;
    EXPECT_FALSE(warnedAtOpen) << path << ": the reader opened a file QPDF warned of";
    EXPECT_EQ(r->root(),
              (FileReader::Ref{unsigned(q.getTrailer().getKey("/Root").getObjectID()),
                               unsigned(q.getTrailer().getKey("/Root").getGeneration())}))
        << path;

    // Which objects QPDF warns of as it reads them, in its own order.
    const std::map<QPDFObjGen, QPDFXRefEntry> xref = q.getXRefTable();
    std::set<QPDFObjGen> warned;
    for (const auto& [og, entry] : xref) {
        // QPDF parses an object when it is first used; asking for its type forces that now. Taking
        // the warnings after each object ties them to it. The pass finishes before any comparison,
        // since comparing resolves further objects and clears warnings itself.
        q.getObject(og).getTypeCode();
        if (!q.getWarnings().empty()) warned.insert(og);
    }
    Comparer c(q, *r, path);
    for (const auto& [og, entry] : xref) {
        ++tally.objects;
        std::shared_ptr<const FileReader::Object> o;
        try {
            o = r->object({unsigned(og.getObj()), unsigned(og.getGen())});
        } catch (const FileReader::Unreadable& e) {
            ++tally.refused;
            if (std::getenv("READER_WHY"))
                std::cout << "refused " << path << " " << describe(og) << ": " << e.what()
                          << (warned.count(og) ? " (QPDF warned)" : " (QPDF silent)") << "\n";
            continue;
        }
        // The test is one-sided: an object refused though QPDF was silent is only counted, while
        // one read though QPDF warned is a failure.
        EXPECT_FALSE(warned.count(og))
            << path << " " << describe(og) << ": read by the reader, QPDF warned";
        EXPECT_EQ(o->self(), (FileReader::Ref{unsigned(og.getObj()), unsigned(og.getGen())}));
        c.compare(q.getObject(og), *o, 0, true, path + " " + describe(og));
        if (::testing::Test::HasFatalFailure()) break;
    }
    // Numbers the table does not list read as null.
    EXPECT_EQ(r->object({unsigned(INT_MAX), 0})->type(0), FileReader::Type::Null);
    // The comparer keeps its own tally, of which it fills only these two counts; they are added
    // here once the loop ends, also when it broke off early.
    tally.streams += c.tally.streams;
    tally.decodeRefused += c.tally.decodeRefused;
    ::close(fd);
    // True means the reader opened the file, not that the comparisons passed; failures are
    // reported through gtest.
    return true;
}

}  // namespace reader_test
