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
//
// Reading mode. A document opened from a file that QPDF read without a
// warning may also hold a FileReader (host/cos/file_reader.h) over the same
// file; while it does, objects are read through the reader and QPDF reads
// only what host code asks of it directly, so a scan of a large file does
// not leave every object it read in QPDF's memory. Direct values the reader
// gives are named by read slots: a (reference, node) pair, shared by every
// hand-out of the same value. The first change to the document, or a read
// the reader refuses, ends reading mode for good (leaveReading): each read
// slot then gets the QPDF handle of the same value, found by its path, so
// every CosObj handed out keeps naming its object, and the reader is freed.
//
// A document in reading mode may also be made without QPDF having read the
// file: it is given an opener instead, and QPDF reads the file the first
// time anything asks for it (qpdf(), and leaveReading before all else). An
// open that fails, or where QPDF warns (it does not on a file the reader
// took), raises pdErrDamaged from the call that asked, every time it is
// asked; the document keeps reading through the reader, and nothing of it
// has changed.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/pi_types.h"
#include "host/cos/file_reader.h"

namespace host::cos {

class Document {
public:
    Document(ASUns32 id, std::unique_ptr<QPDF> qpdf);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    ASUns32 id() const { return id_; }
    // Opens QPDF first when the document was made with an opener (see
    // above); raises pdErrDamaged when that open fails.
    QPDF& qpdf() { return qpdf_ ? *qpdf_ : openQpdf(); }
    // For a document made without QPDF (`qpdf` null at create): how QPDF
    // is opened when first asked for. The opener raises on failure.
    void setQpdfOpener(std::function<std::unique_ptr<QPDF>()> opener) {
        opener_ = std::move(opener);
    }
    bool qpdfOpened() const { return qpdf_ != nullptr; }
    CosDoc handle() const;

    // Counts the changes made through the "Cos" table; the PD layer turns
    // it into the needs-save flag and the view into a refresh.
    std::uint64_t revision() const { return revision_; }
    // Also ends reading mode (the entries that change objects end it before
    // they change anything).
    void noteChange() {
        leaveReading();
        ++revision_;
    }

    // ---- Reading mode ----
    // Starts reading mode with `reader`, which reads the file QPDF opened;
    // `file` keeps the reader's file descriptor open while the reader lives.
    void startReading(std::unique_ptr<FileReader> reader, std::shared_ptr<void> file);
    // The reader while in reading mode, else null.
    FileReader* reader() const { return reader_.get(); }
    // Ends reading mode for good (nothing when not in it): every read slot
    // gets its QPDF handle and the reader is freed. Called before any
    // change to the document is applied, and when the reader refuses a read.
    void leaveReading();

    // A read slot names a direct value of the file: the object that holds
    // it and its node there (kStreamDict marks a stream's dictionary, node
    // 0 of a stream object).
    struct ReadSlot {
        std::uint32_t num;
        std::uint32_t gen;
        std::uint32_t node;
    };
    static constexpr std::uint32_t kStreamDict = 0x80000000u;
    // The slot of a value, shared with earlier hand-outs of it. REQUIRES:
    // reading mode.
    ASUns32 readSlot(FileReader::Ref ref, std::uint32_t node);
    // Raises hostErrBadParm for a slot never handed out (and after
    // reading mode, where only readSlotHandle is left).
    const ReadSlot& readSlotAt(ASUns32 index) const;
    // The QPDF handle of a read slot's value: after reading mode the one it
    // got then; in it, found through QPDF by the value's path without
    // leaving the mode (for host code that reads QPDF handles). A direct
    // null when it cannot be found. Raises hostErrBadParm for a slot never
    // handed out.
    QPDFObjectHandle readSlotHandle(ASUns32 index);
    // After reading mode: the read slot a direct QPDF object was handed out
    // as, so that later hand-outs of it give the same CosObj.
    bool readSlotOf(const QPDFObjectHandle& h, ASUns32* index) const;
    std::size_t readSlotCount() const { return readSlotCount_; }
    // The object `ref` as the reader parsed it. The last few objects read
    // are held here, whatever their size: the reader's cache keeps only
    // small ones, and a scan asks a large dictionary for one entry after
    // another. REQUIRES: reading mode. Raises FileReader::Unreadable.
    std::shared_ptr<const FileReader::Object> readerObject(FileReader::Ref ref);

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
    std::function<std::unique_ptr<QPDF>()> opener_;
    std::uint64_t revision_ = 0;
    // A deque: it grows by blocks, where a vector doubling at 150,000
    // handles would hold room for as many again (and both copies while it
    // moves them).
    std::deque<QPDFObjectHandle> arena_;
    std::unordered_map<const void*, ASUns32> slotOfObject_;
    std::unordered_map<std::string, ASUns32> slotOfName_;
    std::map<std::pair<ASUns32, std::pair<ASUns32, ASUns32>>, std::string> strings_;

    // Reading mode. `file_` is declared before `reader_` so that it is
    // released after it.
    std::shared_ptr<void> file_;
    std::unique_ptr<FileReader> reader_;
    // The read slots in order, and an open-addressing table of their
    // indices + 1 (0: empty), a power of two in size, at most half full: a
    // scan hands out slots by the ten thousand, at 12 + 8 bytes each.
    std::deque<ReadSlot> readSlots_;
    std::vector<std::uint32_t> readSlotTable_;
    std::size_t readSlotCount_ = 0;
    // After reading mode: each read slot's QPDF handle, and the slot of
    // each direct object among them.
    struct RecentObject {
        FileReader::Ref ref;
        std::shared_ptr<const FileReader::Object> object;
    };
    std::array<RecentObject, 4> recentObjects_;
    std::vector<QPDFObjectHandle> readHandles_;
    std::unordered_map<const void*, ASUns32> readSlotOfObject_;

    ASUns32 addSlot(const QPDFObjectHandle& h);
    QPDF& openQpdf();
    QPDFObjectHandle handleByPath(const ReadSlot& slot);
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
