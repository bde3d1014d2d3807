// Atoms: a 16-bit string table shared by the whole process.
//
// A document can hold more distinct names than there are atoms, so atoms
// made from a document's names are only lent to the documents whose names
// they are. Once every one of them is closed the atom is idle: it keeps its
// string and number, but the number may be given to another string when
// the table has no number left that was never used. Idle numbers go most
// recently idle first, so those of the documents just closed go before
// older ones. An idle atom used again is live again: read from a document,
// it is lent to that one; used any other way (its string looked up, asked
// for by string), it has outlived its documents in someone's hands and
// becomes permanent. Every other atom is permanent from the start: the
// host's own, and those a plug-in makes with ASAtomFromString (a plug-in
// may keep them for good). Asking for an atom that a document's name has
// lent leaves it lent, so a hostile document's names never become
// permanent through a plug-in asking for them by name.
//
// A document being closed is still read while its close is told (a plug-in
// stores into it, scans the document that comes to the front): its atoms
// stay lent until it is gone, but the numbers of those lent only to
// documents being closed are the last resort of a full table, after the
// idle ones, most recently closing first. Without them, a document that
// filled the table would keep the next front document from being scanned
// until after the close had been told.
//
// The strings live in a deque, whose elements never move, so the pointers
// handed out by atomString and the views used as hash keys stay valid
// while their atom keeps its string. The table is never destroyed, so no
// other static's destructor can outlive it.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/core/core_private.h"

namespace host {

namespace {

// Atoms are 16-bit and ASAtomNull (0xFFFF) is no atom, so 0 .. 0xFFFE
// can name strings.
constexpr size_t kMaxAtoms = ASAtomNull;

struct Slot {
    std::string str;
    bool live = false;
    bool idle = false;                   // its documents are closed
    std::vector<std::uint64_t> lenders;  // the documents it is lent to; empty: permanent
};

// A revived atom leaves its entry in the idle list behind, and goes in once
// more when it is idle again: documents opened and closed again and again
// would grow the list for ever. When it has grown to twice its size after
// the last sweep (plus this slack), it is swept down to the idle atoms.
constexpr size_t kIdleSlack = 1024;

struct AtomTable {
    std::deque<Slot> slots;
    std::unordered_map<std::string_view, ASAtom> byString;
    std::vector<ASAtom> idle;  // most recently idle last; revived ones are skipped
    size_t idleSwept = 0;      // the idle list's size after its last sweep
    // The documents being closed, and the atoms lent only to them when
    // their close began (most recent last; those lent since to another
    // document, or given back, are skipped).
    std::vector<std::uint64_t> closingDocuments;
    std::vector<ASAtom> closing;
};

bool lentOnlyToClosing(const AtomTable& t, const Slot& s) {
    if (!s.live || s.idle || s.lenders.empty()) return false;
    return std::all_of(s.lenders.begin(), s.lenders.end(), [&](std::uint64_t d) {
        return std::find(t.closingDocuments.begin(), t.closingDocuments.end(), d) !=
               t.closingDocuments.end();
    });
}

AtomTable& table() {
    static AtomTable& t = *new AtomTable;
    return t;
}

// An idle atom in use again: lent to `document`, or permanent for 0.
void revive(Slot& s, std::uint64_t document) {
    if (!s.idle) return;
    s.idle = false;
    s.lenders.clear();
    if (document) s.lenders.push_back(document);
}

// A number for a new string: one never used, else the most recently idle.
bool takeNumber(AtomTable& t, ASAtom* atom) {
    if (t.slots.size() < kMaxAtoms) {
        t.slots.emplace_back();
        *atom = static_cast<ASAtom>(t.slots.size() - 1);
        return true;
    }
    while (!t.idle.empty()) {
        const ASAtom n = t.idle.back();
        t.idle.pop_back();
        Slot& s = t.slots[n];
        if (!s.idle) continue;
        if (s.live) t.byString.erase(s.str);
        s = Slot{};
        *atom = n;
        return true;
    }
    while (!t.closing.empty()) {
        const ASAtom n = t.closing.back();
        t.closing.pop_back();
        Slot& s = t.slots[n];
        if (!lentOnlyToClosing(t, s)) continue;
        t.byString.erase(s.str);
        s = Slot{};
        *atom = n;
        return true;
    }
    return false;
}

// Leaves in the idle list each idle atom once, at its latest place.
void sweepIdle(AtomTable& t) {
    std::vector<bool> seen(t.slots.size());
    std::vector<ASAtom> kept;
    for (auto it = t.idle.rbegin(); it != t.idle.rend(); ++it) {
        if (!t.slots[*it].idle || seen[*it]) continue;
        seen[*it] = true;
        kept.push_back(*it);
    }
    std::reverse(kept.begin(), kept.end());
    t.idle = std::move(kept);
    t.idleSwept = t.idle.size();
}

// `document` is 0 for a permanent atom.
ASAtom make(const char* str, std::uint64_t document) {
    if (!str) raise(hostErrBadParm);
    AtomTable& t = table();
    if (auto it = t.byString.find(str); it != t.byString.end()) {
        Slot& s = t.slots[it->second];
        if (s.idle) {
            revive(s, document);
        } else if (document && !s.lenders.empty() &&
                   std::find(s.lenders.begin(), s.lenders.end(), document) == s.lenders.end()) {
            s.lenders.push_back(document);
        }
        return it->second;
    }
    ASAtom atom;
    if (!takeNumber(t, &atom)) raise(hostErrAtomTableFull);
    Slot& s = t.slots[atom];
    try {
        s.str = str;
        if (document) s.lenders.push_back(document);
        t.byString.emplace(s.str, atom);
    } catch (...) {
        // Keep the two halves of the table in step: the number stays free.
        s = Slot{};
        s.idle = true;
        t.idle.push_back(atom);
        throw;
    }
    s.live = true;
    return atom;
}

}  // namespace

ASAtom atomFromString(const char* str) { return make(str, 0); }

ASAtom atomFromDocumentName(const char* str, std::uint64_t document) {
    if (document == 0) raise(hostErrBadParm);
    return make(str, document);
}

bool atomExists(const char* str, ASAtom* atom) {
    if (!str) return false;
    AtomTable& t = table();
    auto it = t.byString.find(str);
    if (it == t.byString.end()) return false;
    if (atom) {
        revive(t.slots[it->second], 0);
        *atom = it->second;
    }
    return true;
}

const char* atomString(ASAtom atom) {
    const char* str = detail::atomStringOrNull(atom);
    if (!str) raise(hostErrBadParm);
    return str;
}

void atomDocumentClosing(std::uint64_t document) {
    AtomTable& t = table();
    if (std::find(t.closingDocuments.begin(), t.closingDocuments.end(), document) !=
        t.closingDocuments.end())
        return;
    t.closingDocuments.push_back(document);
    for (size_t i = 0; i < t.slots.size(); ++i) {
        const Slot& s = t.slots[i];
        if (std::find(s.lenders.begin(), s.lenders.end(), document) == s.lenders.end()) continue;
        if (lentOnlyToClosing(t, s)) t.closing.push_back(static_cast<ASAtom>(i));
    }
}

void atomDocumentClosed(std::uint64_t document) {
    AtomTable& t = table();
    std::erase(t.closingDocuments, document);
    // Every close told: what is left of the candidates is idle now, or lent.
    if (t.closingDocuments.empty()) t.closing = {};
    for (size_t i = 0; i < t.slots.size(); ++i) {
        Slot& s = t.slots[i];
        if (!s.live || s.idle || s.lenders.empty()) continue;
        auto it = std::find(s.lenders.begin(), s.lenders.end(), document);
        if (it == s.lenders.end()) continue;
        s.lenders.erase(it);
        if (!s.lenders.empty()) continue;
        s.idle = true;
        t.idle.push_back(static_cast<ASAtom>(i));
    }
    if (t.idle.size() > 2 * t.idleSwept + kIdleSlack) sweepIdle(t);
}

namespace detail {

size_t atomIdleEntries() { return table().idle.size(); }

const char* atomStringOrNull(ASAtom atom) {
    AtomTable& t = table();
    if (atom >= t.slots.size() || !t.slots[atom].live) return nullptr;
    revive(t.slots[atom], 0);  // held beyond its documents
    return t.slots[atom].str.c_str();
}

}  // namespace detail

}  // namespace host
