// The spot table's operations and the palette's moves and commands, on the
// real host in-process. Each case is one line of the table notation
// (spot_notation.h): the table before, the operation, the table after.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "host/av/host_av.h"
#include "host/pd/host_pd.h"
#include "host_services/host_services.h"
#include "table/spot_table.h"
#include "table/spot_undo.h"
#include "table/spot_view.h"
#include "tests/plugin/in_process_host.h"
#include "tests/support/test_support.h"
#include "tests/table/spot_notation.h"

namespace {

using spot_notation::describe;
using spot_notation::describeTable;
using spot_notation::record;
using spot_notation::setTable;

class SpotOps : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::connectPluginInProcess());
        host::av::resetForTests();
        spotTableResetState();
    }
    void TearDown() override {
        spotTableResetState();
        host::av::resetForTests();
    }
};

// The list (by the notation's tokens) that a case works on.
SpotList_t* listNamed(char which) { return which == 'P' ? &processList : &sepList; }

// ---- Adding and removing ---------------------------------------------------

TEST_F(SpotOps, Add) {
    struct Case {
        const char* start;
        int index;
        const char* rec;
        char list;  // 'S' separation list, 'P' process list, '-' none given
        ASInt16 rc;
        const char* after;
    } cases[] = {
        // The scan adds at the end; numbers follow the record above.
        {"CMYK", kSpotIndexEnd, "Red", '-', 0, "CMYK, Red 5 | 5 0 0 cmyk"},
        {"CMYK, Red 5", kSpotIndexEnd, "Gold", 'S', 0, "CMYK, Red 5, Gold 6 | 6 0 0 cmyk"},
        {"Red 5", kSpotIndexEnd, "Gold", 'S', 0, "Red 5, Gold 6 | 6 0 0"},
        {"", kSpotIndexEnd, "Red", 'S', 0, "Red 5 | 5 0 0"},
        // Directly below Cyan an unnumbered colour prints on plate 1; below
        // Black it takes 5 and pushes the others down.
        {"CMYK, Red 5, Gold 6", 1, "Teal", 'S', 0,
         "Cyan 1, Teal 1m, Magenta 2, Yellow 3, Black 4, Red 5, Gold 6 | 6 0 0 cmyk"},
        {"CMYK, Red 5, Gold 6", 4, "Teal", 'S', 0, "CMYK, Teal 5, Red 6, Gold 7 | 7 0 0 cmyk"},
        {"CMYK, Red 5", 3, "Teal", 'S', 0,
         "Cyan 1, Magenta 2, Yellow 3, Teal 3m, Black 4, Red 5 | 5 0 0 cmyk"},
        // Nothing goes above Cyan.
        {"CMYK, Red 5", 0, "Teal", 'S', 0,
         "Cyan 1, Teal 1m, Magenta 2, Yellow 3, Black 4, Red 5 | 5 0 0 cmyk"},
        {"Red 5, Gold 6", 0, "Teal", 'S', 0, "Teal 5, Red 6, Gold 7 | 7 0 0"},
        {"Red 5, Gold 6", 1, "Teal", 'S', 0, "Red 5, Teal 6, Gold 7 | 7 0 0"},
        // At the end after a varnish a plain colour is the next varnish;
        // behind a base it is the next varnish or plate, above the base.
        {"Red 5, Gold V1o", kSpotIndexEnd, "Teal", 'S', 0, "Red 5, Gold V1o, Teal V2o | 5 2 0"},
        {"Red 5, Base B", kSpotIndexEnd, "Teal", 'S', 0, "Red 5, Teal 6, Base B | 6 0 1"},
        {"Red 5, Gold V1o, Base B", 9, "Teal", 'S', 0, "Red 5, Gold V1o, Teal V2o, Base B | 5 2 1"},
        {"Base B", kSpotIndexEnd, "Teal", 'S', 0, "Teal 5, Base B | 5 0 1"},
        {"CMYK, Base B", kSpotIndexEnd, "Teal", 'S', 0, "CMYK, Teal 5, Base B | 5 0 1 cmyk"},
        // Refused: a name already there, a process colour.
        {"Red 5, Gold 6", kSpotIndexEnd, "Gold", 'S', spotErrDuplicate, "Red 5, Gold 6 | 6 0 0"},
        {"CMYK", kSpotIndexEnd, "Magenta", 'S', 0, "CMYK | 4 0 0 cmyk"},
        {"Red 5", kSpotIndexEnd, "Black 7", 'P', 0, "Red 5 | 5 0 0"},
        {"/ Teal P", kSpotIndexEnd, "Teal P", 'P', spotErrDuplicate, "/ Teal P | 4 0 0"},
        // Only the target list counts for duplicates.
        {"Teal 5", kSpotIndexEnd, "Teal P", 'P', 0, "Teal 5 / Teal P | 5 0 0"},
        // The process list takes the index as it is and numbers nothing.
        {"Red 5 / Teal P", kSpotIndexEnd, "Gold P", 'P', 0, "Red 5 / Teal P, Gold P | 5 0 0"},
        {"Red 5 / Teal P", 0, "Gold P", 'P', 0, "Red 5 / Gold P, Teal P | 5 0 0"},
        {"/ Teal P", -4, "Gold P", 'P', 0, "/ Teal P, Gold P | 4 0 0"},
        // A negative index places a numbered record at its sorted place (the
        // stored definitions); the number is then derived from above.
        {"Red 5, Gold 6", -1, "Teal 5m", 'S', 0, "Red 5, Teal 5m, Gold 6 | 6 0 0"},
        {"Red 5, Gold 6", -1, "Teal 9", 'S', 0, "Red 5, Gold 6, Teal 7 | 7 0 0"},
        {"Red 5, Base B", -1, "Gold V2", 'S', 0, "Red 5, Gold V1o, Base B | 5 1 1"},
        {"Red 5, Gold V1o", -1, "Base B", 'S', 0, "Red 5, Gold V1o, Base B | 5 1 1"},
        {"CMYK, Red 5", -1, "Teal 2m", 'S', 0,
         "Cyan 1, Magenta 2, Teal 2m, Yellow 3, Black 4, Red 5 | 5 0 0 cmyk"},
        // A number below the process plates, or an odd code, sorts before
        // Cyan; it lands below it instead.
        {"CMYK, Red 5", -1, "Teal 0", 'S', 0,
         "Cyan 1, Teal 1m, Magenta 2, Yellow 3, Black 4, Red 5 | 5 0 0 cmyk"},
        {"CMYK, Red 5", -1, "Teal X3", 'S', 0,
         "Cyan 1, Teal X1, Magenta 2, Yellow 3, Black 4, Red 5 | 5 0 0 cmyk"},
        // Adding a base or varnish sets its overprint.
        {"Red 5", kSpotIndexEnd, "Gold Bo", 'S', 0, "Red 5, Gold B | 5 0 1"},
        {"Red 5", -1, "Gold V1", 'S', 0, "Red 5, Gold V1o | 5 1 0"},
        // Numbers and counters stop at 32767 instead of wrapping.
        {"Red 5, Gold 32767", kSpotIndexEnd, "Teal", 'S', 0,
         "Red 5, Gold 32767, Teal 32767 | 32767 0 0"},
        {"Red 5, Gold V32767o", kSpotIndexEnd, "Teal", 'S', 0,
         "Red 5, Gold V32767o, Teal V32767o | 5 32767 0"},
        {"Red 32767, Base B", kSpotIndexEnd, "Teal", 'S', 0, "Teal 5, Red 6, Base B | 6 0 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " + " + c.rec + " at " + std::to_string(c.index));
        setTable(c.start);
        const SpotColor_t rec = record(c.rec);
        EXPECT_EQ(spotAdd(c.index, &rec, c.list == '-' ? nullptr : listNamed(c.list)), c.rc);
        EXPECT_EQ(describeTable(), c.after);
    }
}

TEST_F(SpotOps, AddKeepsTheCallersRecordAndATerminatedName) {
    EXPECT_EQ(spotAdd(0, nullptr, &sepList), spotErrNoNode);

    SpotColor_t rec = record("Teal");
    std::memset(rec.name, 'n', sizeof rec.name);  // no terminator
    ASSERT_EQ(spotAdd(kSpotIndexEnd, &rec, &sepList), spotOk);
    EXPECT_EQ(rec.number, -1);
    ASSERT_NE(sepList.head, nullptr);
    EXPECT_EQ(std::string(sepList.head->rec.name), std::string(kSpotNameSize - 1, 'n'));
    EXPECT_EQ(sepList.head->rec.number, 5);
    // The same 63 bytes are the same name.
    EXPECT_EQ(spotAdd(kSpotIndexEnd, &rec, &sepList), spotErrDuplicate);
}

TEST_F(SpotOps, Remove) {
    struct Case {
        const char* start;
        int index;
        char list;
        ASInt16 rc;
        const char* after;
    } cases[] = {
        // The first record of a merged group hands its plate on.
        {"Red 5, Red2 5m, Gold 6", 0, 'S', 0, "Red2 5, Gold 6 | 6 0 0"},
        {"Red 5, Red2 5m, Red3 5m, Gold 6", 0, 'S', 0, "Red2 5, Red3 5m, Gold 6 | 6 0 0"},
        {"Red 5, Red2 5m, Gold 6", 1, 'S', 0, "Red 5, Gold 6 | 6 0 0"},
        {"Red 5, Gold 6, Teal 7", 1, 'S', 0, "Red 5, Teal 6 | 6 0 0"},
        // Out of range: the last record.
        {"Red 5, Gold 6, Teal 7", 7, 'S', 0, "Red 5, Gold 6 | 6 0 0"},
        {"Red 5, Gold 6, Teal 7", -2, 'S', 0, "Red 5, Gold 6 | 6 0 0"},
        {"", 0, 'S', spotErrNone, "| 4 0 0"},
        {"/ Teal P", 0, 'S', spotErrNone, "/ Teal P | 4 0 0"},
        // Varnishes and the base leave their counters.
        {"Red 5, Gold V1o, Teal V2o, Base B", 1, 'S', 0, "Red 5, Teal V1o, Base B | 5 1 1"},
        {"Red 5, Base B", 1, 'S', 0, "Red 5 | 5 0 0"},
        {"Red 5, Base B, Base2 Bm", 1, 'S', 0, "Red 5, Base2 B | 5 0 1"},
        {"CMYK, Red 5", 4, 'S', 0, "CMYK | 4 0 0 cmyk"},
        // The process list has no numbers to keep.
        {"Red 5 / Teal P, Gold P", 0, 'P', 0, "Red 5 / Gold P | 5 0 0"},
        {"Red 5 / Teal P, Gold P", 9, 'P', 0, "Red 5 / Teal P | 5 0 0"},
        {"Red 5", 0, 'P', spotErrNone, "Red 5 | 5 0 0"},
        // Counters stop at the 16-bit limit instead of wrapping.
        {"Red 5, Gold 6 | -32768 0 0", 9, 'S', 0, "Red 5 | -32768 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " - " + std::to_string(c.index));
        setTable(c.start);
        EXPECT_EQ(spotRemove(c.index, listNamed(c.list), nullptr), c.rc);
        EXPECT_EQ(describeTable(), c.after);
    }
    EXPECT_EQ(spotRemove(0, nullptr, nullptr), spotErrNone);
}

TEST_F(SpotOps, RemoveHandsTheNodeOver) {
    setTable("Red 5, Gold 6");
    SpotNode_t* out = reinterpret_cast<SpotNode_t*>(1);
    ASSERT_EQ(spotRemove(0, &sepList, &out), spotOk);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out->rec.name, "Red");
    EXPECT_EQ(describeTable(), "Gold 5 | 5 0 0");
    spotNodeFree(out);

    setTable("");
    EXPECT_EQ(spotRemove(0, &sepList, &out), spotErrNone);
    EXPECT_EQ(out, nullptr);
}

TEST_F(SpotOps, ReleaseFollower) {
    struct Case {
        const char* start;
        int index;          // of the record taken out
        const char* after;  // the list without it, before any renumbering
    } cases[] = {
        {"Red 5, Red2 5m, Gold 6", 0, "Red2 5, Gold 6"},
        {"Red 5, Red2 5m, Red3 5m", 0, "Red2 5, Red3 5m"},  // only the first follower
        {"Base B, Base2 Bm", 0, "Base2 B"},
        {"Gold V1o, Gold2 V1mo", 0, "Gold2 V1o"},
        // A colour merged into a process plate stays on it.
        {"Cyan 1, Teal 1m, Magenta 2", 0, "Teal 1m, Magenta 2"},
        {"Red 5, Gold 6", 0, "Gold 6"},
        {"Red 5", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        setTable(c.start);
        SpotNode_t* node = spotListRemoveAt(c.index, &sepList);
        spotReleaseFollower(node);
        EXPECT_EQ(describe(sepList), c.after);
        spotNodeFree(node);
    }
    spotReleaseFollower(nullptr);
}

// ---- Ordering and numbering ------------------------------------------------

TEST_F(SpotOps, SortedPosition) {
    struct Case {
        const char* start;
        const char* rec;
        ASInt16 pos;
    } cases[] = {
        {"", "Gold V1", 0},
        {"", "Base B", 0},
        {"", "Red 5", 0},
        {"Red 5, Gold 6, Base B", "Teal B", 3},
        {"Red 5, Gold 6", "Base B", 2},
        {"Red 5, Base B", "Gold V1", 1},
        {"Red 5, Gold V1", "Teal V1", 1},
        {"Red 5, Gold V1", "Gold V3", 2},  // no other varnish: at the end
        {"Red 5, Gold V1o, Teal V2o", "Sky V2", 2},
        {"Red 5, Gold V1o, Teal V2o", "Sky V2m", 3},
        {"Red 5, Gold V1o, Teal V2o, Base B", "Sky V7", 3},
        {"Red 5, Gold V1o, Teal V2o", "Sky V-1", 1},
        {"Red 5, Gold 6, Teal 7", "Sky 6", 1},
        {"Red 5, Gold 6, Teal 7", "Sky 6m", 2},
        {"Red 5, Gold 6, Teal 7", "Gold 9", 3},
        {"Red 5, Gold 6, Teal 7", "Gold 6", 2},
        {"Red 5, Gold 6, Teal V1", "Sky 9", 2},
        {"CMYK, Red 5", "Sky 3m", 3},
        {"CMYK, Red 5", "Sky -1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " : " + c.rec);
        setTable(c.start);
        const SpotColor_t rec = record(c.rec);
        EXPECT_EQ(spotSortedPosition(&rec), c.pos);
    }
    EXPECT_EQ(spotSortedPosition(nullptr), -1);
}

TEST_F(SpotOps, AssignNumber) {
    struct Case {
        const char* prev;  // "" for none
        const char* rec;
        const char* next;
        const char* after;
    } cases[] = {
        {"", "Cyan 3", "", "Cyan 3"},  // a parent keeps its number
        {"Red 5", "Black 4", "", "Black 4"},
        // First in the list.
        {"", "Gold V5", "", "Gold V1"},
        {"", "Base B", "", "Base B"},
        {"", "Base B", "Red 5", "Base 5"},
        {"", "Teal", "", "Teal 5"},
        {"", "Teal 9m", "Red 5", "Teal 5"},
        {"", "Teal P", "", "Teal 5"},
        {"", "Teal X2", "", "Teal 5"},
        // Below a record: its code, then its plate or the next.
        {"Red 5", "Teal", "", "Teal 6"},
        {"Red 5", "Teal P", "", "Teal 6"},
        {"Gold V1", "Teal", "", "Teal V2"},
        {"Gold V1", "Teal P", "", "Teal V2"},
        {"Base B", "Teal", "", "Teal B1"},
        {"Red 5", "Teal -1m", "", "Teal 5m"},
        {"Red 5", "Teal 5m", "", "Teal 5m"},
        {"Red 5", "Teal 7m", "", "Teal 6"},
        {"Base B", "Base2 -1m", "", "Base2 Bm"},
        {"Red 5", "Teal", "Red2 5m", "Teal 5m"},
        {"Red 5", "Teal", "Gold 6", "Teal 6"},
        {"Red 5", "Teal", "Gold 6m", "Teal 6"},
        {"Cyan 1", "Teal", "", "Teal 1m"},
        {"Yellow 3", "Teal", "", "Teal 3m"},
        {"Sky 2m", "Teal", "", "Teal 2m"},
        {"Black 4", "Teal", "", "Teal 5"},
        {"Gold V1", "Teal V5", "", "Teal V2"},
        // Codes that still differ.
        {"Red 5", "Teal V3", "", "Teal V1"},
        {"Red 5", "Teal B", "", "Teal B"},
        {"Gold V2", "Base B", "", "Base B"},
        {"Red 5", "Teal X7", "", "Teal X1"},
        // The next number stops at 32767.
        {"Gold 32767", "Teal", "", "Teal 32767"},
        {"Gold 32767", "Teal 9m", "", "Teal 32767"},
        {"Gold V32767", "Teal", "", "Teal V32767"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prev) + " / " + c.rec + " / " + c.next);
        SpotColor_t rec = record(c.rec);
        const SpotColor_t prev = record(c.prev);
        const SpotColor_t next = record(c.next);
        spotAssignNumber(&rec, *c.prev ? &prev : nullptr, *c.next ? &next : nullptr);
        EXPECT_EQ(describe(rec), c.after);
    }
    spotAssignNumber(nullptr, nullptr, nullptr);
}

TEST_F(SpotOps, RenumberFrom) {
    struct Case {
        const char* start;
        int index;
        const char* after;
    } cases[] = {
        {"Red 5, Gold 7, Teal 9 | 9 0 0", 0, "Red 5, Gold 6, Teal 7 | 7 0 0"},
        {"Red 8, Gold 7, Teal 9 | 9 0 0", -3, "Red 5, Gold 6, Teal 7 | 7 0 0"},
        // The first record keeps its number, unless it is the head.
        {"Red 5, Gold 8, Teal 3 | 8 0 0", 1, "Red 5, Gold 8, Teal 9 | 9 0 0"},
        {"Teal 9m, Red 6", 0, "Teal 5, Red 6 | 6 0 0"},
        {"Gold V3o, Teal V7o", 0, "Gold V1o, Teal V2o | 4 2 0"},
        {"Base B4", 0, "Base B | 4 0 1"},
        {"Cyan 7, Magenta 2, Yellow 3, Black 4", 0, "CMYK | 4 0 0 cmyk"},
        // Merged records follow their plate; a plain colour below a varnish
        // becomes one.
        {"Red 5, Red2 9m, Gold 8", 0, "Red 5, Red2 5m, Gold 6 | 6 0 0"},
        {"Red 5, Gold V1o, Teal 6", 0, "Red 5, Gold V1o, Teal V2 | 5 2 0"},
        {"Red 5, Gold V1o, Teal V1o, Base B", 0, "Red 5, Gold V1o, Teal V2o, Base B | 5 2 1"},
        {"CMYK, Teal 9", 0, "CMYK, Teal 5 | 5 0 0 cmyk"},
        // Nothing there: nothing changes.
        {"Red 5, Gold 7 | 9 0 0", 2, "Red 5, Gold 7 | 9 0 0"},
        {"| 9 1 1", 0, "| 9 1 1"},
        // Numbers stop at 32767.
        {"Red 5, Gold 32767, Teal 3 | 5 0 0", 1, "Red 5, Gold 32767, Teal 32767 | 32767 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " from " + std::to_string(c.index));
        setTable(c.start);
        spotRenumberFrom(c.index);
        EXPECT_EQ(describeTable(), c.after);
    }
}

// ---- Queries ---------------------------------------------------------------

TEST_F(SpotOps, LayerTaken) {
    struct Case {
        const char* start;
        const char* rec;
        bool taken;
    } cases[] = {
        {"Red 5, Gold 6", "Sky 5", true},
        {"Red 5, Gold 6", "Sky 7", false},
        {"Red 5, Gold 6", "Red 5", false},  // itself
        {"CMYK, Red 5", "Sky 2", true},
        {"Red 5, Base B", "Sky B", true},
        {"Red 5", "Sky B", false},
        {"Base B, Red 5", "Sky B", false},  // only a base at the end counts
        {"Red 5, Gold V1, Teal V2", "Sky V2", true},
        {"Red 5, Gold V1", "Sky V2", false},
        {"Red 5, Gold V1", "Gold V1", false},
        {"Red 1, Gold V5", "Sky V1", false},  // plates before the varnishes do not count
        {"", "Sky 5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " : " + c.rec);
        setTable(c.start);
        const SpotColor_t rec = record(c.rec);
        EXPECT_EQ(spotLayerTaken(&rec), c.taken);
    }
    EXPECT_FALSE(spotLayerTaken(nullptr));
}

TEST_F(SpotOps, ParentsShownAndHideBlocked) {
    struct Case {
        const char* start;
        bool shown;
        bool blocked;
        int numbered;
    } cases[] = {
        {"Cyan 1, Red 1m, Magenta 2, Yellow 3, Black 4", true, true, 5},
        {"CMYK, Red 4m", true, true, 5},
        {"CMYK, Red 5", true, false, 5},
        {"CMYK, Gold V1, Base B", true, false, 4},
        {"CMYK", true, false, 4},
        {"Red 5, Gold 6, Sky 7, Teal 8, Rose 3", false, false, 5},
        {"Red 5, Cyan 1", false, false, 2},
        {"", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        setTable(c.start);
        EXPECT_EQ(spotParentsShown(), c.shown);
        EXPECT_EQ(spotHideBlocked(), c.blocked);
        EXPECT_EQ(spotCountNumbered(), c.numbered);
    }
}

TEST_F(SpotOps, FindByName) {
    setTable("CMYK, Red 5, Gold V1 / Teal P");
    struct Case {
        const char* name;
        ASInt16 sepIndex;
        ASInt16 processIndex;
        bool found;
    } cases[] = {
        {"Red", 4, -1, true},    {"Gold", 5, -1, true}, {"Teal", -1, 0, true},
        {"Cyan", 0, -1, true},   {"Re", -1, -1, false}, {"red", -1, -1, false},
        {"Red ", -1, -1, false}, {"", -1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spotIndexOfName(c.name, &sepList), c.sepIndex);
        EXPECT_EQ(spotIndexOfName(c.name, &processList), c.processIndex);
        ASFixed ink[4] = {-7, -7, -7, -7};
        ASFixed want[4] = {-7, -7, -7, -7};
        if (c.found) std::memcpy(want, record(c.name).cmykEquiv, sizeof want);
        EXPECT_EQ(spotFindCmyk(c.name, ink), c.found);
        EXPECT_EQ(std::memcmp(ink, want, sizeof ink), 0);
    }
    ASFixed ink[4];
    EXPECT_EQ(spotIndexOfName(nullptr, &sepList), -1);
    EXPECT_EQ(spotIndexOfName("Red", nullptr), -1);
    EXPECT_FALSE(spotFindCmyk(nullptr, ink));
    EXPECT_FALSE(spotFindCmyk("Red", nullptr));
}

// ---- Process parents, clearing, resetting ----------------------------------

TEST_F(SpotOps, ShowProcessParents) {
    struct Case {
        const char* start;
        bool show;
        const char* after;
        int beeps;
    } cases[] = {
        // The parents come and go without touching the numbers below.
        {"Red 5, Gold 6", true, "CMYK, Red 5, Gold 6 | 6 0 0 cmyk", 0},
        {"CMYK, Red 5, Gold 6", false, "Red 5, Gold 6 | 6 0 0", 0},
        {"", true, "CMYK | 4 0 0 cmyk", 0},
        {"CMYK", false, "| 4 0 0", 0},
        // A colour merged into a process plate keeps them: only a beep.
        {"Cyan 1, Red 1m, Magenta 2, Yellow 3, Black 4, Gold 5", false,
         "Cyan 1, Red 1m, Magenta 2, Yellow 3, Black 4, Gold 5 | 5 0 0 cmyk", 1},
        // Already so: nothing changes, the flag included.
        {"CMYK, Red 5 | 5 0 0 nocmyk", true, "CMYK, Red 5 | 5 0 0", 0},
        {"Red 5 | 5 0 0 cmyk", false, "Red 5 | 5 0 0 cmyk", 0},
        // Only parents are taken away, however few head the list.
        {"Black 4, Red 5", false, "Red 5 | 5 0 0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + (c.show ? " show" : " hide"));
        host::av::resetForTests();
        setTable(c.start);
        spotShowProcessParents(c.show);
        EXPECT_EQ(describeTable(), c.after);
        EXPECT_EQ(host::av::beepCount(), c.beeps);
    }
}

TEST_F(SpotOps, ProcessParentsAreFullInksOnTheirPlates) {
    spotShowProcessParents(true);
    const char* names[] = {"Cyan", "Magenta", "Yellow", "Black"};
    const float opacities[] = {0.45000687f, 0.35000533f, 0.20000306f, 1.0000153f};
    const SpotNode_t* node = sepList.head;
    for (int i = 0; i < 4; ++i, node = node->next) {
        SCOPED_TRACE(names[i]);
        ASSERT_NE(node, nullptr);
        const SpotColor_t& rec = node->rec;
        EXPECT_STREQ(rec.name, names[i]);
        EXPECT_TRUE(spotIsCmykParent(&rec));
        EXPECT_TRUE(spotIsSpecial(&rec));
        for (int k = 0; k < 4; ++k) EXPECT_EQ(rec.cmykEquiv[k], k == i ? kSpotFullInk : 0);
        EXPECT_EQ(rec.number, i + 1);
        EXPECT_EQ(rec.code, spotCodePlate);
        EXPECT_EQ(rec.merged, 0);
        EXPECT_EQ(rec.overprint, 1);
        EXPECT_EQ(rec.page, 0);
        EXPECT_EQ(rec.opacity, opacities[i]);
    }
    EXPECT_EQ(node, nullptr);
}

TEST_F(SpotOps, ShowThenHideLeavesTheRestAsItWas) {
    const char* start = "Red 5, Red2 5m, Gold 6, Teal V1o, Base B | 6 1 1";
    setTable(start);
    spotShowProcessParents(true);
    EXPECT_EQ(describeTable(), "CMYK, Red 5, Red2 5m, Gold 6, Teal V1o, Base B | 6 1 1 cmyk");
    spotShowProcessParents(false);
    EXPECT_EQ(describeTable(), start);
    EXPECT_EQ(host::av::beepCount(), 0);
}

TEST_F(SpotOps, ClearAndReset) {
    setTable("CMYK, Red 5, Gold V1o, Base B / Teal P");
    sepList.scanned = 1;
    spotTableClear();
    EXPECT_EQ(describeTable(), "| 4 0 0");
    EXPECT_EQ(sepList.scanned, 0);

    // Reset keeps the display flag: the parents come back when it was set.
    setTable("CMYK, Red 5 / Teal P");
    sepList.scanned = 1;
    spotTableReset();
    EXPECT_EQ(describeTable(), "CMYK | 4 0 0 cmyk");
    EXPECT_EQ(sepList.scanned, 0);
    setTable("Red 5 / Teal P");
    spotTableReset();
    EXPECT_EQ(describeTable(), "| 4 0 0");
}

// A document with Red and Gold, added as the scan adds them, with and
// without the parents; "Total Seps =" is 6 either way.
TEST_F(SpotOps, ScanOrder) {
    for (bool parents : {true, false}) {
        SCOPED_TRACE(parents ? "parents shown" : "parents hidden");
        displayCmyk = parents;
        spotTableReset();
        for (const char* name : {"Red", "Gold", "Red", "Cyan"}) {
            const SpotColor_t rec = record(name);
            spotAdd(kSpotIndexEnd, &rec, nullptr);
        }
        EXPECT_EQ(describeTable(),
                  parents ? "CMYK, Red 5, Gold 6 | 6 0 0 cmyk" : "Red 5, Gold 6 | 6 0 0");
        EXPECT_EQ(plateCount + varnishCount + hasBase, 6);
    }
}

// ---- Moves -----------------------------------------------------------------

constexpr const char* kTen =
    "Red 5, Gold 6, Teal 7, Sky 8, Rose 9, Lime 10, Navy 11, Plum 12, Sand 13, Jade 14";

// A move from `from` to `to` on the table `start` gives `after`, and sets
// the modified mark only when it changed something.
struct MoveCase {
    const char* start;
    int from;
    int to;
    const char* after;
    bool modified;
};

void checkMoves(std::initializer_list<MoveCase> cases, const std::function<void(int, int)>& move) {
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + std::to_string(c.from) + " -> " +
                     std::to_string(c.to));
        setTable(c.start);
        tableModified = false;
        move(c.from, c.to);
        EXPECT_EQ(describeTable(), c.after);
        EXPECT_EQ(spotIsModified(), c.modified);
    }
}

TEST_F(SpotOps, MoveWithin) {
    checkMoves(
        {
            // It lands before the record that stood at `to`.
            {kTen, 5, 8,
             "Red 5, Gold 6, Teal 7, Sky 8, Rose 9, Navy 10, Plum 11, Lime 12, Sand 13, Jade 14 | "
             "14 0 0",
             true},
            {"Red 5, Gold 6, Teal 7", 2, 0, "Teal 5, Red 6, Gold 7 | 7 0 0", true},
            {"Red 5, Gold 6, Teal 7", 0, 3, "Gold 5, Teal 6, Red 7 | 7 0 0", true},
            {"Red 5, Gold 6, Teal 7", 0, 99, "Gold 5, Teal 6, Red 7 | 7 0 0", true},
            {"Red 5, Gold 6, Teal 7", 2, -5, "Teal 5, Red 6, Gold 7 | 7 0 0", true},
            // Its own place, or the next: nothing moves.
            {"Red 5, Gold 6, Teal 7", 1, 1, "Red 5, Gold 6, Teal 7 | 7 0 0", false},
            {"Red 5, Gold 6, Teal 7", 1, 2, "Red 5, Gold 6, Teal 7 | 7 0 0", true},
            // Dropped below Cyan it is merged into plate 1; among the varnishes
            // it becomes one.
            {"CMYK, Red 5, Gold 6", 4, 1,
             "Cyan 1, Red 1m, Magenta 2, Yellow 3, Black 4, Gold 5 | 5 0 0 cmyk", true},
            {"CMYK, Red 5, Gold 6", 5, 0,
             "Cyan 1, Gold 1m, Magenta 2, Yellow 3, Black 4, Red 5 | 5 0 0 cmyk", true},
            {"Cyan 1, Red 1m, Magenta 2, Yellow 3, Black 4, Gold 5", 1, 5,
             "CMYK, Red 5, Gold 6 | 6 0 0 cmyk", true},
            {"Red 5, Gold 6, Teal V1o, Sky V2o", 0, 3, "Gold 5, Teal V1o, Red V2o, Sky V3o | 5 3 0",
             true},
            // A merged record dragged away takes a plate of its own; the head
            // of a group leaves its plate to the next.
            {"Red 5, Red2 5m, Gold 6", 1, 3, "Red 5, Gold 6, Red2 7 | 7 0 0", true},
            {"Red 5, Red2 5m, Gold 6", 0, 3, "Red2 5, Gold 6, Red 7 | 7 0 0", true},
            // Nothing there, or a process parent: nothing happens.
            {"Red 5, Gold 6", 2, 0, "Red 5, Gold 6 | 6 0 0", false},
            {"Red 5, Gold 6", -1, 0, "Red 5, Gold 6 | 6 0 0", false},
            {"", 0, 1, "| 4 0 0", false},
            {"CMYK, Red 5", 0, 5, "CMYK, Red 5 | 5 0 0 cmyk", false},
            {"CMYK, Red 5", 3, 5, "CMYK, Red 5 | 5 0 0 cmyk", false},
        },
        [](int from, int to) { spotMoveWithin(&sepList, from, to, nullptr); });
    // The process list only reorders.
    checkMoves(
        {
            {"Red 5 / Teal P, Gold P, Sky P", 0, 3, "Red 5 / Gold P, Sky P, Teal P | 5 0 0", true},
            {"Red 5 / Teal P, Gold P, Sky P", 2, 0, "Red 5 / Sky P, Teal P, Gold P | 5 0 0", true},
            {"Red 5 / Teal P", 1, 0, "Red 5 / Teal P | 5 0 0", false},
        },
        [](int from, int to) { spotMoveWithin(&processList, from, to, nullptr); });
    spotMoveWithin(nullptr, 0, 1, nullptr);
}

TEST_F(SpotOps, MoveWithinAnEditedCopy) {
    struct Case {
        const char* start;
        int from;
        int to;
        const char* rec;
        const char* after;
        bool modified;
    } cases[] = {
        // The copy keeps its merge and is numbered where it lands.
        {"Red 5, Gold 6, Teal 7", 2, 1, "Teal 5m", "Red 5, Teal 5m, Gold 6 | 6 0 0", true},
        {"Red 5, Gold 6, Teal 7", 0, 2, "Red 9", "Gold 5, Red 6, Teal 7 | 7 0 0", true},
        {"Red 5, Gold 6, Teal 7", 1, 3, "Gold B", "Red 5, Teal 6, Gold B | 6 0 1", true},
        // The list refuses the copy (its name is another record's): the
        // record is put back as it stood.
        {"Red 5, Red2 5m, Gold 6", 0, 3, "Gold 7", "Red 5, Red2 5m, Gold 6 | 6 0 0", false},
        {"Red 5, Red2 5m, Gold 6", 0, 3, "Cyan 7", "Red 5, Red2 5m, Gold 6 | 6 0 0", false},
        // Nothing to take out: the copy is not added either.
        {"", 0, 1, "Teal 5", "| 4 0 0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + c.rec);
        setTable(c.start);
        tableModified = false;
        const SpotColor_t rec = record(c.rec);
        spotMoveWithin(&sepList, c.from, c.to, &rec);
        EXPECT_EQ(describeTable(), c.after);
        EXPECT_EQ(spotIsModified(), c.modified);
    }
}

TEST_F(SpotOps, MoveToProcess) {
    checkMoves(
        {
            {"Red 5, Gold 6, Teal 7", 1, kSpotIndexEnd, "Red 5, Teal 6 / Gold P | 6 0 0", true},
            {"Red 5, Gold 6 / Teal P", 0, kSpotIndexEnd, "Gold 5 / Teal P, Red P | 5 0 0", true},
            {"Red 5, Gold 6 / Teal P", 0, 0, "Gold 5 / Red P, Teal P | 5 0 0", true},
            {"CMYK, Red 5", 4, kSpotIndexEnd, "CMYK / Red P | 4 0 0 cmyk", true},
            {"Cyan 1, Red 1m, Magenta 2, Yellow 3, Black 4", 1, kSpotIndexEnd,
             "CMYK / Red P | 4 0 0 cmyk", true},
            // Merges, varnishes and bases are undone; overprint stays.
            {"Red 5, Red2 5m, Gold 6", 1, kSpotIndexEnd, "Red 5, Gold 6 / Red2 P | 6 0 0", true},
            {"Red 5, Red2 5m, Gold 6", 0, kSpotIndexEnd, "Red2 5, Gold 6 / Red P | 6 0 0", true},
            {"Red 5, Gold V1o", 1, kSpotIndexEnd, "Red 5 / Gold Po | 5 0 0", true},
            {"Red 5, Base B", 1, kSpotIndexEnd, "Red 5 / Base P | 5 0 0", true},
            // A process parent stays, and with the parents shown so does a
            // move from where no record stands; without them that takes the
            // last record.
            {"CMYK, Red 5", 0, kSpotIndexEnd, "CMYK, Red 5 | 5 0 0 cmyk", false},
            {"CMYK, Red 5", 9, kSpotIndexEnd, "CMYK, Red 5 | 5 0 0 cmyk", false},
            {"Red 5, Gold 6", 9, kSpotIndexEnd, "Red 5 / Gold P | 5 0 0", true},
            {"Red 5, Gold 6", -1, kSpotIndexEnd, "Red 5 / Gold P | 5 0 0", true},
            {"CMYK | 4 0 0 nocmyk", 3, kSpotIndexEnd, "CMYK | 4 0 0", false},
            {"CMYK | 4 0 0 nocmyk", 9, kSpotIndexEnd, "CMYK | 4 0 0", false},
            {"| 4 0 0 nocmyk", 0, kSpotIndexEnd, "| 4 0 0", false},
            // The process list already has the name: the record goes back, its
            // group and counters as they were.
            {"Red 5, Red2 5m, Gold 6 / Red P", 0, kSpotIndexEnd,
             "Red 5, Red2 5m, Gold 6 / Red P | 6 0 0", false},
            {"Red 5, Gold V1o, Teal V2o, Base B / Gold P", 1, 0,
             "Red 5, Gold V1o, Teal V2o, Base B / Gold P | 5 2 1", false},
        },
        spotMoveToProcess);
}

TEST_F(SpotOps, MoveToSpot) {
    checkMoves(
        {
            // At the end means just above the varnishes and the base.
            {"Red 5, Gold 6, Teal V1o, Base B / Sky P", 0, kSpotIndexEnd,
             "Red 5, Gold 6, Sky 7, Teal V1o, Base B | 7 1 1", true},
            {"CMYK / Sky P", 0, kSpotIndexEnd, "CMYK, Sky 5 | 5 0 0 cmyk", true},
            {"/ Sky P", 0, kSpotIndexEnd, "Sky 5 | 5 0 0", true},
            {"/ Sky P, Rose P", 9, kSpotIndexEnd, "Rose 5 / Sky P | 5 0 0", true},
            {"/ Sky P, Rose P", 0, kSpotIndexEnd, "Sky 5 / Rose P | 5 0 0", true},
            // Dropped at a place: numbered from its neighbours there.
            {"CMYK / Sky P", 0, 0, "Cyan 1, Sky 1m, Magenta 2, Yellow 3, Black 4 | 4 0 0 cmyk",
             true},
            {"Red 5, Gold 6 / Sky P", 0, 1, "Red 5, Sky 6, Gold 7 | 7 0 0", true},
            {"Red 5, Gold V1o / Sky P", 0, 2, "Red 5, Gold V1o, Sky V2o | 5 2 0", true},
            {"Red 5, Base B / Sky P", 0, 2, "Red 5, Sky 6, Base B | 6 0 1", true},
            // Nothing to move.
            {"Red 5", 0, kSpotIndexEnd, "Red 5 | 5 0 0", false},
            // The separation list already has the name: it stays where it was.
            {"Sky 5 / Rose P, Sky P, Lime P", 1, kSpotIndexEnd,
             "Sky 5 / Rose P, Sky P, Lime P | 5 0 0", false},
        },
        spotMoveToSpot);
}

// Double-click there and back: a former varnish gets its ink opacity back,
// and its overprint off; a colour that has an opacity keeps both.
TEST_F(SpotOps, BackFromProcessWithItsOpacity) {
    setTable("Red 5, Gold V1o, Base B");
    const SpotColor_t gold = record("Gold 5");
    ASSERT_EQ(sepList.head->next->rec.opacity, 0.0f);
    spotMoveToProcess(1, kSpotIndexEnd);
    EXPECT_EQ(describeTable(), "Red 5, Base B / Gold Po | 5 0 1");
    spotMoveToSpot(0, kSpotIndexEnd);
    EXPECT_EQ(describeTable(), "Red 5, Gold 6, Base B | 6 0 1");
    EXPECT_EQ(sepList.head->next->rec.opacity, gold.opacity);
    EXPECT_NE(gold.opacity, 0.0f);

    setTable("Red 5, Gold 6o");
    sepList.tail->rec.opacity = 1.5f;
    spotMoveToProcess(1, kSpotIndexEnd);
    spotMoveToSpot(0, kSpotIndexEnd);
    EXPECT_EQ(describeTable(), "Red 5, Gold 6o | 6 0 0");
    EXPECT_EQ(sepList.tail->rec.opacity, 1.5f);
}

// ---- Applying an edit ------------------------------------------------------

// The palette's commit of a typed separation text: parsed into a copy of
// the record, merged when another record has that plate, then applied.
TEST_F(SpotOps, UpdateFromTypedText) {
    struct Case {
        const char* start;
        int index;
        const char* text;
        const char* after;
        bool modified;  // only a move sets the mark
    } cases[] = {
        {"Red 5, Gold 6, Teal 7", 1, "9", "Red 5, Teal 6, Gold 7 | 7 0 0", true},
        {"Red 5, Gold 6, Teal 7", 2, "5", "Red 5, Teal 5m, Gold 6 | 6 0 0", true},
        {"Red 5, Gold 6, Teal 7", 1, "6", "Red 5, Gold 6, Teal 7 | 7 0 0", true},
        // In place: the records merged into it follow.
        {"Red 5, Gold 6, Teal 7", 1, "5", "Red 5, Gold 5m, Teal 6 | 6 0 0", false},
        {"Red 5, Gold 6, Gold2 6m, Teal 7", 1, "5", "Red 5, Gold 5m, Gold2 5m, Teal 6 | 6 0 0",
         false},
        {"CMYK, Red 5", 4, "2", "Cyan 1, Magenta 2, Red 2m, Yellow 3, Black 4 | 4 0 0 cmyk", true},
        // Made a varnish or the base, and back.
        {"Red 5, Gold 6, Teal 7", 1, "V", "Red 5, Teal 6, Gold V1o | 6 1 0", true},
        {"Red 5, Gold 6, Teal V1o", 0, "v1", "Gold 5, Teal V1o, Red V1mo | 5 1 0", true},
        {"Red 5, Gold 6, Teal 7", 1, "b", "Red 5, Teal 6, Gold B | 6 0 1", true},
        {"Red 5, Gold B", 1, "6", "Red 5, Gold 6 | 6 0 0", true},
        {"Red 5, Gold B", 1, "5", "Red 5, Gold 5m | 5 0 0", false},
        {"Red 5, Gold V1o", 1, "5", "Red 5, Gold 5m | 5 0 0", false},
        // An unnumbered varnish sorts before V1.
        {"Red 5, Gold V1o, Base B", 2, "V", "Red 5, Base V1o, Gold V2o | 5 2 0", true},
        {"Red 5, Base B", 1, "V", "Red 5, Base V1o | 5 1 0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " [" + std::to_string(c.index) + "] = " + c.text);
        setTable(c.start);
        tableModified = false;
        SpotNode_t* node = spotListNth(c.index, &sepList);
        SpotColor_t edit = node->rec;
        ASSERT_TRUE(spotParseLayer(c.text, &edit));
        edit.merged = spotLayerTaken(&edit);
        spotUpdate(c.index, node, &edit);
        EXPECT_EQ(describeTable(), c.after);
        EXPECT_EQ(spotIsModified(), c.modified);
    }
}

TEST_F(SpotOps, UpdateOnlyTheNodeAtItsIndex) {
    setTable("Red 5, Gold 6, Teal 7");
    SpotColor_t edit = record("Gold 9");
    spotUpdate(1, spotListNth(2, &sepList), &edit);  // the wrong node
    spotUpdate(1, nullptr, &edit);
    spotUpdate(1, spotListNth(1, &sepList), nullptr);
    spotUpdate(-1, spotListNth(1, &sepList), &edit);
    EXPECT_EQ(describeTable(), "Red 5, Gold 6, Teal 7 | 7 0 0");
}

// A base made plain again gets an ink opacity and its overprint off.
TEST_F(SpotOps, UpdateGivesAFormerBaseItsOpacity) {
    setTable("Red 5, Gold Bo");
    SpotNode_t* node = sepList.tail;
    SpotColor_t edit = node->rec;
    ASSERT_TRUE(spotParseLayer("5", &edit));
    edit.merged = spotLayerTaken(&edit);
    spotUpdate(1, node, &edit);
    EXPECT_EQ(describeTable(), "Red 5, Gold 5m | 5 0 0");
    EXPECT_EQ(sepList.tail->rec.opacity, record("Gold 5").opacity);
}

// ---- Commands --------------------------------------------------------------

TEST_F(SpotOps, UseBaseAndUseVarnish) {
    struct Case {
        const char* start;
        int index;
        char use;  // 'B' base, 'V' varnish
        const char* after;
    } cases[] = {
        {"Red 5, Gold 6, Teal 7", 1, 'B', "Red 5, Teal 6, Gold B | 6 0 1"},
        // A second base goes onto the plate of the first.
        {"Red 5, Teal 6, Gold B", 1, 'B', "Red 5, Gold B, Teal Bm | 5 0 1"},
        // Each new varnish goes to the top of the varnishes as V1.
        {"Red 5, Gold 6, Teal 7", 0, 'V', "Gold 5, Teal 6, Red V1o | 6 1 0"},
        {"Gold 5, Teal 6, Red V1o", 0, 'V', "Teal 5, Gold V1o, Red V2o | 5 2 0"},
        {"Red 5, Gold 6, Base B", 0, 'V', "Gold 5, Red V1o, Base B | 5 1 1"},
        {"Red 5, Red2 5m", 1, 'V', "Red 5, Red2 V1o | 5 1 0"},
        // Base and varnish exchanged in place.
        {"Red 5, Base B", 1, 'V', "Red 5, Base V1o | 5 1 0"},
        {"Red 5, Gold V1o", 1, 'B', "Red 5, Gold B | 5 0 1"},
        // Already so, a process parent, no selection: nothing.
        {"Red 5, Base B", 1, 'B', "Red 5, Base B | 5 0 1"},
        {"Red 5, Gold V1o", 1, 'V', "Red 5, Gold V1o | 5 1 0"},
        {"CMYK, Red 5", 0, 'B', "CMYK, Red 5 | 5 0 0 cmyk"},
        {"CMYK, Red 5", 3, 'V', "CMYK, Red 5 | 5 0 0 cmyk"},
        {"Red 5, Gold 6", -1, 'B', "Red 5, Gold 6 | 6 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " [" + std::to_string(c.index) + "] " + c.use);
        setTable(c.start);
        SpotNode_t* node = spotListNth(c.index, &sepList);
        if (c.use == 'B')
            spotUseBase(c.index, node);
        else
            spotUseVarnish(c.index, node);
        EXPECT_EQ(describeTable(), c.after);
    }
    spotUseBase(0, nullptr);
    spotUseVarnish(0, nullptr);
}

TEST_F(SpotOps, ApplyMode) {
    struct Case {
        const char* start;
        int mode;
        const char* after;
        int beeps;
    } cases[] = {
        // All to Process: last first; the parents stay.
        {"CMYK, Red 5, Gold 6, Teal V1o, Base B", spotModeAllToProcess,
         "CMYK / Base P, Teal Po, Gold P, Red P | 4 0 0 cmyk", 0},
        {"Red 5, Gold 6 / Sky P", spotModeAllToProcess, "/ Sky P, Gold P, Red P | 4 0 0", 0},
        {"Cyan 1, Red 1m, Magenta 2, Yellow 3, Black 4", spotModeAllToProcess,
         "CMYK / Red P | 4 0 0 cmyk", 0},
        // One the process list refuses stays, and is counted.
        {"Red 5, Gold 6, Teal 7 / Gold P", spotModeAllToProcess,
         "Gold 5 / Gold P, Teal P, Red P | 5 0 0", 0},
        // All to Spot: last first, above the varnishes and the base.
        {"/ Sky P, Rose P", spotModeAllToSpot, "Rose 5, Sky 6 | 6 0 0", 0},
        {"CMYK, Gold V1o, Base B / Sky P, Rose P", spotModeAllToSpot,
         "CMYK, Rose 5, Sky 6, Gold V1o, Base B | 6 1 1 cmyk", 0},
        {"Sky 5 / Rose P, Sky P, Lime P", spotModeAllToSpot,
         "Sky 5, Lime 6, Rose 7 / Sky P | 7 0 0", 0},
        // Show / Hide CMYK.
        {"CMYK, Red 5", spotModeToggleCmyk, "Red 5 | 5 0 0", 0},
        {"Red 5", spotModeToggleCmyk, "CMYK, Red 5 | 5 0 0 cmyk", 0},
        {"| 4 0 0 cmyk", spotModeToggleCmyk, "| 4 0 0", 0},
        {"CMYK | 4 0 0 nocmyk", spotModeToggleCmyk, "CMYK | 4 0 0 cmyk", 0},
        // Blocked: the beep, and the flag still says the parents are shown.
        {"Cyan 1, Red 1m, Magenta 2, Yellow 3, Black 4", spotModeToggleCmyk,
         "Cyan 1, Red 1m, Magenta 2, Yellow 3, Black 4 | 4 0 0 cmyk", 1},
        // Use Base and Use Varnish need the palette's selection.
        {"Red 5, Gold 6", spotModeUseBase, "Red 5, Gold 6 | 6 0 0", 0},
        {"Red 5, Gold 6", spotModeUseVarnish, "Red 5, Gold 6 | 6 0 0", 0},
        // Other modes do nothing.
        {"Red 5, Gold 6", 0, "Red 5, Gold 6 | 6 0 0", 0},
        {"Red 5, Gold 6", 6, "Red 5, Gold 6 | 6 0 0", 0},
        {"Red 5, Gold 6", -1, "Red 5, Gold 6 | 6 0 0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " mode " + std::to_string(c.mode));
        host::av::resetForTests();
        setTable(c.start);
        spotApplyMode(c.mode);
        EXPECT_EQ(describeTable(), c.after);
        EXPECT_EQ(host::av::beepCount(), c.beeps);
    }
}

TEST_F(SpotOps, AllToProcessThenAllToSpotRestoresThePlateOrder) {
    for (const char* start :
         {"Red 5, Gold 6, Teal 7 | 7 0 0", "CMYK, Red 5, Gold 6, Teal 7 | 7 0 0 cmyk"}) {
        SCOPED_TRACE(start);
        setTable(start);
        spotApplyMode(spotModeAllToProcess);
        spotApplyMode(spotModeAllToSpot);
        EXPECT_EQ(describeTable(), start);
    }
}

// A refused hide must not leave the parents to All to Process.
TEST_F(SpotOps, BlockedHideKeepsTheParentsInPlace) {
    setTable("Cyan 1, Red 1m, Magenta 2, Yellow 3, Black 4, Gold 5");
    spotApplyMode(spotModeToggleCmyk);
    spotApplyMode(spotModeAllToProcess);
    EXPECT_EQ(describeTable(), "CMYK / Gold P, Red P | 4 0 0 cmyk");
    spotApplyMode(spotModeToggleCmyk);
    EXPECT_EQ(describeTable(), "/ Gold P, Red P | 4 0 0");
    EXPECT_EQ(host::av::beepCount(), 1);
}

// ---- Limits ----------------------------------------------------------------

// count is 16-bit: a full separation list refuses records without losing
// one, and the parents come all four or not at all.
TEST_F(SpotOps, FullSeparationList) {
    const SpotColor_t filler = record("Fill 5");
    for (int i = 0; i < kSpotListMaxCount; ++i) spotListAppend(spotNodeNew(&filler), &sepList);
    const SpotColor_t teal = record("Teal P");
    spotListAppend(spotNodeNew(&teal), &processList);

    EXPECT_EQ(spotAdd(kSpotIndexEnd, &teal, &sepList), spotErrNoMemory);
    spotMoveToSpot(0, kSpotIndexEnd);
    EXPECT_EQ(sepList.count, kSpotListMaxCount);
    EXPECT_EQ(describe(processList), "Teal P");
    EXPECT_FALSE(spotIsModified());

    spotNodeFree(spotListRemoveAt(0, &sepList));
    spotNodeFree(spotListRemoveAt(0, &sepList));
    spotShowProcessParents(true);
    EXPECT_FALSE(spotParentsShown());
    EXPECT_EQ(sepList.count, kSpotListMaxCount - 2);
}

// ---- The modified mark on the host's document -------------------------------

TEST_F(SpotOps, MovesMarkTheFrontDocument) {
    AVDoc doc = host::av::openDocument(testing_support::fixture("spots.pdf"));
    auto needsSave = [doc] {
        return (host::pd::flags(host::av::pdDocument(doc)) & PDDocNeedsSave) != 0;
    };
    setTable("Red 5, Gold 6 / Gold P");
    spotMoveWithin(&sepList, 0, 0, nullptr);  // no move
    spotMoveToProcess(1, kSpotIndexEnd);      // refused: put back
    spotMoveToSpot(5, kSpotIndexEnd);         // refused: put back
    EXPECT_FALSE(spotIsModified());
    EXPECT_FALSE(needsSave());

    spotMoveWithin(&sepList, 0, 2, nullptr);
    EXPECT_TRUE(spotIsModified());
    EXPECT_TRUE(needsSave());
    EXPECT_EQ(describeTable(), "Gold 5, Red 6 / Gold P | 6 0 0");
}

// ---- The layer's reset ------------------------------------------------------

// The table as a session leaves it: both lists, a varnish and a base, the
// parents hidden, the scan's mark, an undo step and the modified mark on
// the front document. The reset leaves what a load has.
TEST_F(SpotOps, ResetStateLeavesTheTableOfALoad) {
    AVDoc doc = host::av::openDocument(testing_support::fixture("spots.pdf"));
    SpotTableState_t before;
    ASSERT_TRUE(spotTableCapture(&before));
    setTable("Red 5, Gold V1o, Base B / Teal P");
    sepList.scanned = 1;
    spotUndoRecord(doc, std::move(before));
    ASSERT_TRUE(spotCanUndo(doc));
    spotSetModified(true);
    ASSERT_TRUE(docDirtySet);
    ASSERT_EQ(describeTable(), "Red 5, Gold V1o, Base B / Teal P | 5 1 1");

    spotTableResetState();

    EXPECT_EQ(describeTable(), "| 4 0 0 cmyk");
    EXPECT_EQ(sepList.scanned, 0);
    EXPECT_FALSE(spotCanUndo(doc));
    EXPECT_FALSE(spotIsModified());
    EXPECT_FALSE(docDirtySet);
    EXPECT_EQ(host::pd::flags(host::av::pdDocument(doc)) & PDDocNeedsSave, 0);
}

// ---- The view ---------------------------------------------------------------

// What the table told the view, one call a line.
std::vector<std::string> viewCalls;
ASInt16 viewIndex = -1;
SpotNode_t* viewSelection = nullptr;

const SpotView_t kRecordingView = {
    [](ASInt16 index, bool top) {
        viewCalls.push_back("insert " + std::to_string(index) + (top ? " top" : " bottom"));
    },
    [](ASInt16 index, bool top) {
        viewCalls.push_back("delete " + std::to_string(index) + (top ? " top" : " bottom"));
    },
    [](bool topOnly) { viewCalls.push_back(topOnly ? "refill top" : "refill both"); },
    [] {
        viewCalls.push_back("count");
        return true;
    },
    [](bool setModified) { viewCalls.push_back(setModified ? "redraw modified" : "redraw"); },
    [](bool top, ASInt16* index) -> SpotNode_t* {
        if (index) *index = top ? viewIndex : -1;
        return top ? viewSelection : nullptr;
    },
    [](bool hold) { viewCalls.push_back(hold ? "hold" : "release"); },
};

class SpotView : public SpotOps {
protected:
    void SetUp() override {
        SpotOps::SetUp();
        viewCalls.clear();
        viewIndex = -1;
        viewSelection = nullptr;
    }
    void TearDown() override {
        spotSetView(nullptr);
        SpotOps::TearDown();
    }
};

TEST_F(SpotView, NoViewInstalledMeansTheCallsDoNothing) {
    setTable("Red 5, Gold 6");
    EXPECT_FALSE(spotViewUpdateSepCount());
    ASInt16 index = 3;
    EXPECT_EQ(spotViewGetSelection(true, &index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(spotViewGetSelection(false, nullptr), nullptr);
    spotViewInsertLine(0, true);
    spotViewDeleteLine(0, false);
    spotViewRefillLists(false);
    spotViewRedrawSeparations(true);
    // Use Base asks the view for the selection: none, so nothing happens.
    spotApplyMode(spotModeUseBase);
    EXPECT_FALSE(spotIsModified());
    EXPECT_EQ(describeTable(), "Red 5, Gold 6 | 6 0 0");
}

TEST_F(SpotView, TheTableTellsTheInstalledViewInOrder) {
    setTable("Red 5, Gold 6 / Blue P");
    spotSetView(&kRecordingView);
    const SpotColor_t green = record("Green");
    struct Case {
        const char* what;
        std::function<void()> run;
        std::vector<std::string> told;
    };
    const std::vector<Case> cases = {
        {"add", [&] { spotAdd(kSpotIndexEnd, &green, &sepList); }, {"insert 2 top", "count"}},
        {"remove", [] { spotRemove(0, &sepList, nullptr); }, {"delete 0 top", "count"}},
        {"add to process",
         [&] { spotAdd(kSpotIndexEnd, &green, &processList); },
         {"insert 1 bottom", "count"}},
        {"reset", [] { spotTableReset(); }, {"refill both"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        viewCalls.clear();
        c.run();
        EXPECT_EQ(viewCalls, c.told);
    }
}

TEST_F(SpotView, UseBaseTakesTheViewsSelection) {
    setTable("Red 5, Gold 6");
    spotSetView(&kRecordingView);
    viewIndex = 1;
    viewSelection = spotListNth(1, &sepList);
    spotApplyMode(spotModeUseBase);
    EXPECT_EQ(describeTable(), "Red 5, Gold B | 5 0 1");
}

}  // namespace
