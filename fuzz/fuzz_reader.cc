// Opens arbitrary bytes with the read-only object reader and reads every
// object the cross-reference data list, each value and each stream's data
// raw and decoded.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/cos/file_reader.h"

namespace {

using host::cos::FileReader;

// Objects read per input, and the decoded bytes asked of a stream.
constexpr std::uint32_t kMaxObjects = 4096;
constexpr std::size_t kDataLimit = 1 << 20;

void walk(const FileReader::Object& o, FileReader::Node n, int depth) {
    if (depth > 200) return;
    switch (o.type(n)) {
        case FileReader::Type::Array:
            for (std::size_t i = 0; i < o.arraySize(n); ++i) walk(o, o.arrayItem(n, i), depth + 1);
            break;
        case FileReader::Type::Dictionary:
        case FileReader::Type::Stream:
            for (std::size_t i = 0; i < o.dictSize(n); ++i) {
                o.dictGet(n, o.dictKey(n, i));
                walk(o, o.dictValue(n, i), depth + 1);
            }
            break;
        default:
            o.name(n);
            o.string(n);
            o.realText(n);
            o.reference(n);
            break;
    }
    o.pathTo(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MemFile file(data, size);
    std::unique_ptr<FileReader> r = FileReader::open(file.fd(), "fuzz input");
    if (!r) return 0;
    r->root();
    const std::uint32_t n = std::min(r->objectCount(), kMaxObjects);
    for (int pass = 0; pass < 2; ++pass) {  // the second mostly from the cache
        for (std::uint32_t num = 0; num < n; ++num) {
            try {
                std::shared_ptr<const FileReader::Object> o = r->object({num, 0});
                walk(*o, 0, 0);
                if (o->type(0) == FileReader::Type::Stream) {
                    r->streamData({num, 0}, false, kDataLimit);
                    r->streamData({num, 0}, true, kDataLimit);
                }
            } catch (const FileReader::Unreadable&) {
            }
        }
    }
    r->memoryUse();
    return 0;
}
