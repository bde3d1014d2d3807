// Atoms: a string table that only grows.
//
// The strings live in a deque, whose elements never move, so the pointers
// handed out by atomString and the views used as hash keys stay valid for
// the life of the process. The table is never destroyed, so no other
// static's destructor can outlive it.
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/core/core_private.h"

namespace host {

namespace {

// Atoms are 16-bit and ASAtomNull (0xFFFF) is no atom, so 0 .. 0xFFFE
// can name strings.
constexpr size_t kMaxAtoms = ASAtomNull;

struct AtomTable {
    std::deque<std::string> strings;
    std::unordered_map<std::string_view, ASAtom> byString;
};

AtomTable& table() {
    static AtomTable& t = *new AtomTable;
    return t;
}

}  // namespace

ASAtom atomFromString(const char* str) {
    if (!str) raise(hostErrBadParm);
    AtomTable& t = table();
    auto it = t.byString.find(str);
    if (it != t.byString.end()) return it->second;
    if (t.strings.size() >= kMaxAtoms) raise(hostErrAtomTableFull);
    const std::string& kept = t.strings.emplace_back(str);
    ASAtom atom = static_cast<ASAtom>(t.strings.size() - 1);
    try {
        t.byString.emplace(kept, atom);
    } catch (...) {
        t.strings.pop_back();  // keep the two halves of the table in step
        throw;
    }
    return atom;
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

namespace detail {

const char* atomStringOrNull(ASAtom atom) {
    const AtomTable& t = table();
    return atom < t.strings.size() ? t.strings[atom].c_str() : nullptr;
}

}  // namespace detail

}  // namespace host
