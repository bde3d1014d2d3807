// FileReader's objects: parsed from the file or from object streams, kept
// in a small cache; stream data raw and decoded.
#include "host/cos/file_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "host/cos/file_reader_impl.h"

namespace host::cos {

using namespace reader;

// ---------------------------------------------------------------- objects

std::shared_ptr<FileReader::Object::Data> FileReader::Impl::finish(Ref self) {
    auto d = std::make_shared<Object::Data>();
    d->self = self;
    d->nodes = scratch.nodes;
    d->bytes = scratch.bytes;
    d->items = scratch.items;
    return d;
}

std::shared_ptr<FileReader::Object::Data> FileReader::Impl::null(Ref self) {
    auto d = std::make_shared<Object::Data>();
    d->self = self;
    d->nodes.emplace_back();
    return d;
}

Source FileReader::Impl::fileAt(std::uint64_t offset) {
    const std::uint64_t end = blockStart + block.size();
    if (offset < blockStart || offset >= end || (offset + kMinView > end && end < size)) {
        const std::size_t n =
            offset < size
                ? static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, size - offset))
                : 0;
        block.resize(n);
        if (n > 0 && !preadAll(fd, block.data(), n, offset)) refuse("read error");
        blockStart = offset;
    }
    return Source(fd, size, offset, buf, block.data() + (offset - blockStart),
                  static_cast<std::size_t>(blockStart + block.size() - offset));
}

// QPDF raises an error at an object that only space follows to the end.
void FileReader::Impl::endObjCheck(Source& src, std::size_t pos) {
    for (int c = src.at(pos);; c = src.at(++pos)) {
        if (c == -1) refuse("end of file after endobj");
        if (!isCSpace(c)) return;
    }
}

std::shared_ptr<FileReader::Object::Data> FileReader::Impl::readAt(std::uint64_t offset, Ref expect,
                                                                   bool anyNumber,
                                                                   bool indirectLength) {
    Source src = fileAt(offset);
    std::size_t pos = 0;
    skipSpace(src, pos);
    std::uint64_t num = 0, gen = 0;
    if (!unsignedInt(src, pos, num)) refuse("expected n n obj");
    skipSpace(src, pos);
    if (!unsignedInt(src, pos, gen)) refuse("expected n n obj");
    skipSpace(src, pos);
    if (keyword(src, pos, word) != "obj") refuse("expected n n obj");
    if (num == 0 || num > INT_MAX || gen > 65535) refuse("object number out of range");
    if (!anyNumber && (num != expect.num || gen != expect.gen)) refuse("object of another number");
    parser.parse(src, pos, scratch);
    skipSpace(src, pos);
    const std::string_view kw = keyword(src, pos, word);
    const Ref self{static_cast<std::uint32_t>(num), static_cast<std::uint32_t>(gen)};
    if (kw == "endobj") {
        endObjCheck(src, pos);
        auto d = finish(self);
        if (buf.capacity() > kKeepBuffer) std::string().swap(buf);
        return d;
    }
    if (kw != "stream" || scratch.nodes[0].type != Type::Dictionary) refuse("expected endobj");
    // The data start after CR LF or LF (QPDF warns at anything else).
    const int c = src.at(pos);
    if (c == '\n')
        pos += 1;
    else if (c == '\r' && src.at(pos + 1) == '\n')
        pos += 2;
    else
        refuse("stream keyword without an end of line");
    const std::uint64_t dataStart = offset + pos;
    auto d = finish(self);
    if (buf.capacity() > kKeepBuffer) std::string().swap(buf);
    d->nodes[0].type = Type::Stream;
    const NodeRec* lengthEntry = d->entry(0, "Length");
    if (!lengthEntry) refuse("stream without /Length");
    const NodeRec& ln = *lengthEntry;
    std::int64_t length = -1;
    if (ln.type == Type::Integer) {
        length = ln.v;
    } else if (ln.type == Type::Reference && indirectLength) {
        auto l = object({ln.a, ln.b});
        if (l->nodes[0].type != Type::Integer) refuse("/Length not an integer");
        length = l->nodes[0].v;
    } else {
        refuse("/Length not an integer");
    }
    if (length < 0 || static_cast<std::uint64_t>(length) > size - dataStart)
        refuse("/Length past the end");
    Source t(fd, size, dataStart + static_cast<std::uint64_t>(length), tailBuf, 256);
    std::size_t k = 0;
    skipSpace(t, k);
    if (keyword(t, k, word) != "endstream") refuse("no endstream after /Length bytes");
    skipSpace(t, k);
    if (keyword(t, k, word) != "endobj") refuse("expected endobj");
    endObjCheck(t, k);
    if (tailBuf.capacity() > kKeepBuffer) std::string().swap(tailBuf);
    d->streamOffset = dataStart;
    d->streamLength = static_cast<std::uint64_t>(length);
    return d;
}

void FileReader::Impl::remember(const std::shared_ptr<const Object::Data>& d) {
    if (cached.count(d->self.num)) return;
    lru.emplace_front(d->self.num, d);
    cached[d->self.num] = lru.begin();
    cacheBytes += d->footprint() + kEntryOverhead;
    while (cacheBytes > kCacheBytes && lru.size() > 1) {
        cacheBytes -= lru.back().second->footprint() + kEntryOverhead;
        cached.erase(lru.back().first);
        lru.pop_back();
    }
}

std::shared_ptr<const FileReader::Object::Data> FileReader::Impl::object(Ref ref) {
    if (ref.num >= entries.size()) return null(ref);
    const Entry e = entries[ref.num];
    if (e.type == 0 || e.gen() != ref.gen) return null(ref);
    if (ref.num == 0 || (e.type == 1 && e.where == 0)) refuse("object 0, or at offset 0");
    if (auto it = cached.find(ref.num); it != cached.end()) {
        lru.splice(lru.begin(), lru, it->second);
        return it->second->second;
    }
    if (std::find(resolving.begin(), resolving.end(), ref.num) != resolving.end())
        refuse("loop resolving an object");
    if (resolving.size() >= kMaxResolving) refuse("objects nested too deep");
    resolving.push_back(ref.num);
    struct Pop {
        std::vector<std::uint32_t>& v;
        ~Pop() { v.pop_back(); }
    } pop{resolving};
    std::shared_ptr<const Object::Data> d;
    if (e.type == 1)
        d = readAt(e.where, ref, false, true);
    else
        d = readCompressed(ref.num, e);
    remember(d);
    return d;
}

FileReader::Impl::ObjStream& FileReader::Impl::objectStream(std::uint32_t num) {
    for (auto it = streams.begin(); it != streams.end(); ++it)
        if (it->num == num) {
            streams.splice(streams.begin(), streams, it);
            return streams.front();
        }
    if (num >= entries.size() || entries[num].type != 1 || entries[num].idx != 0)
        refuse("object stream not in the file");
    auto s = object({num, 0});
    const ObjectData& d = *s;
    if (d.nodes[0].type != Type::Stream) refuse("object stream not a stream");
    auto get = [&](std::string_view key) { return d.entry(0, key); };
    const NodeRec* type = get("Type");
    const NodeRec* n = get("N");
    const NodeRec* first = get("First");
    if (!type || type->type != Type::Name || d.span(*type) != "ObjStm") refuse("not /ObjStm");
    if (!n || n->type != Type::Integer || !first || first->type != Type::Integer || n->v < 0 ||
        first->v < 0)
        refuse("bad /N or /First");
    std::optional<std::string> data = decoded(d, kMaxObjectStream);
    if (!data) refuse("object stream not decodable");
    if (static_cast<std::uint64_t>(first->v) > data->size() ||
        static_cast<std::uint64_t>(n->v) > data->size())
        refuse("bad /N or /First");
    ObjStream os;
    os.num = num;
    os.data = std::move(*data);
    Source src(os.data.data(), os.data.size());
    std::size_t pos = 0;
    for (std::int64_t i = 0; i < n->v; ++i) {
        std::uint64_t on = 0, off = 0;
        skipSpace(src, pos);
        if (!unsignedInt(src, pos, on)) refuse("bad object stream header");
        skipSpace(src, pos);
        if (!unsignedInt(src, pos, off)) refuse("bad object stream header");
        if (on == num) refuse("object stream contains itself");
        if (on > INT_MAX || off >= os.data.size() ||
            off + static_cast<std::uint64_t>(first->v) >= os.data.size())
            refuse("bad object stream header");
        os.nums.push_back(static_cast<std::uint32_t>(on));
        os.offsets.push_back(static_cast<std::uint32_t>(off + first->v));
    }
    // QPDF finds an object by its number (the last of a repeated one).
    std::vector<std::uint32_t> sorted = os.nums;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        refuse("object stream lists a number twice");
    std::size_t bytes = 0;
    for (auto& st : streams) bytes += st.data.size();
    while (!streams.empty() &&
           (streams.size() >= kStreamCacheCount || bytes + os.data.size() > kStreamCacheBytes)) {
        bytes -= streams.back().data.size();
        streams.pop_back();
    }
    streams.push_front(std::move(os));
    return streams.front();
}

std::shared_ptr<const FileReader::Object::Data> FileReader::Impl::readCompressed(std::uint32_t num,
                                                                                 const Entry& e) {
    const std::uint32_t sn = static_cast<std::uint32_t>(e.where);
    ObjStream& os = objectStream(sn);
    if (e.idx >= os.nums.size() || os.nums[e.idx] != num) refuse("object not at its index");
    auto parseAt = [&](std::size_t i) {
        Source src(os.data.data(), os.data.size());
        std::size_t pos = os.offsets[i];
        parser.parse(src, pos, scratch);
        return finish({os.nums[i], 0});
    };
    if (!validated.count(sn)) {
        // QPDF reads every object of the stream at the first it is asked
        // for, and after an error in one, the rest are null: all of them
        // must read.
        std::shared_ptr<const Object::Data> wanted;
        std::vector<std::shared_ptr<const Object::Data>> others;
        for (std::size_t i = 0; i < os.nums.size(); ++i) {
            const std::uint32_t o = os.nums[i];
            if (o >= entries.size() || entries[o].type != 2 || entries[o].where != sn) continue;
            if (entries[o].idx != i) refuse("object not at its index");
            std::shared_ptr<const Object::Data> d = parseAt(i);
            if (o == num)
                wanted = d;
            else
                others.push_back(std::move(d));
        }
        validated.insert(sn);
        for (const auto& d : others) remember(d);
        return wanted;
    }
    return parseAt(e.idx);
}

std::string FileReader::Impl::raw(const ObjectData& d) {
    std::string out(static_cast<std::size_t>(d.streamLength), '\0');
    if (!out.empty() && !preadAll(fd, out.data(), out.size(), d.streamOffset)) refuse("read error");
    return out;
}

std::optional<std::string> FileReader::Impl::decoded(const ObjectData& d, std::size_t limit) {
    auto get = [&](std::string_view key) { return d.entry(0, key); };
    if (get("F") || get("FFilter") || get("FDecodeParms")) return std::nullopt;
    bool flate = false;
    const NodeRec* parms = nullptr;
    if (const NodeRec* f = get("Filter")) {
        const NodeRec* one = f;
        if (f->type == Type::Array) {
            if (f->b > 1) return std::nullopt;
            one = f->b ? &d.nodes[d.items[f->a]] : nullptr;
        }
        if (one) {
            if (one->type != Type::Name || d.span(*one) != "FlateDecode") return std::nullopt;
            flate = true;
            parms = get("DecodeParms");
            if (parms && parms->type == Type::Array) {
                if (f->type != Type::Array || parms->b != 1) return std::nullopt;
                parms = &d.nodes[d.items[parms->a]];
                if (parms->type == Type::Null) parms = nullptr;
            }
            if (parms && parms->type != Type::Dictionary) return std::nullopt;
        }
    }
    int predictor = 1, columns = 0, colors = 1, bits = 8;
    if (parms) {
        const std::uint32_t pn = static_cast<std::uint32_t>(parms - d.nodes.data());
        auto param = [&](std::string_view key, int& v) {
            const NodeRec* entry = d.entry(pn, key);
            if (!entry) return true;
            const NodeRec& x = *entry;
            if (x.type != Type::Integer || x.v < 0 || x.v > 1 << 20) return false;
            v = static_cast<int>(x.v);
            return true;
        };
        if (!param("Predictor", predictor) || !param("Columns", columns) ||
            !param("Colors", colors) || !param("BitsPerComponent", bits))
            return std::nullopt;
        if (predictor == 2) {
            // TIFF, which QPDF decodes for 8-bit components only.
            if (d.find(pn, "Columns") < 0 || columns < 1 || colors < 1 || colors > 32 || bits != 8)
                return std::nullopt;
        } else if (predictor != 1) {
            if (predictor < 10 || predictor > 15) return std::nullopt;
            if (d.find(pn, "Columns") < 0 || columns < 1 || colors < 1 || colors > 32 ||
                (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16))
                return std::nullopt;
        }
    }
    if (!flate) {
        if (d.streamLength > limit) return std::nullopt;
        return raw(d);
    }
    const std::string in = raw(d);
    std::string out;
    const bool png = predictor >= 10;
    const std::size_t row = png ? (static_cast<std::size_t>(columns) * colors * bits + 7) / 8 : 0;
    const std::size_t inflated =
        row == 0 ? limit : (limit > SIZE_MAX / 4 ? SIZE_MAX : limit + limit / row + 2);
    if (!reader::inflate(in, inflated, out)) return std::nullopt;
    if (png) undoPng(out, columns, colors, bits);
    if (predictor == 2 && !undoTiff(out, columns, colors)) return std::nullopt;
    if (out.size() > limit) return std::nullopt;
    return out;
}

// ---------------------------------------------------------------- public

std::shared_ptr<const FileReader::Object> FileReader::object(Ref ref) {
    auto o = std::make_shared<Object>();
    o->data_ = impl_->object(ref);
    return o;
}

std::optional<std::string> FileReader::streamData(Ref ref, bool decode, std::size_t limit) {
    auto d = impl_->object(ref);
    if (d->nodes[0].type != Type::Stream) return std::nullopt;
    if (!decode) {
        if (d->streamLength > limit) return std::nullopt;
        return impl_->raw(*d);
    }
    return impl_->decoded(*d, limit);
}

std::uint32_t FileReader::objectCount() const {
    return static_cast<std::uint32_t>(impl_->entries.size());
}

std::size_t FileReader::memoryUse() const {
    const Impl& m = *impl_;
    std::size_t n = sizeof(Impl) + m.entries.capacity() * sizeof(Entry) + m.cacheBytes +
                    m.cached.bucket_count() * sizeof(void*) + m.buf.capacity() +
                    m.block.capacity() + m.tailBuf.capacity() + m.scratch.footprint() +
                    m.validated.size() * 32;
    for (const auto& s : m.streams)
        n += s.data.capacity() + (s.nums.capacity() + s.offsets.capacity()) * 4;
    return n;
}

// ---------------------------------------------------------------- Object

namespace {
const NodeRec& at(const ObjectData& d, FileReader::Node n) {
    if (n >= d.nodes.size()) throw std::out_of_range("FileReader::Object: no such node");
    return d.nodes[n];
}
bool isDict(Type t) { return t == Type::Dictionary || t == Type::Stream; }
}  // namespace

FileReader::Type FileReader::Object::type(Node n) const { return at(*data_, n).type; }
bool FileReader::Object::boolean(Node n) const { return at(*data_, n).v != 0; }
long long FileReader::Object::integer(Node n) const { return at(*data_, n).v; }
std::string_view FileReader::Object::realText(Node n) const {
    const NodeRec& r = at(*data_, n);
    return r.type == Type::Real ? data_->span(r) : std::string_view();
}
std::string_view FileReader::Object::name(Node n) const {
    const NodeRec& r = at(*data_, n);
    return r.type == Type::Name ? data_->span(r) : std::string_view();
}
std::string_view FileReader::Object::string(Node n) const {
    const NodeRec& r = at(*data_, n);
    return r.type == Type::String ? data_->span(r) : std::string_view();
}
FileReader::Ref FileReader::Object::reference(Node n) const {
    const NodeRec& r = at(*data_, n);
    return r.type == Type::Reference ? Ref{r.a, r.b} : Ref{};
}
std::size_t FileReader::Object::arraySize(Node n) const {
    const NodeRec& r = at(*data_, n);
    return r.type == Type::Array ? r.b : 0;
}
FileReader::Node FileReader::Object::arrayItem(Node n, std::size_t i) const {
    const NodeRec& r = at(*data_, n);
    if (r.type != Type::Array || i >= r.b) throw std::out_of_range("FileReader::Object: no item");
    return data_->items[r.a + i];
}
std::size_t FileReader::Object::dictSize(Node n) const {
    const NodeRec& r = at(*data_, n);
    return isDict(r.type) ? r.b : 0;
}
std::string_view FileReader::Object::dictKey(Node n, std::size_t i) const {
    const NodeRec& r = at(*data_, n);
    if (!isDict(r.type) || i >= r.b) throw std::out_of_range("FileReader::Object: no entry");
    const std::uint32_t* e = &data_->items[r.a + 3 * i];
    return {data_->bytes.data() + e[0], e[1]};
}
FileReader::Node FileReader::Object::dictValue(Node n, std::size_t i) const {
    const NodeRec& r = at(*data_, n);
    if (!isDict(r.type) || i >= r.b) throw std::out_of_range("FileReader::Object: no entry");
    return data_->items[r.a + 3 * i + 2];
}
std::optional<FileReader::Node> FileReader::Object::dictGet(Node n, std::string_view key) const {
    const NodeRec& r = at(*data_, n);
    if (!isDict(r.type)) return std::nullopt;
    const long i = data_->find(n, key);
    if (i < 0) return std::nullopt;
    return data_->items[r.a + 3 * i + 2];
}
std::vector<FileReader::Object::Step> FileReader::Object::pathTo(Node n) const {
    std::vector<Step> steps;
    at(*data_, n);
    while (n != 0) {
        const NodeRec& r = data_->nodes[n];
        const NodeRec& p = data_->nodes[r.parent];
        if (isDict(p.type)) {
            const std::uint32_t* e = &data_->items[p.a + 3 * r.slot];
            steps.push_back({true, std::string(data_->bytes.data() + e[0], e[1]), 0});
        } else {
            steps.push_back({false, std::string(), r.slot});
        }
        n = r.parent;
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}
FileReader::Ref FileReader::Object::self() const { return data_->self; }

}  // namespace host::cos
