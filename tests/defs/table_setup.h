// Building spot tables for the tests of the stored definitions and the
// comment block: records by name and ink, and the palette's commands as
// the palette runs them once the user has picked a line.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host_services/host_services.h"
#include "table/spot_table.h"

namespace table_setup {

// A record as the scan makes it from a colour of page `page` found under
// `csName`: unnumbered, the inks in 16.16, the opacity from the inks.
inline SpotColor_t spot(const char* name, double c, double m, double y, double k,
                        ASAtom csName = ASAtomNull, ASInt32 page = 0) {
    SpotColor_t rec{};
    spotSetName(&rec, name);
    const double inks[4] = {c, m, y, k};
    for (int i = 0; i < 4; ++i) rec.cmykEquiv[i] = static_cast<ASFixed>(inks[i] * 65536.0 + 0.5);
    spotComputeOpacity(&rec);
    rec.number = -1;
    rec.csName = csName != ASAtomNull ? csName : ASAtomFromString("NoSuchSpace");
    rec.page = page;
    return rec;
}

// spotAdd of a copy of `rec`, at the end of the separation list unless told.
inline ASInt16 add(SpotColor_t rec, int index = kSpotIndexEnd, SpotList_t* list = &sepList) {
    return spotAdd(index, &rec, list);
}

// The index of `name` in the separation list; fails the test when absent.
inline int sepIndex(const char* name) {
    int i = spotIndexOfName(name, &sepList);
    EXPECT_GE(i, 0) << name << " is not in the separation list";
    return i;
}

inline const SpotColor_t* find(const char* name) {
    for (SpotList_t* list : {&sepList, &processList})
        for (const SpotNode_t* n = list->head; n; n = n->next)
            if (std::string(n->rec.name) == name) return &n->rec;
    return nullptr;
}

// "Use Base" and "Use Varnish" on the record named `name`, as the mode
// combo applies them to the palette's selection.
inline void useBase(const char* name) {
    int i = sepIndex(name);
    spotUseBase(i, spotListNth(i, &sepList));
}
inline void useVarnish(const char* name) {
    int i = sepIndex(name);
    spotUseVarnish(i, spotListNth(i, &sepList));
}

// The separation list as "name number[code][+]" words, "+" for merged, and
// the process list after a bar: "Cyan 1 Magenta 2 Gold 2+ ... | Ruby P".
inline std::string describeTable() {
    std::string s;
    for (const SpotNode_t* n = sepList.head; n; n = n->next) {
        char layer[kSpotLayerTextSize];
        spotFormatLayer(&n->rec, layer);
        s += std::string(n->rec.name) + " " + layer + (n->rec.merged ? "+" : "") + " ";
    }
    s += "|";
    for (const SpotNode_t* n = processList.head; n; n = n->next)
        s += std::string(" ") + n->rec.name;
    return s;
}

}  // namespace table_setup
