// A Cos document: one QPDF object, the id its CosObj values carry, and the
// arena that gives direct objects a number.
//
// Indirect objects are named by their object number and generation, so
// they need no storage here. Direct objects have no name in PDF; the arena
// holds a QPDF handle for each one handed out, and a CosObj names it by its
// slot. Slots are shared wherever that is cheap and safe, so that repeated
// queries over the same document do not grow the arena:
//   - a direct object reached through a container keeps one slot for as
//     long as the document lives (keyed by the identity of QPDF's object:
//     QPDF hands out handles that share the object inside the container);
//   - name objects are interned by their text (names cannot change).
// Objects made through the "Cos" table take a slot each.
//
// Document ids are never reused within a process: a CosObj of a closed
// document is recognised as stale instead of naming an object of a newer
// one.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/pi_types.h"

namespace host::cos {

class Document {
public:
    Document(ASUns32 id, std::unique_ptr<QPDF> qpdf);
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    ASUns32 id() const { return id_; }
    QPDF& qpdf() { return *qpdf_; }
    CosDoc handle() const;

    // Counts the changes made through the "Cos" table; the PD layer turns
    // it into the needs-save flag and the view into a refresh.
    std::uint64_t revision() const { return revision_; }
    void noteChange() { ++revision_; }

    // The slot of a direct object, shared with earlier hand-outs of the same
    // QPDF object. REQUIRES: `h` is initialized and not indirect.
    ASUns32 slotFor(const QPDFObjectHandle& h);
    // The slot of the name object `name` (QPDF form, with the leading '/').
    // A first hand-out keeps `object` when given (the name as a container
    // holds it, so no object is made for it), else a new name object.
    ASUns32 slotForName(const std::string& name, const QPDFObjectHandle* object = nullptr);
    // The handle in a slot; raises hostErrBadParm for a slot never handed out.
    const QPDFObjectHandle& slot(ASUns32 index) const;
    std::size_t arenaSize() const { return arena_.size(); }

    // Keeps the bytes of a string object alive for CosStringValue; one copy
    // per object, refreshed on every call.
    const std::string& keepString(const CosObj& obj, std::string bytes);

private:
    ASUns32 id_;
    std::unique_ptr<QPDF> qpdf_;
    std::uint64_t revision_ = 0;
    // A deque: it grows by blocks, where a vector doubling at 150,000
    // handles would hold room for as many again (and both copies while it
    // moves them).
    std::deque<QPDFObjectHandle> arena_;
    std::unordered_map<const void*, ASUns32> slotOfObject_;
    std::unordered_map<std::string, ASUns32> slotOfName_;
    std::map<std::pair<ASUns32, std::pair<ASUns32, ASUns32>>, std::string> strings_;

    ASUns32 addSlot(const QPDFObjectHandle& h);
};

// Takes ownership of an opened QPDF and gives it a fresh id.
Document& create(std::unique_ptr<QPDF> qpdf);
// Closes the document: its id and every CosObj of it become stale. Its
// objects are freed at once, or on the releasing thread (host_cos.h).
void destroy(Document* doc);

// The open document with this id. Raises cosErrStaleObject for a closed
// one, hostErrBadParm for an id never handed out.
Document& fromId(ASUns32 id);
// The document behind a CosDoc handle (the same rules as fromId; a null
// handle raises hostErrBadParm).
Document& fromHandle(CosDoc doc);

}  // namespace host::cos
