// The "Cos" table. Each entry is a shim whose body runs through
// host::guarded; the conversions between CosObj and QPDF handles are in
// host/cos/cos_object.h.
//
// In reading mode (host/cos/cos_doc.h) the entries that read objects read
// them through the document's FileReader (host/cos/cos_read.h) and give
// what the QPDF path gives for the same file; where the reader refuses,
// reading mode ends and the entry is done again through QPDF. The entries
// that change objects end reading mode before they change anything.
#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/core/host_core.h"
#include "host/cos/cos_doc.h"
#include "host/cos/cos_object.h"
#include "host/cos/cos_read.h"
#include "host/cos/host_cos.h"

namespace host::cos {
namespace {

using host::guarded;
using host::raise;

// ---- Numbers ----------------------------------------------------------------

ASInt32 clampToInt32(long long v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<ASInt32>(v);
}

// Truncates toward zero; NaN gives 0.
ASInt32 clampToInt32(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<ASInt32>(d);
}

// The value of a real from its text. QPDF keeps reals as their text; it is
// read here with from_chars because strtod follows the process locale,
// which a GUI host sets from the user's settings (a decimal comma would
// read "0.5" as 0).
double realValueOf(std::string_view text) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;  // PDF allows it, from_chars does not
    double d = 0;
    auto [end, ec] = std::from_chars(first, last, d);
    if (ec == std::errc() && end == last) return d;
    // Out of range: QPDF's own reading gives the infinity or 0.
    return QPDFObjectHandle::newReal(std::string(text)).getNumericValue();
}

double realValue(QPDFObjectHandle& h) { return realValueOf(h.getRealValue()); }

ASFixed fixedOfInteger(long long v) {
    if (v > INT16_MAX) return INT32_MAX;
    if (v < INT16_MIN) return INT32_MIN;
    return static_cast<ASFixed>(v * fixedOne);
}

ASFixed fixedOfReal(double d) { return clampToInt32(std::round(d * fixedOne)); }

ASFixed fixedOf(QPDFObjectHandle& h) {
    if (h.isInteger()) return fixedOfInteger(h.getIntValue());
    if (h.isReal()) return fixedOfReal(realValue(h));
    raise(cosErrExpectedFixed);
}

// Six decimals are enough for any 16.16 value to read back exactly: the
// printing error, at most 5e-7, is a thirtieth of 1/65536. The point is kept
// ("1.0") so that the number is still a real when the saved file is read.
std::string fixedText(ASFixed v) {
    char buf[48];
    // At most 13 characters ("-32768.000000").
    std::string s(
        buf, std::to_chars(buf, buf + sizeof buf, v / 65536.0, std::chars_format::fixed, 6).ptr);
    while (s.size() > 2 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
    return s;
}

// ---- Helpers ----------------------------------------------------------------

// ---- Reading mode ---------------------------------------------------------

// Stream data up to this size are taken whole from a reader (a stream's
// length, its decoded data); longer ones go through QPDF, which decodes as
// far as they are read and counts without holding.
constexpr std::size_t kReaderDecodeBytes = std::size_t{4} << 20;

// Thrown by a reading-mode body for a value the reader does not give (a
// stream it cannot decode): that one call goes through QPDF, and the
// document stays in reading mode.
struct ThroughQpdf {};

// The result of `read` for an object of a document in reading mode; none
// for any other object, or when the reader refused (reading mode is then
// over) or the body threw ThroughQpdf: the caller does the same through
// QPDF.
template <class F>
auto whileReading(const CosObj& obj, F&& read)
    -> std::optional<decltype(read(std::declval<Document&>(), std::declval<const ReadValue&>()))> {
    if (obj.kind != kIndirect && obj.kind != kRead) return std::nullopt;
    Document* doc = documentOf(obj);
    if (!doc->reader()) return std::nullopt;
    try {
        return read(*doc, readValueOf(*doc, obj));
    } catch (const FileReader::Unreadable&) {
        doc->leaveReading();
    } catch (const ThroughQpdf&) {
    }
    return std::nullopt;
}

// Whether `obj` is read through a reader now.
bool isRead(const CosObj& obj) {
    if (obj.kind != kIndirect && obj.kind != kRead) return false;
    return documentOf(obj)->reader() != nullptr;
}

// Ends reading mode of the document of `obj`, if any, before a change.
void leaveReadingFor(const CosObj& obj) {
    if (Document* doc = documentOf(obj)) doc->leaveReading();
}

const ReadValue& readDict(const ReadValue& v) {
    const FileReader::Type t = v.type();
    if (t != FileReader::Type::Dictionary && t != FileReader::Type::Stream)
        raise(cosErrExpectedDict);
    return v;
}

const ReadValue& readArray(const ReadValue& v) {
    if (v.type() != FileReader::Type::Array) raise(cosErrExpectedArray);
    return v;
}

const ReadValue& readStream(const ReadValue& v) {
    if (v.type() != FileReader::Type::Stream) raise(cosErrExpectedStream);
    return v;
}

// QPDF's form of a name ("/Name"). Built by appending: GCC 12 warns
// falsely (-Wrestrict) on "/" + string.
std::string keyOfName(std::string_view name) {
    std::string key;
    key.reserve(name.size() + 1);
    key.push_back('/');
    key.append(name.data(), name.size());
    return key;
}

// A scalar's value, to compare objects that are not the same object.
struct Scalar {
    ASInt32 type = CosNull;
    long long integer = 0;
    double real = 0;
    bool boolean = false;
    std::string bytes;  // a name (with its '/') or a string
};

Scalar scalarOf(QPDFObjectHandle& h) {
    Scalar s;
    s.type = cosType(h);
    switch (s.type) {
        case CosInteger:
            s.integer = h.getIntValue();
            break;
        case CosFixed:
            s.real = realValue(h);
            break;
        case CosBoolean:
            s.boolean = h.getBoolValue();
            break;
        case CosName:
            s.bytes = h.getName();
            break;
        case CosString:
            s.bytes = h.getStringValue();
            break;
        default:
            break;
    }
    return s;
}

Scalar scalarOf(const CosObj& obj) {
    std::optional<Scalar> read = whileReading(obj, [](Document&, const ReadValue& v) {
        Scalar s;
        s.type = readCosType(v);
        switch (s.type) {
            case CosInteger:
                s.integer = v.object->integer(v.node);
                break;
            case CosFixed:
                s.real = realValueOf(v.object->realText(v.node));
                break;
            case CosBoolean:
                s.boolean = v.object->boolean(v.node);
                break;
            case CosName:
                s.bytes = keyOfName(v.object->name(v.node));
                break;
            case CosString:
                s.bytes = std::string(v.object->string(v.node));
                break;
            default:
                break;
        }
        return s;
    });
    if (read) return *read;
    QPDFObjectHandle h = qpdfHandle(obj);
    return scalarOf(h);
}

CosObj make(Document& doc, QPDFObjectHandle h, ASBool indirect) {
    doc.leaveReading();
    if (indirect) {
        h = doc.qpdf().makeIndirectObject(h);
        doc.noteChange();
    }
    return toCos(doc, h);
}

// The value of a put: raises cosErrDocMismatch for an object of another
// document. The null object fits every document.
QPDFObjectHandle valueFor(Document& target, const CosObj& value) {
    Document* doc = nullptr;
    QPDFObjectHandle h = qpdfHandle(value, &doc);
    if (doc && doc != &target) raise(cosErrDocMismatch);
    return h;
}

// Whether `target` is reachable from `from` through direct containers.
// References end the walk: a cycle through an indirect object is legal PDF.
bool containsDirect(QPDFObjectHandle from, const QPDFObjectHandle& target,
                    std::unordered_set<const void*>& seen) {
    if (from.isIndirect()) return false;
    if (from.isSameObjectAs(target)) return true;
    if (!seen.insert(from.getObjectPtr()).second) return false;
    if (from.isArray()) {
        for (auto& item : from.aitems())
            if (containsDirect(item, target, seen)) return true;
    } else if (from.isDictionary()) {
        for (auto& [key, item] : from.ditems())
            if (containsDirect(item, target, seen)) return true;
    }
    return false;
}

// A direct container put into itself, at any depth, would make QPDF's
// writer recurse without end.
void refuseCycle(const QPDFObjectHandle& container, const QPDFObjectHandle& value) {
    if (container.isIndirect() || value.isIndirect()) return;
    QPDFObjectHandle v = value;
    if (!v.isArray() && !v.isDictionary()) return;
    std::unordered_set<const void*> seen;
    if (containsDirect(value, container, seen)) raise(hostErrBadParm);
}

// A pipeline that collects at most `cap` bytes.
class CappedString : public Pipeline {
public:
    CappedString(std::string& out, std::size_t cap)
        : Pipeline("stream data", nullptr), out_(out), cap_(cap) {}
    void write(unsigned char const* data, size_t len) override {
        if (len > cap_ - out_.size()) raise(cosErrBadStream);
        out_.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}

private:
    std::string& out_;
    std::size_t cap_;
};

class ByteCount : public Pipeline {
public:
    ByteCount() : Pipeline("stream length", nullptr) {}
    void write(unsigned char const*, size_t len) override { count += len; }
    void finish() override {}
    std::size_t count = 0;
};

// The value of `k` (QPDF's form of a key) in a dictionary or a stream's
// dictionary.
CosObj dictGetKey(const CosObj& dict, const std::string& k) {
    auto read = whileReading(dict, [&](Document& d, const ReadValue& v) {
        std::optional<ReadValue> entry = readEntry(readDict(v), std::string_view(k).substr(1));
        return entry ? readToCos(d, *entry) : nullObj();
    });
    if (read) return *read;
    Document* doc = nullptr;
    QPDFObjectHandle d = asDict(dict, &doc);
    return toCos(*doc, d.getKey(k));
}

// The same for an atom, checked after the dictionary.
CosObj dictGet(const CosObj& dict, ASAtom key) {
    auto read = whileReading(dict, [&](Document& d, const ReadValue& v) {
        readDict(v);
        const std::string k = keyOf(key);
        std::optional<ReadValue> entry = readEntry(v, std::string_view(k).substr(1));
        return entry ? readToCos(d, *entry) : nullObj();
    });
    if (read) return *read;
    Document* doc = nullptr;
    QPDFObjectHandle d = asDict(dict, &doc);
    return toCos(*doc, d.getKey(keyOf(key)));
}

// ---- Objects ----------------------------------------------------------------

ASInt32 CosObjGetType(CosObj obj) {
    return guarded([&] {
        if (isNull(obj)) return ASInt32{CosNull};
        // A scan reads numbers by the thousand: no handle is made for them.
        if (long long v; carriedInteger(obj, &v)) return ASInt32{CosInteger};
        if (auto t =
                whileReading(obj, [](Document&, const ReadValue& v) { return readCosType(v); }))
            return *t;
        QPDFObjectHandle h = qpdfHandle(obj);
        return cosType(h);
    });
}

CosObj CosNewNull() { return nullObj(); }

ASBool CosObjEqual(CosObj a, CosObj b) {
    return guarded([&]() -> ASBool {
        if (a.doc == b.doc && a.num == b.num && a.gen == b.gen && a.kind == b.kind) return true;
        if (a.kind == b.kind && (a.kind == kInteger || a.kind == kBoolean)) {
            // Equal values are equal objects, in any two documents open.
            documentOf(a);
            documentOf(b);
            return a.num == b.num && a.gen == b.gen;
        }
        const auto direct = [](const CosObj& o) { return o.kind == kDirect || o.kind == kRead; };
        if (!direct(a) || !direct(b)) return false;
        // A value read through a reader is the same object only as itself
        // (one read slot per value), which the first test took.
        if (!isRead(a) && !isRead(b)) {
            QPDFObjectHandle x = qpdfHandle(a);
            QPDFObjectHandle y = qpdfHandle(b);
            if (x.isSameObjectAs(y)) return true;
        }
        const Scalar x = scalarOf(a);
        const Scalar y = scalarOf(b);
        if (x.type != y.type) return false;
        switch (x.type) {
            case CosInteger:
                return x.integer == y.integer;
            case CosFixed:
                return x.real == y.real;
            case CosBoolean:
                return x.boolean == y.boolean;
            case CosName:
            case CosString:
                return x.bytes == y.bytes;
            default:
                return false;  // containers compare by identity
        }
    });
}

ASBool CosObjIsIndirect(CosObj obj) {
    return guarded([&]() -> ASBool {
        documentOf(obj);
        return obj.kind == kIndirect;
    });
}

CosDoc CosObjGetDoc(CosObj obj) {
    return guarded([&]() -> CosDoc {
        Document* doc = documentOf(obj);
        return doc ? doc->handle() : nullptr;
    });
}

void CosObjDestroy(CosObj obj) {
    guarded([&] {
        Document* doc = documentOf(obj);
        if (!doc) return;
        if (obj.kind != kIndirect) raise(cosErrDirectDestroy);
        doc->leaveReading();
        QPDFObjectHandle h = qpdfHandle(obj);
        doc->qpdf().replaceObject(h.getObjGen(), QPDFObjectHandle::newNull());
        doc->noteChange();
    });
}

// ---- Scalars ----------------------------------------------------------------

CosObj CosNewInteger(CosDoc doc, ASBool indirect, ASInt32 value) {
    return guarded(
        [&] { return make(fromHandle(doc), QPDFObjectHandle::newInteger(value), indirect); });
}

ASInt32 CosIntegerValue(CosObj obj) {
    return guarded([&] {
        if (long long v; carriedInteger(obj, &v)) return clampToInt32(v);
        auto read = whileReading(obj, [](Document&, const ReadValue& v) {
            if (v.type() == FileReader::Type::Integer)
                return clampToInt32(v.object->integer(v.node));
            if (v.type() == FileReader::Type::Real)
                return clampToInt32(realValueOf(v.object->realText(v.node)));
            raise(cosErrExpectedInteger);
        });
        if (read) return *read;
        QPDFObjectHandle h = qpdfHandle(obj);
        if (h.isInteger()) return clampToInt32(h.getIntValue());
        if (h.isReal()) return clampToInt32(realValue(h));
        raise(cosErrExpectedInteger);
    });
}

CosObj CosNewFixed(CosDoc doc, ASBool indirect, ASFixed value) {
    return guarded([&] {
        return make(fromHandle(doc), QPDFObjectHandle::newReal(fixedText(value)), indirect);
    });
}

ASFixed CosFixedValue(CosObj obj) {
    return guarded([&] {
        if (long long v; carriedInteger(obj, &v)) return fixedOfInteger(v);
        auto read = whileReading(obj, [](Document&, const ReadValue& v) {
            if (v.type() == FileReader::Type::Integer)
                return fixedOfInteger(v.object->integer(v.node));
            if (v.type() == FileReader::Type::Real)
                return fixedOfReal(realValueOf(v.object->realText(v.node)));
            raise(cosErrExpectedFixed);
        });
        if (read) return *read;
        QPDFObjectHandle h = qpdfHandle(obj);
        return fixedOf(h);
    });
}

CosObj CosNewBoolean(CosDoc doc, ASBool indirect, ASBool value) {
    return guarded(
        [&] { return make(fromHandle(doc), QPDFObjectHandle::newBool(value != 0), indirect); });
}

ASBool CosBooleanValue(CosObj obj) {
    return guarded([&]() -> ASBool {
        auto read = whileReading(obj, [](Document&, const ReadValue& v) -> ASBool {
            if (v.type() != FileReader::Type::Boolean) raise(cosErrExpectedBoolean);
            return v.object->boolean(v.node);
        });
        if (read) return *read;
        QPDFObjectHandle h = qpdfHandle(obj);
        if (!h.isBool()) raise(cosErrExpectedBoolean);
        return h.getBoolValue();
    });
}

CosObj CosNewName(CosDoc doc, ASBool indirect, ASAtom name) {
    return guarded([&] {
        Document& d = fromHandle(doc);
        return make(d, QPDFObjectHandle::newName(keyOf(name)), indirect);
    });
}

ASAtom CosNameValue(CosObj obj) {
    return guarded([&] {
        auto read = whileReading(obj, [](Document& d, const ReadValue& v) {
            if (v.type() != FileReader::Type::Name) raise(cosErrExpectedName);
            const std::string name(v.object->name(v.node));
            if (name.find('\0') != std::string::npos) raise(cosErrExpectedName);
            return host::atomFromDocumentName(name.c_str(), d.id());
        });
        if (read) return *read;
        Document* doc = nullptr;
        QPDFObjectHandle h = qpdfHandle(obj, &doc);
        if (!h.isName()) raise(cosErrExpectedName);
        std::string name = h.getName();
        if (name.empty() || name.find('\0') != std::string::npos) raise(cosErrExpectedName);
        // Lent to the document, so that its names do not fill the table for good.
        return host::atomFromDocumentName(name.c_str() + 1, doc->id());  // without the '/'
    });
}

CosObj CosNewString(CosDoc doc, ASBool indirect, const char* bytes, size_t len) {
    return guarded([&] {
        Document& d = fromHandle(doc);
        if (!bytes && len) raise(hostErrBadParm);
        std::string s = len ? std::string(bytes, len) : std::string();
        return make(d, QPDFObjectHandle::newString(s), indirect);
    });
}

const char* CosStringValue(CosObj obj, size_t* len) {
    return guarded([&] {
        auto read = whileReading(obj, [&](Document& d, const ReadValue& v) {
            if (v.type() != FileReader::Type::String) raise(cosErrExpectedString);
            const std::string& kept = d.keepString(obj, std::string(v.object->string(v.node)));
            if (len) *len = kept.size();
            return kept.c_str();
        });
        if (read) return *read;
        Document* doc = nullptr;
        QPDFObjectHandle h = qpdfHandle(obj, &doc);
        if (!h.isString()) raise(cosErrExpectedString);
        const std::string& kept = doc->keepString(obj, h.getStringValue());
        if (len) *len = kept.size();
        return kept.c_str();
    });
}

// ---- Dictionaries -----------------------------------------------------------

CosObj CosNewDict(CosDoc doc, ASBool indirect, ASInt32) {
    return guarded(
        [&] { return make(fromHandle(doc), QPDFObjectHandle::newDictionary(), indirect); });
}

CosObj CosDictGet(CosObj dict, ASAtom key) {
    return guarded([&] { return dictGet(dict, key); });
}

void CosDictPut(CosObj dict, ASAtom key, CosObj value) {
    guarded([&] {
        leaveReadingFor(dict);
        Document* doc = nullptr;
        QPDFObjectHandle d = asDict(dict, &doc);
        std::string k = keyOf(key);
        QPDFObjectHandle v = valueFor(*doc, value);
        if (isNull(value)) {
            d.removeKey(k);
        } else {
            refuseCycle(d, v);
            d.replaceKey(k, v);
        }
        doc->noteChange();
    });
}

void CosDictRemove(CosObj dict, ASAtom key) {
    guarded([&] {
        leaveReadingFor(dict);
        Document* doc = nullptr;
        QPDFObjectHandle d = asDict(dict, &doc);
        std::string k = keyOf(key);
        if (!d.hasKey(k)) return;
        d.removeKey(k);
        doc->noteChange();
    });
}

ASBool CosDictKnown(CosObj dict, ASAtom key) {
    return guarded([&]() -> ASBool {
        auto read = whileReading(dict, [&](Document& d, const ReadValue& v) -> ASBool {
            readDict(v);
            const std::string k = keyOf(key);
            std::optional<ReadValue> entry = readEntry(v, std::string_view(k).substr(1));
            return entry && resolved(d, *entry).type() != FileReader::Type::Null;
        });
        if (read) return *read;
        return asDict(dict).hasKey(keyOf(key));
    });
}

ASBool CosObjEnum(CosObj obj, ASCallback proc, void* clientData) {
    return guarded([&]() -> ASBool {
        // A copy of the keys (QPDF's form): the callback may add or remove
        // entries, or change the document, which ends reading mode.
        std::vector<std::string> keys;
        Document* doc = nullptr;
        auto read = whileReading(obj, [&](Document& d, const ReadValue& v) {
            readDict(v);
            const std::size_t n = v.object->dictSize(v.node);
            std::vector<std::string> k;
            k.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                k.push_back(keyOfName(v.object->dictKey(v.node, i)));
            }
            doc = &d;
            return k;
        });
        if (read) {
            keys = std::move(*read);
        } else {
            QPDFObjectHandle d = asDict(obj, &doc);
            for (const std::string& key : d.getKeys()) keys.push_back(key);
        }
        auto call = host::callbackProc<CosObjEnumProc>(proc);
        if (!call) raise(hostErrBadParm);
        const ASUns32 id = doc->id();
        for (const std::string& key : keys) {
            CosObj v = dictGetKey(obj, key);
            if (isNull(v)) continue;  // removed by the callback, or null
            CosObj k{id, doc->slotForName(key), 0, kDirect};
            if (!call(k, v, clientData)) return false;
            doc = &fromId(id);  // the callback may have closed the document
        }
        return true;
    });
}

// ---- Arrays -----------------------------------------------------------------

CosObj CosNewArray(CosDoc doc, ASBool indirect, ASInt32) {
    return guarded([&] { return make(fromHandle(doc), QPDFObjectHandle::newArray(), indirect); });
}

ASInt32 CosArrayLength(CosObj array) {
    return guarded([&] {
        auto read = whileReading(array, [](Document&, const ReadValue& v) {
            const std::size_t n = readArray(v).object->arraySize(v.node);
            return n > INT_MAX ? INT_MAX : static_cast<ASInt32>(n);
        });
        if (read) return *read;
        return ASInt32{asArray(array).getArrayNItems()};
    });
}

CosObj CosArrayGet(CosObj array, ASInt32 index) {
    return guarded([&] {
        auto read = whileReading(array, [&](Document& d, const ReadValue& v) {
            if (index < 0 ||
                static_cast<std::size_t>(index) >= readArray(v).object->arraySize(v.node))
                return nullObj();
            return readToCos(d, readItem(v, static_cast<std::size_t>(index)));
        });
        if (read) return *read;
        Document* doc = nullptr;
        QPDFObjectHandle a = asArray(array, &doc);
        if (index < 0 || index >= a.getArrayNItems()) return nullObj();
        return toCos(*doc, a.getArrayItem(index));
    });
}

void CosArrayPut(CosObj array, ASInt32 index, CosObj value) {
    guarded([&] {
        leaveReadingFor(array);
        Document* doc = nullptr;
        QPDFObjectHandle a = asArray(array, &doc);
        if (index < 0 || index >= kMaxArrayLength) raise(cosErrArrayBounds);
        QPDFObjectHandle v = valueFor(*doc, value);
        refuseCycle(a, v);
        while (a.getArrayNItems() < index) a.appendItem(QPDFObjectHandle::newNull());
        if (a.getArrayNItems() == index)
            a.appendItem(v);
        else
            a.setArrayItem(index, v);
        doc->noteChange();
    });
}

// ---- Streams ----------------------------------------------------------------

CosObj CosNewStream(CosDoc doc, ASBool, const char* data, size_t len, CosObj attributes) {
    return guarded([&] {
        Document& d = fromHandle(doc);
        if (!data && len) raise(hostErrBadParm);
        d.leaveReading();
        QPDFObjectHandle attrs;
        if (!isNull(attributes)) {
            Document* attrDoc = nullptr;
            attrs = asDict(attributes, &attrDoc);
            if (attrDoc != &d) raise(cosErrDocMismatch);
        }
        QPDFObjectHandle s = d.qpdf().newStream(len ? std::string(data, len) : std::string());
        // The data are stored as given, so a /Filter among the attributes
        // says how they are already encoded. /Length stays what newStream
        // set: the number of bytes given.
        if (attrs.isInitialized()) {
            QPDFObjectHandle dict = s.getDict();
            for (auto& [key, value] : attrs.ditems())
                if (key != "/Length" && !value.isNull()) dict.replaceKey(key, value);
        }
        d.noteChange();
        return toCos(d, s);
    });
}

CosObj CosStreamDict(CosObj stream) {
    return guarded([&] {
        auto read = whileReading(stream, [](Document& d, const ReadValue& v) {
            readStream(v);
            return CosObj{d.id(), d.readSlot(v.owner(), Document::kStreamDict), 0, kRead};
        });
        if (read) return *read;
        Document* doc = nullptr;
        QPDFObjectHandle s = asStream(stream, &doc);
        return toCos(*doc, s.getDict());
    });
}

ASInt32 CosStreamLength(CosObj stream) {
    return guarded([&] {
        auto read = whileReading(stream, [](Document& d, const ReadValue& v) {
            readStream(v);
            // Longer data are counted through QPDF, which holds none of them.
            std::optional<std::string> data =
                d.reader()->streamData(v.owner(), false, kReaderDecodeBytes);
            if (!data) throw ThroughQpdf{};
            return clampToInt32(static_cast<long long>(data->size()));
        });
        if (read) return *read;
        QPDFObjectHandle s = asStream(stream);
        ByteCount count;
        if (!s.pipeStreamData(&count, nullptr, 0, qpdf_dl_none, true)) raise(cosErrBadStream);
        return clampToInt32(static_cast<long long>(count.count));
    });
}

DecodeCounts gDecodeCounts;

// The stream's bytes, decoded or as stored; raises cosErrBadStream.
std::string streamBytes(QPDFObjectHandle& s, bool decode) {
    std::string bytes;
    CappedString out(bytes, kMaxDecodedStreamBytes);
    bool attempted = false;
    bool ok = false;
    try {
        ok = s.pipeStreamData(&out, &attempted, 0, decode ? qpdf_dl_all : qpdf_dl_none, true);
    } catch (const HostError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        raise(cosErrBadStream);  // QPDF throws for damaged data of streams made in memory
    }
    ++gDecodeCounts.decodes;
    gDecodeCounts.bytes += bytes.size();
    // Without `attempted` QPDF handed back the stored bytes of a filter it
    // does not know.
    if (!ok || (decode && !attempted)) raise(cosErrBadStream);
    return bytes;
}

// Thrown by the pipeline below to stop a decode once it has what was asked.
struct EnoughBytes {};

// Keeps the first `want` decoded bytes and stops the decode there.
class PrefixString : public Pipeline {
public:
    PrefixString(std::string& out, std::size_t want)
        : Pipeline("stream prefix", nullptr), out_(out), want_(want) {}
    void write(unsigned char const* data, size_t len) override {
        const std::size_t take = std::min(len, want_ - out_.size());
        out_.append(reinterpret_cast<const char*>(data), take);
        if (out_.size() >= want_) throw EnoughBytes{};
    }
    void finish() override {}

private:
    std::string& out_;
    std::size_t want_;
};

// The decoded data of a stream, decoded only as far as they are read: a
// reader that wants the first kilobytes of a stream that inflates to
// hundreds of megabytes pays for the kilobytes. Each time the reader goes
// past what is decoded, the decode runs again from the start for twice as
// much, so the whole costs at most about twice one full decode.
class DecodedReadStream : public host::Stream {
public:
    explicit DecodedReadStream(QPDFObjectHandle s) : stream_(std::move(s)) { decode(kFirstDecode); }

    size_t read(char* buf, size_t n) override {
        if (!complete_ && n > bytes_.size() - pos_) decode(std::max(pos_ + n, 2 * bytes_.size()));
        const size_t count = std::min(n, bytes_.size() - pos_);
        std::memcpy(buf, bytes_.data() + pos_, count);
        pos_ += count;
        return count;
    }

private:
    static constexpr std::size_t kFirstDecode = std::size_t{64} << 10;

    // Decodes the first `want` bytes (all of them when there are fewer).
    // Past kMaxDecodedStreamBytes the stream is refused, as a whole decode
    // refuses it.
    void decode(std::size_t want) {
        want = std::min(want, kMaxDecodedStreamBytes + 1);
        std::string bytes;
        PrefixString out(bytes, want);
        bool attempted = false;
        bool ok = false;
        bool stopped = false;
        try {
            ok = stream_.pipeStreamData(&out, &attempted, 0, qpdf_dl_all, true);
        } catch (const EnoughBytes&) {
            stopped = true;
        } catch (const HostError&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            raise(cosErrBadStream);
        }
        ++gDecodeCounts.decodes;
        gDecodeCounts.bytes += bytes.size();
        if (stopped) {
            if (bytes.size() > kMaxDecodedStreamBytes) raise(cosErrBadStream);
        } else {
            // Without `attempted` QPDF handed back the stored bytes of a
            // filter it does not know.
            if (!ok || !attempted) raise(cosErrBadStream);
            complete_ = true;
        }
        bytes_ = std::move(bytes);
    }

    QPDFObjectHandle stream_;
    std::string bytes_;
    size_t pos_ = 0;
    bool complete_ = false;
};

ASStm CosStreamOpenStm(CosObj stream, ASInt32 mode) {
    return guarded([&] {
        if (mode != cosOpenRaw && mode != cosOpenFiltered) raise(hostErrBadParm);
        const bool decode = mode == cosOpenFiltered;
        auto read = whileReading(stream, [&](Document& d, const ReadValue& v) {
            readStream(v);
            // Decoded data the reader gives whole up to a size that costs
            // little to hold; longer ones are decoded as far as they are
            // read, through QPDF.
            std::optional<std::string> data = d.reader()->streamData(
                v.owner(), decode, decode ? kReaderDecodeBytes : kMaxDecodedStreamBytes);
            if (!data) throw ThroughQpdf{};
            ++gDecodeCounts.decodes;
            gDecodeCounts.bytes += data->size();
            return host::streamHandle(host::memoryReadStream(std::move(*data)));
        });
        if (read) return *read;
        QPDFObjectHandle s = asStream(stream);
        if (mode == cosOpenFiltered)
            return host::streamHandle(std::make_unique<DecodedReadStream>(s));
        return host::streamHandle(host::memoryReadStream(streamBytes(s, false)));
    });
}

// ---- Documents --------------------------------------------------------------

CosObj CosDocGetRoot(CosDoc doc) {
    return guarded([&] {
        Document& d = fromHandle(doc);
        if (d.reader()) {
            try {
                return readToCos(d, readObject(d, d.reader()->root()));
            } catch (const FileReader::Unreadable&) {
                d.leaveReading();
            }
        }
        return toCos(d, d.qpdf().getTrailer().getKey("/Root"));
    });
}

const CosHFT kTable = {
    sizeof(CosHFT),   CosObjGetType,  CosNewNull,      CosObjEqual,     CosObjIsIndirect,
    CosObjGetDoc,     CosObjDestroy,  CosNewInteger,   CosIntegerValue, CosNewFixed,
    CosFixedValue,    CosNewBoolean,  CosBooleanValue, CosNewName,      CosNameValue,
    CosNewString,     CosStringValue, CosNewDict,      CosDictGet,      CosDictPut,
    CosDictRemove,    CosDictKnown,   CosObjEnum,      CosNewArray,     CosArrayLength,
    CosArrayGet,      CosArrayPut,    CosNewStream,    CosStreamDict,   CosStreamLength,
    CosStreamOpenStm, CosDocGetRoot,
};

}  // namespace

const CosHFT* table() { return &kTable; }

DecodeCounts decodeCounts() { return gDecodeCounts; }

}  // namespace host::cos
