// A short text form of the spot table, so that a test case reads as one
// line: the table before, what is done, the table after.
//
//   "CMYK, Red 5, Red2 5m, Gold V1o, Base B / Teal P | 6 1 1 cmyk"
//
// The separation list, then after " / " the process list, then after " | "
// plateCount, varnishCount, hasBase, and "cmyk" when displayCmyk is set.
// A record is "Name Layer", the layer being
//   5      a plate (code 0, number 5)       -1  (or no layer) unnumbered
//   V2     varnish 2          B  the base   P   converted to process
//   X3     any other code letter with its number
// followed by "m" when merged and "o" when it overprints. "CMYK" stands for
// the four process parents Cyan 1, Magenta 2, Yellow 3, Black 4; any
// record named after a process colour with a plain number is a parent
// (csName "CMYKParent", full ink of its colour, overprint on).
//
// Built records get inks from their names (inkFor) and the opacity those
// give, except a base or varnish, which has none. When the counters are
// left out, setTable derives them: the highest plate (at least 4), the
// highest varnish, whether there is a base; displayCmyk is set when the
// parents are there, unless the text says "cmyk" or "nocmyk".
//
// REQUIRES: the plug-in is connected to the host (the parents' atom).
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host_services/host_services.h"
#include "table/spot_table.h"

namespace spot_notation {

inline std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

inline std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep))
        if (!trim(part).empty()) parts.push_back(trim(part));
    return parts;
}

// Inks that differ from name to name, for finding records by their colour.
inline void inkFor(const char* name, ASFixed ink[4]) {
    const size_t n = std::string(name).size();
    ink[0] = static_cast<ASFixed>((static_cast<unsigned char>(name[0]) * 331) % kSpotFullInk);
    ink[1] = static_cast<ASFixed>((n * 0x1800) % kSpotFullInk);
    ink[2] = 0x4000;
    ink[3] = static_cast<ASFixed>(n % 2 ? kSpotFullInk / 8 : 0);
}

inline SpotColor_t record(const std::string& text) {
    SpotColor_t rec{};
    std::istringstream in(text);
    std::string name, layer;
    in >> name >> layer;
    spotSetName(&rec, name.c_str());
    while (!layer.empty() && (layer.back() == 'm' || layer.back() == 'o')) {
        (layer.back() == 'm' ? rec.merged : rec.overprint) = 1;
        layer.pop_back();
    }
    rec.number = -1;
    if (!layer.empty() && (std::isdigit(static_cast<unsigned char>(layer[0])) || layer[0] == '-')) {
        rec.number = static_cast<ASInt16>(std::atoi(layer.c_str()));
    } else if (!layer.empty()) {
        rec.code = layer[0];
        rec.number = static_cast<ASInt16>(std::atoi(layer.c_str() + 1));
    }
    if (spotIsProcessName(rec.name) && rec.code == spotCodePlate) {
        static const char* const kOrder[] = {"Cyan", "Magenta", "Yellow", "Black"};
        for (int i = 0; i < 4; ++i)
            if (name == kOrder[i]) rec.cmykEquiv[i] = kSpotFullInk;
        rec.csName = ASAtomFromString("CMYKParent");
        rec.overprint = 1;
        spotComputeOpacity(&rec);
        return rec;
    }
    rec.csName = ASAtomFromString(rec.name);
    inkFor(rec.name, rec.cmykEquiv);
    if (rec.code != spotCodeBase && rec.code != spotCodeVarnish) spotComputeOpacity(&rec);
    return rec;
}

inline std::string describe(const SpotColor_t& rec) {
    std::string s = rec.name;
    s += ' ';
    switch (rec.code) {
        case spotCodePlate:
            s += std::to_string(rec.number);
            break;
        case spotCodeBase:
        case spotCodeProcess:
            s += rec.code;
            if (rec.number != 0) s += std::to_string(rec.number);
            break;
        default:
            s += rec.code;
            s += std::to_string(rec.number);
            break;
    }
    if (rec.merged) s += 'm';
    if (rec.overprint && !spotIsCmykParent(&rec)) s += 'o';
    return s;
}

inline void fill(SpotList_t* list, const std::string& text) {
    for (const std::string& item : split(text, ',')) {
        if (item == "CMYK") {
            for (const char* name : {"Cyan 1", "Magenta 2", "Yellow 3", "Black 4"}) {
                const SpotColor_t parent = record(name);
                spotListAppend(spotNodeNew(&parent), list);
            }
            continue;
        }
        const SpotColor_t rec = record(item);
        spotListAppend(spotNodeNew(&rec), list);
    }
}

// Replaces the whole table by the one `text` describes.
inline void setTable(const std::string& text) {
    spotTableClear();
    const size_t bar = text.find('|');
    const std::string lists = text.substr(0, bar);
    const size_t slash = lists.find('/');
    fill(&sepList, lists.substr(0, slash));
    if (slash != std::string::npos) fill(&processList, lists.substr(slash + 1));

    plateCount = kSpotProcessPlates;
    for (const SpotNode_t* r = sepList.head; r; r = r->next) {
        if (r->rec.merged) continue;
        if (r->rec.code == spotCodePlate) plateCount = std::max(plateCount, r->rec.number);
        if (r->rec.code == spotCodeVarnish) varnishCount = std::max(varnishCount, r->rec.number);
        if (r->rec.code == spotCodeBase) hasBase = 1;
    }
    displayCmyk = spotParentsShown();
    if (bar == std::string::npos) return;
    std::istringstream in(text.substr(bar + 1));
    int p = 0, v = 0, b = 0;
    if (in >> p >> v >> b) {
        plateCount = static_cast<ASInt16>(p);
        varnishCount = static_cast<ASInt16>(v);
        hasBase = static_cast<ASInt16>(b);
    }
    std::string flag;
    if (in >> flag) displayCmyk = flag == "cmyk";
}

// The records of a list, or what is wrong with it when one of the list's
// invariants does not hold.
inline std::string describe(const SpotList_t& list) {
    std::vector<std::string> items;
    const SpotNode_t* prev = nullptr;
    int n = 0;
    for (const SpotNode_t* p = list.head; p; prev = p, p = p->next) {
        if (p->prev != prev) return "broken: prev of " + std::string(p->rec.name);
        if (++n > list.count) return "broken: more nodes than count";
        items.push_back(describe(p->rec));
    }
    if (n != list.count || list.tail != prev) return "broken: count or tail";
    const std::vector<std::string> parents = {"Cyan 1", "Magenta 2", "Yellow 3", "Black 4"};
    std::string s;
    size_t i = 0;
    if (items.size() >= 4 && std::equal(parents.begin(), parents.end(), items.begin()) &&
        spotIsCmykParent(&list.head->rec)) {
        s = "CMYK";
        i = 4;
    }
    for (; i < items.size(); ++i) s += (s.empty() ? "" : ", ") + items[i];
    return s;
}

// The whole table in the form setTable reads.
inline std::string describeTable() {
    std::string s = describe(sepList);
    if (processList.head) s += " / " + describe(processList);
    s += " | " + std::to_string(plateCount) + " " + std::to_string(varnishCount) + " " +
         std::to_string(hasBase);
    if (displayCmyk) s += " cmyk";
    return trim(s);
}

}  // namespace spot_notation
