// A read-only reader of the objects of a PDF file, for documents that are
// unchanged since they were opened.
//
// QPDF keeps every object it has read for the document's life; a scan over
// tens of thousands of pages reads most of the file, and the document then
// holds all of it. This reader keeps only the cross-reference table (a few
// bytes per object) and a small cache of recently parsed objects, and parses
// again what has fallen out of the cache.
//
// It reads what QPDF reads, and only that: every object it gives is the one
// QPDF gives for the same number and generation of the same file, down to
// the text of its reals. Where it cannot be sure of that (a file QPDF would
// repair, an object QPDF would read with a warning, anything this reader
// does not handle) it refuses: open() gives null, and a later read raises
// Unreadable, after which the caller reads the document through QPDF alone.
//
// The file descriptor is the document's own, read with pread: what QPDF
// reads from the same descriptor and this reader reads are the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host::cos {

class FileReader {
public:
    // Raised by a read that cannot be made exactly as QPDF makes it.
    struct Unreadable : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    struct Ref {
        std::uint32_t num = 0;
        std::uint32_t gen = 0;
        bool operator==(const Ref& o) const { return num == o.num && gen == o.gen; }
    };

    enum class Type : std::uint8_t {
        Null,
        Boolean,
        Integer,
        Real,
        Name,
        String,
        Array,
        Dictionary,
        Stream,
        Reference,
    };

    // One parsed indirect object: its values form a tree of nodes, node 0
    // the object itself. Node numbers are stable: parsing the same object
    // again gives the same numbers, so (reference, node) names a direct
    // value for the document's life. Immutable, shared by the cache and its
    // users.
    class Object;
    using Node = std::uint32_t;

    // Reads the cross-reference data of the file open on `fd` (which the
    // caller keeps open for the reader's life). Null when the file is
    // encrypted or is not one this reader can read exactly as QPDF does.
    static std::unique_ptr<FileReader> open(int fd, std::string description);
    // The same, saying in `refusal` (when not null) why it gives null.
    static std::unique_ptr<FileReader> open(int fd, std::string description, std::string* refusal);
    ~FileReader();

    // The trailer's /Root (a trailer without a /Root reference makes
    // open() fail).
    Ref root() const;

    // The object `ref` names. A number or generation the cross-reference
    // data do not list, or a free entry, gives a null object (as QPDF reads
    // a reference to a missing object). Raises Unreadable.
    std::shared_ptr<const Object> object(Ref ref);

    // The data of the stream `ref` (a stream object), decoded when `decode`
    // is set. None when this reader does not decode the stream's filters
    // (it decodes none and /FlateDecode with or without PNG predictors) or
    // the decoded data would exceed `limit` bytes: the caller reads it
    // through QPDF then. Raises Unreadable for damaged data.
    std::optional<std::string> streamData(Ref ref, bool decode, std::size_t limit);

    // One more than the highest object number the cross-reference data
    // list (the trailer's /Size).
    std::uint32_t objectCount() const;

    // Bytes held by the reader now (cross-reference data and cache).
    std::size_t memoryUse() const;

private:
    FileReader();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class FileReader::Object {
public:
    Type type(Node n) const;
    bool boolean(Node n) const;
    long long integer(Node n) const;
    // A real as the file writes it (e.g. "-.5"), which QPDF keeps.
    std::string_view realText(Node n) const;
    // A name's bytes with #xx escapes decoded, without the leading '/'.
    std::string_view name(Node n) const;
    // A string's bytes, escapes and hex decoded.
    std::string_view string(Node n) const;
    Ref reference(Node n) const;

    // Arrays.
    std::size_t arraySize(Node n) const;
    Node arrayItem(Node n, std::size_t i) const;

    // Dictionaries, and a stream's dictionary (a Stream node is accepted
    // wherever a Dictionary is): entries in the order QPDF gives them
    // (sorted by the keys' bytes), without the entries whose value is the
    // null object (QPDF drops them). A value that is a reference stays,
    // even when it names a null, free or unlisted object, which QPDF's
    // getKeys() also leaves out: resolve it to tell. A key given twice
    // makes the object Unreadable (QPDF warns of it).
    std::size_t dictSize(Node n) const;
    std::string_view dictKey(Node n, std::size_t i) const;  // decoded, no '/'
    Node dictValue(Node n, std::size_t i) const;
    // The value of `key` (decoded, no '/'); none when absent.
    std::optional<Node> dictGet(Node n, std::string_view key) const;

    // How a node is reached from node 0: for each step, a dictionary key or
    // an array index. Used to find the same value in QPDF's copy.
    struct Step {
        bool isKey;
        std::string key;  // decoded, no '/'
        std::size_t index;
    };
    std::vector<Step> pathTo(Node n) const;

    Ref self() const;

private:
    friend class FileReader;
    friend struct FileReader::Impl;
    struct Data;
    std::shared_ptr<const Data> data_;
};

}  // namespace host::cos
