// Atoms: a 16-bit string table shared by the whole process.
//
// A document can hold more distinct names than there are atoms, so atoms
// made from a document's names are only lent to the documents whose names
// they are: once every one of them is closed, the atom is taken back. Its
// number is given out again only after every number never used so far, so
// a late holder of a taken-back atom is refused (hostErrBadParm) for as
// long as possible rather than handed another string. Every other atom is
// permanent: the host's own, and those a plug-in makes with
// ASAtomFromString (a plug-in may keep them for good). Asking for an atom
// that a document's name already made leaves it lent, so a hostile
// document's names never become permanent through a plug-in asking for
// them by name.
//
// The strings live in a deque, whose elements never move, so the pointers
// handed out by atomString and the views used as hash keys stay valid
// while their atom lives. The table is never destroyed, so no other
// static's destructor can outlive it.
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
    std::vector<std::uint64_t> lenders;  // the documents it is lent to; empty: permanent
};

struct AtomTable {
    std::deque<Slot> slots;
    std::unordered_map<std::string_view, ASAtom> byString;
    std::deque<ASAtom> free;  // taken back, oldest first
};

AtomTable& table() {
    static AtomTable& t = *new AtomTable;
    return t;
}

// `document` is 0 for a permanent atom.
ASAtom make(const char* str, std::uint64_t document) {
    if (!str) raise(hostErrBadParm);
    AtomTable& t = table();
    if (auto it = t.byString.find(str); it != t.byString.end()) {
        Slot& s = t.slots[it->second];
        if (document && !s.lenders.empty() &&
            std::find(s.lenders.begin(), s.lenders.end(), document) == s.lenders.end())
            s.lenders.push_back(document);
        return it->second;
    }
    ASAtom atom;
    if (t.slots.size() < kMaxAtoms) {
        t.slots.emplace_back();
        atom = static_cast<ASAtom>(t.slots.size() - 1);
    } else if (!t.free.empty()) {
        atom = t.free.front();
        t.free.pop_front();
    } else {
        raise(hostErrAtomTableFull);
    }
    Slot& s = t.slots[atom];
    try {
        s.str = str;
        if (document) s.lenders.push_back(document);
        t.byString.emplace(s.str, atom);
    } catch (...) {
        // Keep the two halves of the table in step.
        s.lenders.clear();
        t.free.push_front(atom);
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
    const AtomTable& t = table();
    auto it = t.byString.find(str);
    if (it == t.byString.end()) return false;
    if (atom) *atom = it->second;
    return true;
}

const char* atomString(ASAtom atom) {
    const char* str = detail::atomStringOrNull(atom);
    if (!str) raise(hostErrBadParm);
    return str;
}

void atomDocumentClosed(std::uint64_t document) {
    AtomTable& t = table();
    for (size_t i = 0; i < t.slots.size(); ++i) {
        Slot& s = t.slots[i];
        if (!s.live || s.lenders.empty()) continue;
        auto it = std::find(s.lenders.begin(), s.lenders.end(), document);
        if (it == s.lenders.end()) continue;
        s.lenders.erase(it);
        if (!s.lenders.empty()) continue;
        t.byString.erase(s.str);
        s.live = false;
        std::string().swap(s.str);
        std::vector<std::uint64_t>().swap(s.lenders);
        t.free.push_back(static_cast<ASAtom>(i));
    }
}

namespace detail {

const char* atomStringOrNull(ASAtom atom) {
    const AtomTable& t = table();
    return atom < t.slots.size() && t.slots[atom].live ? t.slots[atom].str.c_str() : nullptr;
}

}  // namespace detail

}  // namespace host
