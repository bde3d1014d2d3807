/*
 * Converts between CosObj records and nodes of the objects a document's FileReader has parsed. A
 * record becomes a ReadValue by fetching its owning object and selecting a node; lookups in
 * containers give further nodes of that same object, and readToCos packs a node back into a
 * record. The steps share the parsed object through its shared_ptr, and a refusal by the reader
 * passes through them as an exception.
 */
#include "host/cos/cos_read.h"

#include <climits>

#include "host/core/host_core.h"
#include "host/cos/cos_object.h"

namespace host::cos {

using Type = FileReader::Type;

Type ReadValue::type() const {
    const Type t = object->type(node);
    // The node stays 0 for a stream's dictionary; only the reported type changes, so entry lookups
    // work alike on both forms.
    return streamDict && t == Type::Stream ? Type::Dictionary : t;
}

ReadValue readObject(Document& doc, FileReader::Ref ref) {
    ReadValue v{doc.readerObject(ref), 0, false};
    // QPDF takes an object that is only a reference as the object it
    // names, with rules of its own: not followed here.
    if (v.object->type(0) == Type::Reference)
        throw FileReader::Unreadable("an object that is a reference");
    return v;
}

ReadValue resolved(Document& doc, const ReadValue& v) {
    // One step is enough: readObject refuses an object that is itself a reference, so the result
    // is never one.
    if (v.type() != Type::Reference) return v;
    return readObject(doc, v.object->reference(v.node));
}

ReadValue readValueOf(Document& doc, const CosObj& obj) {
    if (obj.kind == kIndirect) {
        if (obj.num > INT_MAX || obj.gen > INT_MAX) host::raise(hostErrBadParm);
        return readObject(doc, FileReader::Ref{obj.num, obj.gen});
    }
    if (obj.kind != kRead || obj.gen != 0) host::raise(hostErrBadParm);
    const Document::ReadSlot& slot = doc.readSlotAt(obj.num);
    ReadValue v = readObject(doc, FileReader::Ref{slot.num, slot.gen});
    // kStreamDict is a marker, not a node index: node stays 0 and the flag is set instead.
    if (slot.node == Document::kStreamDict) {
        v.streamDict = true;
    } else {
        v.node = slot.node;
    }
    return resolved(doc, v);
}

std::optional<ReadValue> readEntry(const ReadValue& dict, std::string_view key) {
    std::optional<FileReader::Node> node = dict.object->dictGet(dict.node, key);
    if (!node) return std::nullopt;
    return ReadValue{dict.object, *node, false};
}

ReadValue readItem(const ReadValue& array, std::size_t i) {
    return ReadValue{array.object, array.object->arrayItem(array.node, i), false};
}

CosObj readToCos(Document& doc, const ReadValue& v) {
    const ASUns32 id = doc.id();
    const Type type = v.type();
    if (type == Type::Reference) {
        const FileReader::Ref ref = v.object->reference(v.node);
        // The target is read even though the record holds only its number, because a null target
        // must give the null object.
        if (readObject(doc, ref).type() == Type::Null) return nullObj();
        if (ref.num > INT_MAX || ref.gen > INT_MAX) throw FileReader::Unreadable("object number");
        return CosObj{id, ref.num, ref.gen, kIndirect};
    }
    if (type == Type::Null) return nullObj();
    // A whole object is named by its own number. A stream's dictionary also has node 0, and
    // without the flag test it would come back as the stream.
    if (v.node == 0 && !v.streamDict) {
        const FileReader::Ref self = v.owner();
        return CosObj{id, self.num, self.gen, kIndirect};
    }
    switch (type) {
        case Type::Integer: {
            // The unsigned cast keeps the bit pattern: 4294967301 gives num 5, gen 1, and -1 gives
            // 4294967295 in both.
            const auto n = static_cast<unsigned long long>(v.object->integer(v.node));
            return CosObj{id, static_cast<ASUns32>(n), static_cast<ASUns32>(n >> 32), kInteger};
        }
        case Type::Boolean:
            return CosObj{id, v.object->boolean(v.node) ? 1u : 0u, 0, kBoolean};
        case Type::Name: {
            std::string name(1, '/');
            name += v.object->name(v.node);
            return CosObj{id, doc.slotForName(name), 0, kDirect};
        }
        case Type::Real:
        case Type::String:
        case Type::Array:
        case Type::Dictionary:
            return CosObj{id,
                          doc.readSlot(v.owner(), v.streamDict ? Document::kStreamDict : v.node), 0,
                          kRead};
        // Streams at node 0 have already returned as indirect objects.
        default:
            throw FileReader::Unreadable("a stream inside an object");
    }
}

ASInt32 readCosType(const ReadValue& v) {
    switch (v.type()) {
        case Type::Boolean:
            return CosBoolean;
        case Type::Integer:
            return CosInteger;
        case Type::Real:
            return CosFixed;
        case Type::String:
            return CosString;
        case Type::Name:
            return CosName;
        case Type::Array:
            return CosArray;
        case Type::Dictionary:
            return CosDict;
        case Type::Stream:
            return CosStream;
        // An unresolved reference would also land here and look like null, so callers resolve
        // first.
        default:
            return CosNull;
    }
}

}  // namespace host::cos
