// The spot colour record and its lists: list edge cases, the separation
// text, opacity, the predicates, and the modified mark against the real
// host with a real document.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "host/av/host_av.h"
#include "host/pd/host_pd.h"
#include "host_services/host_services.h"
#include "table/spot_color.h"
#include "table/spot_table.h"
#include "tests/plugin/in_process_host.h"
#include "tests/support/test_support.h"

namespace {

// A list that frees its nodes, built from one-letter names.
struct TestList {
    // Zero-filled, so head and tail are null and count is 0, the state that describe reads as an
    // empty, sound list.
    SpotList_t list{};
    // Each letter becomes a node of its own, in order: "AB" gives A as head and B as tail, and the
    // default "" leaves the list empty.
    explicit TestList(const std::string& names = "") {
        for (char c : names) spotListAppend(node(c), &list);
    }
    // Frees what is still linked when the test ends. A node that was removed, or that the list
    // refused, is out of reach here, so the test has to pass it to spotNodeFree itself.
    ~TestList() { spotListFreeAll(&list); }
    // A copy would hold the same head pointer, and both destructors would free the same nodes.
    TestList(const TestList&) = delete;
    TestList& operator=(const TestList&) = delete;

    // The caller owns the returned node until a list accepts it. The record is zero-filled first,
    // so the byte after the letter is the NUL that makes the name a one-letter string.
    static SpotNode_t* node(char name) {
        SpotColor_t rec{};
        rec.name[0] = name;
        return spotNodeNew(&rec);
    }
};

// The names from head to tail, or what is wrong with the list when one of
// its invariants does not hold.
std::string describe(const SpotList_t& list) {
    std::string names;
    // Trails one node behind p: it is the expected back link of the current node, null at the
    // head, and after the loop it is the last node visited.
    const SpotNode_t* prev = nullptr;
    int n = 0;
    for (const SpotNode_t* p = list.head; p; prev = p, p = p->next) {
        if (p->prev != prev) return "broken: prev of " + std::string(p->rec.name);
        // Also bounds the walk: however the next pointers run, it ends after at most count + 1
        // nodes instead of looping for good.
        if (++n > list.count) return "broken: more nodes than count";
        names += p->rec.name;
    }
    // The walk stops at surplus nodes by itself, so what is left to find here is a count larger
    // than the chain.
    if (n != list.count)
        return "broken: count " + std::to_string(list.count) + " for " + std::to_string(n) +
               " nodes";
    // In an empty list prev is still null, so the same comparison demands a null tail there.
    if (list.tail != prev) return "broken: tail";
    return names;
}

// ---- Lists ---------------------------------------------------------------

TEST(SpotList, InsertAtStandsWhereAsked) {
    struct Case {
        const char* start;
        int index;
        // The position the node really got, not the one asked for: "AB" at 5 and "AB" at -3 both
        // append and return 2, the index of X in "ABX".
        ASInt16 result;
        const char* after;
    } cases[] = {
        {"", 0, 0, "X"},       {"", -1, 0, "X"},
        {"", 7, 0, "X"},       {"AB", 0, 0, "XAB"},
        {"AB", 1, 1, "AXB"},   {"AB", 2, 2, "ABX"},
        {"AB", 5, 2, "ABX"},   {"AB", -3, 2, "ABX"},
        {"ABC", 2, 2, "ABXC"}, {"ABC", kSpotIndexEnd, 3, "ABCX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " at " + std::to_string(c.index));
        TestList t(c.start);
        // The list takes the new node over, so the destructor of t frees it along with the others.
        EXPECT_EQ(spotListInsertAt(c.index, TestList::node('X'), &t.list), c.result);
        EXPECT_EQ(describe(t.list), c.after);
    }
}

// Follows the back link of the old head through both changes: it must point to the new head after
// the insertion and be null again once that head is taken out.
TEST(SpotList, NewHeadLinksBackAndLeavesCleanly) {
    TestList t("AB");
    SpotNode_t* oldHead = t.list.head;
    SpotNode_t* x = TestList::node('X');
    ASSERT_EQ(spotListInsertAt(0, x, &t.list), 0);
    EXPECT_EQ(oldHead->prev, x);

    SpotNode_t* removed = spotListRemoveAt(0, &t.list);
    // Removal hands back the very node that was inserted, not a copy, so x and removed are one
    // node and it is freed once.
    EXPECT_EQ(removed, x);
    EXPECT_EQ(oldHead->prev, nullptr);
    EXPECT_EQ(describe(t.list), "AB");
    spotNodeFree(removed);
}

// Null arguments are answered with an error code or a null pointer. Unlinking tells the two apart:
// spotErrNoNode for a missing node, spotErrNone for a missing list.
TEST(SpotList, NoNodeChangesNothing) {
    TestList t("AB");
    EXPECT_EQ(spotListInsertAt(0, nullptr, &t.list), spotErrNone);
    EXPECT_EQ(spotListAppend(nullptr, &t.list), spotErrNone);
    EXPECT_EQ(spotListUnlink(nullptr, &t.list), spotErrNoNode);
    EXPECT_EQ(describe(t.list), "AB");

    // A real node, so that the missing list is the sole reason for the refusals. It stays with the
    // test through both calls and is freed at the end.
    SpotNode_t* x = TestList::node('X');
    EXPECT_EQ(spotListInsertAt(0, x, nullptr), spotErrNone);
    EXPECT_EQ(spotListUnlink(x, nullptr), spotErrNone);
    EXPECT_EQ(spotListNth(0, nullptr), nullptr);
    EXPECT_EQ(spotListRemoveAt(0, nullptr), nullptr);
    // Returns nothing to compare; the check is that the call comes back.
    spotListFreeAll(nullptr);
    spotNodeFree(x);
}

// The two calls treat an index outside the list differently. In "ABC" at 7, spotListNth gives
// null, while spotListRemoveAt falls back to the tail, takes C and leaves "AB". A negative index
// does the same.
TEST(SpotList, NthAndRemoveAtFindTheirNode) {
    // removeLeft: the list after spotListRemoveAt at the same index; "-"
    // where nothing is there.
    struct Case {
        const char* start;
        int index;
        char nth;
        char removed;
        const char* removeLeft;
    } cases[] = {
        {"ABC", 0, 'A', 'A', "BC"}, {"ABC", 1, 'B', 'B', "AC"}, {"ABC", 2, 'C', 'C', "AB"},
        {"ABC", 3, '-', 'C', "AB"}, {"ABC", 7, '-', 'C', "AB"}, {"ABC", -1, '-', 'C', "AB"},
        {"A", 0, 'A', 'A', ""},     {"", 0, '-', '-', ""},      {"", -1, '-', '-', ""},
    };
    // Turns a null result into '-', so that a missing node can stand in the table like a letter.
    auto nameOf = [](const SpotNode_t* n) { return n ? n->rec.name[0] : '-'; };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " at " + std::to_string(c.index));
        TestList t(c.start);
        // Looked up before the removal, which shifts the later nodes down by one index.
        EXPECT_EQ(nameOf(spotListNth(c.index, &t.list)), c.nth);
        SpotNode_t* removed = spotListRemoveAt(c.index, &t.list);
        EXPECT_EQ(nameOf(removed), c.removed);
        EXPECT_EQ(describe(t.list), c.removeLeft);
        // For the empty list removed is null, so this also relies on spotNodeFree accepting null.
        spotNodeFree(removed);
    }
}

TEST(SpotList, NthOfLastIsTheTail) {
    TestList t("ABCD");
    // Compares the pointers, not the names: index 3 of four nodes has to be the node that the tail
    // points to.
    EXPECT_EQ(spotListNth(t.list.count - 1, &t.list), t.list.tail);
}

// The table relies on a taken-out node still knowing its former follower.
TEST(SpotList, RemovedNodeKeepsItsLinks) {
    TestList t("ABC");
    // The three pointers are taken before the removal, because afterwards index 1 would already
    // name C.
    SpotNode_t* a = spotListNth(0, &t.list);
    SpotNode_t* b = spotListNth(1, &t.list);
    SpotNode_t* c = spotListNth(2, &t.list);
    SpotNode_t* removed = spotListRemoveAt(1, &t.list);
    ASSERT_EQ(removed, b);
    // The neighbours now point to each other, but the node taken out still points to both of them,
    // so a loop standing on it can go on through next. That holds until the node is freed.
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(describe(t.list), "AC");
    spotNodeFree(removed);
}

TEST(SpotList, UnlinkOnlyWhatTheListHolds) {
    struct Case {
        const char* start;
        int index;  // of the node to unlink; -1: a node of another list
        ASInt16 result;
        const char* after;
    } cases[] = {
        {"ABC", 0, spotOk, "BC"}, {"ABC", 1, spotOk, "AC"},        {"ABC", 2, spotOk, "AB"},
        {"A", 0, spotOk, ""},     {"ABC", -1, spotErrNone, "ABC"}, {"", -1, spotErrNone, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " unlink " + std::to_string(c.index));
        TestList t(c.start);
        TestList other("XY");
        // For -1 this is Y, a properly linked node that merely belongs to the other list. The
        // unlink has to notice that, and leave both lists as they were.
        SpotNode_t* node =
            c.index < 0 ? spotListNth(1, &other.list) : spotListNth(c.index, &t.list);
        EXPECT_EQ(spotListUnlink(node, &t.list), c.result);
        EXPECT_EQ(describe(t.list), c.after);
        EXPECT_EQ(describe(other.list), "XY");
        // Ownership differs by result: after a successful unlink the node belongs to the test and
        // must be freed here, while a refused one is still linked in other, whose destructor frees
        // it.
        if (c.result == spotOk) {
            // A second unlink of the same node finds it gone: the count stays.
            EXPECT_EQ(spotListUnlink(node, &t.list), spotErrNone);
            EXPECT_EQ(describe(t.list), c.after);
            spotNodeFree(node);
        }
    }
}

TEST(SpotList, FreeAllEmptiesAndClearsScanned) {
    for (const char* start : {"", "A", "ABCDE"}) {
        SCOPED_TRACE(start);
        TestList t(start);
        // Set by hand, so that the zero checked below must come from the call and not from the
        // initial state.
        t.list.scanned = 1;
        // The destructor calls it a second time on the emptied list, so freeing has to leave the
        // list in a state that can be freed again.
        spotListFreeAll(&t.list);
        EXPECT_EQ(describe(t.list), "");
        EXPECT_EQ(t.list.head, nullptr);
        EXPECT_EQ(t.list.scanned, 0);
    }
}

// count is 16-bit: the list refuses a node rather than let it wrap.
// Look-ups by name in a full list, as nodes are linked at both ends and in
// the middle, unlinked, and renamed in place.
TEST(SpotList, NamesAreFoundInAListOfAnyLength) {
    TestList t;
    auto nameOfIndex = [](int i) { return "Ink " + std::to_string(i); };
    // Goes through spotSetName rather than name[0], since these names are longer than one letter.
    auto named = [](const std::string& name) {
        SpotColor_t rec{};
        spotSetName(&rec, name.c_str());
        return spotNodeNew(&rec);
    };
    // 0 .. n-1 in order: evens appended, odds put back between them.
    const int n = kSpotListMaxCount;
    for (int i = 0; i < n; i += 2)
        ASSERT_EQ(spotListAppend(named(nameOfIndex(i)), &t.list), spotOk);
    // When i is inserted, the list holds 0 to i-1 followed by i+1, i+3 and so on, so index i is
    // the gap before i+1. With i = 1, the nodes 0, 2, 4 become 0, 1, 2, 4.
    for (int i = 1; i < n; i += 2)
        ASSERT_EQ(spotListInsertAt(i, named(nameOfIndex(i)), &t.list), i);
    ASSERT_EQ(t.list.count, n);
    SpotNode_t* refused = TestList::node('X');
    EXPECT_EQ(spotListInsertAt(0, refused, &t.list), spotErrNone);
    // A refused node must not be left behind in the look-up either; the test frees it next, and a
    // later search would reach freed memory.
    EXPECT_EQ(spotListFind("X", &t.list), nullptr);
    spotNodeFree(refused);

    // Takes in both ends and the middle, and nodes of both kinds: those appended and those
    // inserted between others.
    for (int i : {0, 1, 2, n / 2, n - 2, n - 1}) {
        SCOPED_TRACE(i);
        SpotNode_t* node = spotListFind(nameOfIndex(i).c_str(), &t.list);
        ASSERT_NE(node, nullptr);
        // Checks the search by name against the count by position; the two must agree on the same
        // node.
        EXPECT_EQ(node, spotListNth(i, &t.list));
        EXPECT_EQ(std::string(node->rec.name), nameOfIndex(i));
    }
    // "Ink" begins the name of each numbered node, so this fails if a prefix were enough to match.
    EXPECT_EQ(spotListFind("Ink", &t.list), nullptr);
    // One past the last index, a name that was never given to a node.
    EXPECT_EQ(spotListFind(nameOfIndex(n).c_str(), &t.list), nullptr);
    EXPECT_EQ(spotListFind(nullptr, &t.list), nullptr);

    // Unlinked, a node is found no more, and unlinked again it is refused.
    SpotNode_t* middle = spotListNth(n / 2, &t.list);
    ASSERT_EQ(spotListUnlink(middle, &t.list), spotOk);
    EXPECT_EQ(spotListFind(nameOfIndex(n / 2).c_str(), &t.list), nullptr);
    EXPECT_EQ(spotListUnlink(middle, &t.list), spotErrNone);
    // The follower has moved up into the gap. With ten nodes, index 5 would now hold "Ink 6".
    EXPECT_EQ(std::string(spotListNth(n / 2, &t.list)->rec.name), nameOfIndex(n / 2 + 1));
    spotNodeFree(middle);

    // A node renamed in place is found under its new name only.
    SpotNode_t* last = t.list.tail;
    spotSetName(&last->rec, "Renamed");
    // The order matters: the record is renamed first and the list is told afterwards. The old name
    // has to be passed in, because the record no longer holds it. It is still number n - 1,
    // although the node now stands at index n - 2.
    spotListRenamed(last, nameOfIndex(n - 1).c_str(), &t.list);
    EXPECT_EQ(spotListFind("Renamed", &t.list), last);
    EXPECT_EQ(spotListFind(nameOfIndex(n - 1).c_str(), &t.list), nullptr);
    // Unlinking must still work after a rename, when the node is known under a name other than the
    // one it was inserted with.
    EXPECT_EQ(spotListUnlink(last, &t.list), spotOk);
    spotNodeFree(last);
    // Two nodes were unlinked, and the refused X was never counted. That leaves room for just the
    // two nodes added below.
    EXPECT_EQ(t.list.count, n - 2);
    // With pos 0, rfind looks at the start of the text alone. A sound list begins with "Ink 0", so
    // "broken" there can only be a message from describe.
    EXPECT_EQ(describe(t.list).rfind("broken", 0), std::string::npos);

    // Of two nodes of one name, the one nearer the head.
    SpotNode_t* first = TestList::node('D');
    SpotNode_t* second = TestList::node('D');
    // The second node goes in first, so the node nearer the head is the younger one. A look-up
    // that went by age instead of position would return the wrong node.
    spotListAppend(second, &t.list);
    spotListInsertAt(0, first, &t.list);
    EXPECT_EQ(spotListFind("D", &t.list), first);
}

TEST(SpotList, FullListRefusesMore) {
    TestList t;
    // The nodes share one name, so this also shows that duplicates are accepted up to the limit.
    for (int i = 0; i < kSpotListMaxCount; ++i)
        ASSERT_EQ(spotListAppend(TestList::node('A'), &t.list), spotOk);
    SpotNode_t* extra = TestList::node('X');
    // A refusal leaves the node with the caller, which is why the same one can be offered three
    // times and freed once.
    EXPECT_EQ(spotListAppend(extra, &t.list), spotErrNone);
    EXPECT_EQ(spotListInsertAt(0, extra, &t.list), spotErrNone);
    EXPECT_EQ(spotListInsertAt(kSpotIndexEnd, extra, &t.list), spotErrNone);
    EXPECT_EQ(t.list.count, kSpotListMaxCount);
    EXPECT_EQ(t.list.head->rec.name[0], 'A');
    spotNodeFree(extra);
}

// ---- Records -------------------------------------------------------------

// Each text parsed into a record that starts as plate 42 with opacity 0.5,
// and the separation text of the result.
TEST(SpotRecord, LayerTextParsesAndFormats) {
    // Both start values differ from zero, so a field that was left alone can be told from one that
    // was set to 0: "X7" keeps 42, while "0" sets the number to 0.
    constexpr ASInt16 kStartNumber = 42;
    constexpr float kStartOpacity = 0.5f;
    struct Case {
        const char* text;
        // False does not mean that the record is unchanged. "Vx" is refused, yet leaves code V,
        // number 0 and opacity 0 behind.
        bool ok;
        char code;
        ASInt16 number;
        // True for the rows that end with code V or B, including the refused ones such as "V-3".
        bool opacityZeroed;
        // Made from the record, not from the input, so it need not match the text: "P7" comes back
        // as "Process" and "12abc" as "12".
        const char* formatted;
    } cases[] = {
        {"5", true, spotCodePlate, 5, false, "5"},
        {"Process", true, 'P', 0, false, "Process"},
        {"V3", true, 'V', 3, true, "V3"},
        {"v3", true, 'V', 3, true, "V3"},
        {"V", true, 'V', 0, true, "V0"},
        {"B", true, 'B', 0, true, "B"},
        {"b", true, 'B', 0, true, "B"},
        {"0", false, spotCodePlate, 0, false, "0"},
        {"X7", false, 'X', kStartNumber, false, "X"},
        {"", false, spotCodePlate, 0, false, "0"},
        {"12abc", true, spotCodePlate, 12, false, "12"},
        {"P7", true, 'P', 0, false, "Process"},
        {"p", false, 'p', kStartNumber, false, "p"},
        {"-5", false, '-', kStartNumber, false, "-"},
        {" ", false, ' ', kStartNumber, false, ""},
        {"Vx", false, 'V', 0, true, "V0"},
        {"V 4", true, 'V', 4, true, "V4"},
        {"V-3", false, 'V', -3, true, "V-3"},
        // Numbers beyond 16 bits saturate.
        {"99999999999999999999", true, spotCodePlate, 32767, false, "32767"},
        {"V99999999999", true, 'V', 32767, true, "V32767"},
        {"V-99999999999", false, 'V', -32768, true, "V-32768"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        SpotColor_t rec{};
        rec.number = kStartNumber;
        rec.opacity = kStartOpacity;
        EXPECT_EQ(spotParseLayer(c.text, &rec), c.ok);
        EXPECT_EQ(rec.code, c.code);
        EXPECT_EQ(rec.number, c.number);
        // Exact comparison is sound here, since 0 and 0.5 have exact binary forms.
        EXPECT_EQ(rec.opacity, c.opacityZeroed ? 0.0f : kStartOpacity);
        // The longest results in the table, "Process" and "V-32768", need 8 bytes with the closing
        // NUL.
        char text[kSpotLayerTextSize];
        spotFormatLayer(&rec, text);
        EXPECT_STREQ(text, c.formatted);
    }
}

TEST(SpotRecord, LayerTextWithoutRecordOrText) {
    SpotColor_t rec{};
    rec.number = 3;
    EXPECT_FALSE(spotParseLayer("5", nullptr));
    EXPECT_FALSE(spotParseLayer(nullptr, &rec));
    EXPECT_EQ(rec.number, 3);
    // Filled beforehand, so that the empty string must have been written by the call.
    char text[kSpotLayerTextSize] = "junk";
    spotFormatLayer(nullptr, text);
    EXPECT_STREQ(text, "");
}

// One rule for every float the table keeps as 16.16 (inks, opacities):
// halves round up, the fraction is cut toward zero, the 32-bit range is
// pinned at its ends, and NaN is no ink.
TEST(SpotRecord, FloatsBecomeFixedByOneRule) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct {
        double v;
        ASFixed fixed;
    } cases[] = {
        {0.0, 0},
        {1.0, kSpotFullInk},
        {0.5, 0x8000},
        {1.0 / 65536, 1},
        {0.4 / 65536, 0},  // 0.9, cut
        {0.5 / 65536, 1},  // 1.0: the half rounds up
        {-0.5, -0x7fff},   // -32767.5, cut toward zero
        {32767.0, 0x7fff0000},
        {32768.0, INT32_MAX},       // just beyond the range
        {-32768.0, INT32_MIN + 1},  // -2147483647.5, cut
        {-32769.0, INT32_MIN},
        {1e300, INT32_MAX},
        {-1e300, INT32_MIN},
        {kInf, INT32_MAX},
        {-kInf, INT32_MIN},
        {std::nan(""), 0},
        {-std::nan(""), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        // In C++, converting a double outside the range of the integer type, or a NaN, is
        // undefined, so these cases have to be sorted out before the cast. For an ordinary value
        // the sum is v * 65536 + 0.5.
        EXPECT_EQ(spotFixedFromFloat(c.v), c.fixed);
    }
}

TEST(SpotRecord, OpacityIsTheWeightedInk) {
    struct Case {
        ASFixed c, m, y, k;
        // The inks weigh 0.45, 0.35, 0.20 and 1, and the sum is divided by 65535. Full ink is
        // 65536, so black alone gives 65536/65535 = 1.0000153, and four full inks give twice that.
        float opacity;
    } cases[] = {
        {0, 0, 0, kSpotFullInk, 1.0000153f},  // 1/65535, not 1/65536
        {kSpotFullInk, kSpotFullInk, kSpotFullInk, kSpotFullInk, 2.0000305f},
        {0, 0, 0, 0, 0.0f},
        {kSpotFullInk, 0, 0, 0, 0.45000687f},
        {0, kSpotFullInk, 0, 0, 0.35000533f},
        {0, 0, kSpotFullInk, 0, 0.20000306f},
        {0, 0, 0, kSpotFullInk / 2, 0.50000763f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.c << " " << c.m << " " << c.y << " " << c.k);
        SpotColor_t rec{};
        rec.cmykEquiv[0] = c.c;
        rec.cmykEquiv[1] = c.m;
        rec.cmykEquiv[2] = c.y;
        rec.cmykEquiv[3] = c.k;
        spotComputeOpacity(&rec);
        // Compared to the last bit, so rearranging the float arithmetic can be enough to fail a
        // row.
        EXPECT_EQ(rec.opacity, c.opacity);
    }
    spotComputeOpacity(nullptr);
}

// The whole name must match, including case: a trailing blank, a missing letter or an extra one is
// enough to say no, and so is a null name.
TEST(SpotRecord, ProcessNamesExactly) {
    struct Case {
        const char* name;
        bool process;
    } cases[] = {
        {"Cyan", true},   {"Magenta", true}, {"Yellow", true},  {"Black", true}, {"cyan", false},
        {"Cyan ", false}, {"Blac", false},   {"BlackX", false}, {"", false},     {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(none)");
        EXPECT_EQ(spotIsProcessName(c.name), c.process);
    }
}

TEST(SpotRecord, SetNameCutsLongNames) {
    SpotColor_t rec{};
    std::string longName(100, 'n');
    spotSetName(&rec, longName.c_str());
    // One byte less than the field, because the last one is needed for the NUL that ends the
    // string.
    EXPECT_EQ(std::string(rec.name), longName.substr(0, kSpotNameSize - 1));
    // Written over the long name still in the field: the new NUL must hide the remaining n's.
    spotSetName(&rec, "PANTONE 185 C");
    EXPECT_STREQ(rec.name, "PANTONE 185 C");
}

// ---- Against the real host -----------------------------------------------

class HostedRecord : public ::testing::Test {
protected:
    // The host and the table keep their state outside the test object, so both are cleared before
    // a test and again after it. The connection comes first, as the other steps are of no use
    // without it.
    void SetUp() override {
        ASSERT_TRUE(testing_support::connectPluginInProcess());
        host::av::resetForTests();
        spotTableResetState();
    }
    void TearDown() override {
        spotTableResetState();
        host::av::resetForTests();
    }

    // A document as Ghostscript writes it, opened as a user would.
    static AVDoc open() { return host::av::openDocument(testing_support::fixture("spots.pdf")); }
    // Asks the host itself rather than the table, so the tests can compare what the table believes
    // with what the document really carries.
    static bool needsSave(AVDoc doc) {
        return (host::pd::flags(host::av::pdDocument(doc)) & PDDocNeedsSave) != 0;
    }
};

TEST_F(HostedRecord, ModifiedMarkSetsAndClearsTheFrontDocumentsFlag) {
    AVDoc doc = open();
    ASSERT_FALSE(needsSave(doc));

    spotSetModified(true);
    EXPECT_TRUE(spotIsModified());
    // docDirtySet is kept apart from the mark: it records that the table has set the flag on a
    // document, which is what allows the table to clear that flag later.
    EXPECT_TRUE(docDirtySet);
    EXPECT_TRUE(needsSave(doc));

    // A second change leaves the mark as it is.
    spotSetModified(true);
    EXPECT_TRUE(needsSave(doc));

    spotSetModified(false);
    EXPECT_FALSE(spotIsModified());
    EXPECT_FALSE(docDirtySet);
    EXPECT_FALSE(needsSave(doc));
}

TEST_F(HostedRecord, ModifiedMarkWithoutDocumentOnlyRecords) {
    ASSERT_EQ(host::av::front(), nullptr);
    spotSetModified(true);
    EXPECT_TRUE(spotIsModified());
    // No document was there to take the flag, so there is nothing to clear later, although the
    // change itself is remembered.
    EXPECT_FALSE(docDirtySet);
    spotSetModified(false);
    EXPECT_FALSE(spotIsModified());

    // The document closed between the change and the clear.
    AVDoc doc = open();
    spotSetModified(true);
    // The document that carried the flag is gone before the clear, which must still drop both
    // records without a document to work on.
    host::av::closeDocument(doc);
    spotSetModified(false);
    EXPECT_FALSE(spotIsModified());
    EXPECT_FALSE(docDirtySet);
}

// The mark set on one document and cleared while another is in front: the
// other's own unsaved work keeps its flag, and the first keeps its own.
TEST_F(HostedRecord, ModifiedMarkClearsOnlyTheFlagItSet) {
    AVDoc first = open();
    spotSetModified(true);
    AVDoc second = open();
    ASSERT_EQ(host::av::front(), second);
    // Set directly through the host, standing for unsaved work that the table knows nothing about.
    PDDocSetFlags(AVDocGetPDDoc(second), PDDocNeedsSave);

    // Clearing the flag of whichever document is in front would wrongly mark the second one as
    // saved.
    spotSetModified(false);
    EXPECT_FALSE(spotIsModified());
    EXPECT_FALSE(docDirtySet);
    EXPECT_TRUE(needsSave(first));
    EXPECT_TRUE(needsSave(second));
}

TEST_F(HostedRecord, ProcessParentsAndSpecialRecords) {
    const ASAtom parent = ASAtomFromString("CMYKParent");
    const ASAtom spot = ASAtomFromString("CS0");
    struct Case {
        ASAtom csName;
        char code;
        ASInt16 merged;
        bool cmykParent;
        // Any one of three things makes a record special: the parent's colour space, a nonzero
        // merged, or a code other than spotCodePlate. The rows switch them on one at a time, and a
        // null colour space name counts as none of them.
        bool special;
    } cases[] = {
        {parent, spotCodePlate, 0, true, true},
        {spot, spotCodePlate, 0, false, false},
        {spot, spotCodePlate, 1, false, true},
        {spot, 'V', 0, false, true},
        {spot, 'B', 0, false, true},
        {spot, 'P', 0, false, true},
        {ASAtomNull, spotCodePlate, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.csName << " '" << c.code << "' " << c.merged);
        SpotColor_t rec{};
        rec.csName = c.csName;
        rec.code = c.code;
        rec.merged = c.merged;
        EXPECT_EQ(spotIsCmykParent(&rec), c.cmykParent);
        EXPECT_EQ(spotIsSpecial(&rec), c.special);
    }
    EXPECT_FALSE(spotIsCmykParent(nullptr));
    EXPECT_FALSE(spotIsSpecial(nullptr));
}

}  // namespace
