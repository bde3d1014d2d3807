// FileReader's own state, shared by its parts: the cross-reference reading
// (file_reader_xref.cc) and the objects and their cache (file_reader.cc).
// Internal to host/cos.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/cos/file_reader.h"
#include "host/cos/file_reader_parse.h"

namespace host::cos {

struct FileReader::Object::Data : reader::ObjectData {};

namespace reader {

[[noreturn]] inline void refuse(const std::string& why) { throw FileReader::Unreadable(why); }

// QPDF looks for startxref in this many bytes at the end of the file.
constexpr std::size_t kStartxrefWindow = 1054;
// A /Size above one object per this many bytes of the file is refused as
// not real (an entry of a classic table alone takes 20 bytes; objects packed
// in object streams take more than this before compression, and writers do
// not make files of empty objects): the table is 16 bytes an object.
constexpr std::uint64_t kBytesPerObject = 4;
// Parsed objects kept, in bytes, and decoded object streams kept.
constexpr std::size_t kCacheBytes = 4u << 20;
constexpr std::size_t kStreamCacheCount = 4;
// What a cached object costs beyond its data: its list and hash nodes and
// the heap's own words for its four blocks.
constexpr std::size_t kEntryOverhead = 160;
constexpr std::size_t kStreamCacheBytes = 8u << 20;
// A stream's /Length may be an indirect object, itself a stream's length...
constexpr std::size_t kMaxResolving = 16;
// Blocks of the sequential pass over the objects' headers.
constexpr std::size_t kHeaderBlock = 256u << 10;
constexpr std::size_t kHeaderWindow = 64;
// A larger object stream is refused (a Flate bomb would fill the memory).
constexpr std::size_t kMaxObjectStream = 64u << 20;
// Objects are read from a block of the file this large, which the next
// object, often close after, is read from too.
constexpr std::size_t kReadBlock = 8u << 10;
constexpr std::size_t kMinView = 2048;
// The read buffer is given back after an object larger than this.
constexpr std::size_t kKeepBuffer = 1u << 20;

// QUtil::is_space, which QPDF's cross-reference parsing uses.
inline bool isXrefSpace(int c) { return isSpace(c) || c == '\v'; }
// isspace(), which QPDF uses after endobj.
inline bool isCSpace(int c) { return isXrefSpace(c); }

// One cross-reference entry: type 1, an offset and a generation; type 2,
// an object stream's number and an index in it.
struct Entry {
    std::uint64_t where = 0;
    std::uint32_t idx = 0;
    std::uint8_t type = 0;     // 0 none, 1 in the file, 2 in an object stream
    std::uint8_t deleted = 0;  // a newer section freed the number
    std::uint16_t unused = 0;
    std::uint32_t gen() const { return type == 1 ? idx : 0; }
};
static_assert(sizeof(Entry) == 16);

}  // namespace reader

struct FileReader::Impl {
    using Entry = reader::Entry;
    using NodeRec = reader::NodeRec;
    using ObjectData = reader::ObjectData;
    using Parser = reader::Parser;
    using Source = reader::Source;
    int fd = -1;
    std::uint64_t size = 0;
    std::string description;
    std::vector<Entry> entries;
    std::uint64_t maxNum = 0;
    bool anyEntry = false;
    std::uint64_t capacity = 0;  // the most objects the file can hold
    Ref root;

    Parser parser;
    ObjectData scratch;
    std::string buf, tailBuf, word;
    std::string block;  // the file from blockStart
    std::uint64_t blockStart = 0;
    std::vector<std::uint32_t> resolving;

    // Parsed objects, most recent first.
    using Cached = std::pair<std::uint32_t, std::shared_ptr<const Object::Data>>;
    std::list<Cached> lru;
    std::unordered_map<std::uint32_t, std::list<Cached>::iterator> cached;
    std::size_t cacheBytes = 0;

    struct ObjStream {
        std::uint32_t num = 0;
        std::string data;
        std::vector<std::uint32_t> offsets;  // absolute offset of each index
        std::vector<std::uint32_t> nums;     // object number of each index
    };
    std::list<ObjStream> streams;  // most recent first
    std::unordered_set<std::uint32_t> validated;

    // Open.
    void readXref();
    std::uint64_t readSection(std::uint64_t offset, bool first);
    std::uint64_t readTable(std::uint64_t pos, bool first);
    std::uint64_t readXrefStream(std::uint64_t offset, bool first);
    void insert(std::uint64_t num, int type, std::uint64_t f1, std::uint64_t f2);
    void checkHeaders();

    // Objects.
    std::shared_ptr<const Object::Data> object(Ref ref);
    std::shared_ptr<Object::Data> readAt(std::uint64_t offset, Ref expect, bool anyNumber,
                                         bool indirectLength);
    std::shared_ptr<const Object::Data> readCompressed(std::uint32_t num, const Entry& e);
    ObjStream& objectStream(std::uint32_t num);
    std::shared_ptr<Object::Data> finish(Ref self);
    std::shared_ptr<Object::Data> null(Ref self);
    void remember(const std::shared_ptr<const Object::Data>& d);
    void endObjCheck(Source& src, std::size_t pos);
    // The file from `offset`, served from the block when it holds enough.
    Source fileAt(std::uint64_t offset);
    std::string raw(const ObjectData& d);
    // The stream's data decoded as QPDF's "specialized" level decodes
    // what this reader handles; none where it does not handle the filters
    // or the data would exceed `limit`.
    std::optional<std::string> decoded(const ObjectData& d, std::size_t limit);
};

}  // namespace host::cos
