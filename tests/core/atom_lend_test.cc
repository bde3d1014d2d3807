// Atoms made from a document's names, when a hostile document holds more
// distinct names than the table has atoms: after it closes, later
// documents' names are atoms again, and what others hold keeps its string;
// and when the same names are lent and taken back again and again. A
// program of its own, since the atom table belongs to the whole process.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/core/core_private.h"
#include "host/core/host_core.h"
#include "host/pd/host_pd.h"
#include "tests/support/raised.h"
#include "tests/support/test_support.h"

namespace {

const CoreHFT& core = *host::coreTable();
const CosHFT& cos = *host::pd::cosTable();
const PDModelHFT& pd = *host::pd::pdModelTable();

// A PDF whose catalog holds /Names, an array of the given names.
std::string pdfWithNames(const testing_support::TempDir& dir, const std::string& file,
                         const std::vector<std::string>& names) {
    std::string array;
    for (const std::string& n : names) array += "/" + n + " ";
    const std::string path = dir.file(file);
    testing_support::writeFile(
        path, "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R /Names [" + array +
                  "] >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                  "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >> endobj\n"
                  "trailer << /Size 4 /Root 1 0 R >>\n%%EOF\n");
    return path;
}

std::vector<std::string> numbered(const std::string& stem, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(stem + std::to_string(i));
    return names;
}

struct Read {
    std::vector<ASAtom> atoms;  // of the names read before the table was full
    ASErrorCode raised = hostErrNone;
};

// Reads every name of the document's /Names as a scan reads names.
Read readNames(host::pd::Document* doc) {
    Read r;
    CosObj root = cos.CosDocGetRoot(pd.PDDocGetCosDoc(host::pd::handle(doc)));
    CosObj names = cos.CosDictGet(root, core.ASAtomFromString("Names"));
    try {
        for (ASInt32 i = 0; i < cos.CosArrayLength(names); ++i)
            r.atoms.push_back(cos.CosNameValue(cos.CosArrayGet(names, i)));
    } catch (const HostError& e) {
        r.raised = e.code;
    }
    return r;
}

TEST(AtomLoans, AHostileDocumentsNamesAreTakenBackWhenItCloses) {
    testing_support::TempDir dir;
    const ASAtom kept = core.ASAtomFromString("kept");

    host::pd::Document* a = host::pd::open(pdfWithNames(dir, "a.pdf", {"Shared", "OnlyA"}));
    const Read fromA = readNames(a);
    ASSERT_EQ(fromA.raised, hostErrNone);

    // Each hostile document fills the table on its own; after it closes, a
    // new document's names are atoms again, as often as it happens.
    for (const std::string stem : {"h", "g", "f"}) {
        std::vector<std::string> many = numbered(stem, 70000);
        many.insert(many.begin(), "Shared");
        host::pd::Document* hostile = host::pd::open(pdfWithNames(dir, stem + ".pdf", many));
        const Read fromHostile = readNames(hostile);
        EXPECT_EQ(fromHostile.raised, hostErrAtomTableFull);
        ASSERT_GT(fromHostile.atoms.size(), 60000u);
        EXPECT_EQ(fromHostile.atoms[0], fromA.atoms[0]);  // "Shared": the same atom
        // A plug-in asking for one of its names by string gets the lent atom.
        EXPECT_EQ(core.ASAtomFromString((stem + "7").c_str()), fromHostile.atoms[8]);
        host::pd::close(hostile);
        host::pd::Document* b =
            host::pd::open(pdfWithNames(dir, stem + "_b.pdf", {"OnlyB_" + stem}));
        const Read fromB = readNames(b);
        EXPECT_EQ(fromB.raised, hostErrNone) << stem;
        ASSERT_EQ(fromB.atoms.size(), 1u);
        EXPECT_STREQ(core.ASAtomGetString(fromB.atoms[0]), ("OnlyB_" + stem).c_str());
        host::pd::close(b);
        EXPECT_NE(core.ASAtomFromString(("made after " + stem).c_str()), ASAtomNull);

        // What the open document and the host still hold is untouched.
        EXPECT_STREQ(core.ASAtomGetString(fromA.atoms[0]), "Shared");
        EXPECT_STREQ(core.ASAtomGetString(fromA.atoms[1]), "OnlyA");
        EXPECT_STREQ(core.ASAtomGetString(kept), "kept");
    }

    // An atom kept and used after its last document closed (as a plug-in
    // that remembered it does) keeps its string through the next hostile
    // document; one nobody used again gives its number away.
    host::pd::close(a);
    EXPECT_STREQ(core.ASAtomGetString(fromA.atoms[1]), "OnlyA");
    std::vector<std::string> many = numbered("e", 70000);
    host::pd::Document* hostile = host::pd::open(pdfWithNames(dir, "e.pdf", many));
    const Read fromHostile = readNames(hostile);
    EXPECT_EQ(fromHostile.raised, hostErrAtomTableFull);
    EXPECT_STREQ(core.ASAtomGetString(fromA.atoms[1]), "OnlyA");
    EXPECT_STREQ(core.ASAtomGetString(kept), "kept");
    EXPECT_FALSE(core.ASAtomExistsForString("Shared", nullptr));
    host::pd::close(hostile);
}

TEST(AtomLoans, TheSameNamesLentAndTakenBackAgainAndAgainKeepTheTableBounded) {
    // As a long session does that opens and closes the same files: the
    // names of each document are lent again and idle again at its close.
    constexpr std::uint64_t kFirstDocument = std::uint64_t{1} << 40;  // beyond the host's own
    const std::vector<std::string> names = numbered("again", 100);
    const size_t idleBefore = host::detail::atomIdleEntries();
    std::vector<ASAtom> first;
    for (std::uint64_t round = 0; round < 2000; ++round) {
        const std::uint64_t doc = kFirstDocument + round;
        for (size_t i = 0; i < names.size(); ++i) {
            const ASAtom atom = host::atomFromDocumentName(names[i].c_str(), doc);
            if (round == 0)
                first.push_back(atom);
            else
                ASSERT_EQ(atom, first[i]) << round;  // its number kept while idle
        }
        host::atomDocumentClosed(doc);
    }
    // 200,000 times a name went idle; the list holds what is idle (with
    // room to grow between two sweeps), not each time.
    EXPECT_LE(host::detail::atomIdleEntries(), 2 * (idleBefore + names.size()) + 1024);
    EXPECT_STREQ(core.ASAtomGetString(first[99]), "again99");
}

// When no number is left that was never used, a new string takes the
// number of the atom most recently gone idle: those of the document closed
// last go first, before older ones.
TEST(AtomLoans, NumbersOfTheDocumentClosedLastAreTakenFirst) {
    // Documents of their own on every run in this process.
    static std::uint64_t nextDocument = std::uint64_t{1} << 41;
    const std::uint64_t older = nextDocument++, newer = nextDocument++, filler = nextDocument++,
                        later = nextDocument++;
    const std::string run = std::to_string(older);
    std::set<ASAtom> olderAtoms, newerAtoms;
    for (int i = 0; i < 3; ++i) {
        olderAtoms.insert(
            host::atomFromDocumentName(("older" + run + "_" + std::to_string(i)).c_str(), older));
        newerAtoms.insert(
            host::atomFromDocumentName(("newer" + run + "_" + std::to_string(i)).c_str(), newer));
    }
    ASSERT_EQ(olderAtoms.size(), 3u);
    ASSERT_EQ(newerAtoms.size(), 3u);
    // Every other number taken, by names lent to a document that stays open.
    ASErrorCode raised = hostErrNone;
    try {
        for (int i = 0;; ++i)
            host::atomFromDocumentName(("fill" + std::to_string(i)).c_str(), filler);
    } catch (const HostError& e) {
        raised = e.code;
    }
    ASSERT_EQ(raised, hostErrAtomTableFull);

    host::atomDocumentClosed(older);
    host::atomDocumentClosed(newer);
    std::set<ASAtom> first, then;
    for (int i = 0; i < 3; ++i)
        first.insert(
            host::atomFromDocumentName(("first" + run + "_" + std::to_string(i)).c_str(), later));
    for (int i = 0; i < 3; ++i)
        then.insert(
            host::atomFromDocumentName(("then" + run + "_" + std::to_string(i)).c_str(), later));
    EXPECT_EQ(first, newerAtoms);
    EXPECT_EQ(then, olderAtoms);
    EXPECT_EQ(raisedBy([&] { host::atomFromDocumentName("none left", later); }),
              hostErrAtomTableFull);
    host::atomDocumentClosed(later);
    host::atomDocumentClosed(filler);
}

}  // namespace
