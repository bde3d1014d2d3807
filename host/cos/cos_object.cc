/*
 * Converts between QPDF handles and the small CosObj values that callers hold. toCos packs a
 * handle into a document id, two numbers and a kind; qpdfHandle reads the kind and rebuilds or
 * looks up the handle. Both directions must agree on what the two numbers mean for each kind. The
 * typed accessors go through qpdfHandle and so leave reading mode on, while toQpdf ends it first.
 */
#include "host/cos/cos_object.h"

#include <climits>

#include "host/core/host_core.h"

namespace host::cos {

// Answers for the object a reference leads to, so a reference to an array is CosArray. A handle
// that holds nothing counts as null.
ASInt32 cosType(QPDFObjectHandle& h) {
    if (!h.isInitialized()) return CosNull;
    switch (h.getTypeCode()) {
        case ::ot_boolean:
            return CosBoolean;
        case ::ot_integer:
            return CosInteger;
        case ::ot_real:
            return CosFixed;
        case ::ot_string:
            return CosString;
        case ::ot_name:
            return CosName;
        case ::ot_array:
            return CosArray;
        case ::ot_dictionary:
            return CosDict;
        case ::ot_stream:
            return CosStream;
        default:
            // Null, reserved and destroyed objects, and the content-stream
            // only types (operators, inline images), which no dictionary or
            // array of a document holds.
            return CosNull;
    }
}

CosObj toCos(Document& doc, QPDFObjectHandle h) {
    ASInt32 type = cosType(h);  // resolves a reference
    if (type == CosNull) return nullObj();
    // Tested before the value kinds, so that an integer or boolean that is an object of its own
    // keeps its reference instead of becoming a bare value.
    if (h.isIndirect()) {
        QPDFObjGen og = h.getObjGen();
        return CosObj{doc.id(), static_cast<ASUns32>(og.getObj()),
                      static_cast<ASUns32>(og.getGen()), kIndirect};
    }
    if (type == CosInteger) {
        const auto v = static_cast<unsigned long long>(h.getIntValue());
        // Low half in num, high half in gen: 4294967301 (2^32 + 5) gives num 5, gen 1, and -1 sets
        // every bit of both.
        return CosObj{doc.id(), static_cast<ASUns32>(v), static_cast<ASUns32>(v >> 32), kInteger};
    }
    if (type == CosBoolean) return CosObj{doc.id(), h.getBoolValue() ? 1u : 0u, 0, kBoolean};
    if (type != CosName) {
        // A value first handed out in reading mode keeps its CosObj.
        if (ASUns32 read; doc.readSlotOf(h, &read)) return CosObj{doc.id(), read, 0, kRead};
    }
    ASUns32 slot = type == CosName ? doc.slotForName(h.getName(), &h) : doc.slotFor(h);
    return CosObj{doc.id(), slot, 0, kDirect};
}

// Null has no document. The range test relies on kIndirect and kRead being the lowest and highest
// kinds; fromId then rejects closed documents.
Document* documentOf(const CosObj& obj) {
    if (isNull(obj)) return nullptr;
    if (obj.kind < kIndirect || obj.kind > kRead) host::raise(hostErrBadParm);
    return &fromId(obj.doc);
}

QPDFObjectHandle toQpdf(const CosObj& obj, Document** docOut) {
    // Must come before the lookup, so that a read slot yields the handle fixed for it when the
    // mode ended.
    if (Document* doc = documentOf(obj)) doc->leaveReading();
    return qpdfHandle(obj, docOut);
}

QPDFObjectHandle qpdfHandle(const CosObj& obj, Document** docOut) {
    Document* doc = documentOf(obj);
    if (docOut) *docOut = doc;
    if (!doc) return QPDFObjectHandle::newNull();
    if (obj.kind == kDirect) {
        if (obj.gen != 0) host::raise(hostErrBadParm);
        return doc->slot(obj.num);
    }
    if (obj.kind == kRead) {
        if (obj.gen != 0) host::raise(hostErrBadParm);
        return doc->readSlotHandle(obj.num);
    }
    if (obj.kind == kInteger) {
        const unsigned long long v = (static_cast<unsigned long long>(obj.gen) << 32) | obj.num;
        return QPDFObjectHandle::newInteger(static_cast<long long>(v));
    }
    if (obj.kind == kBoolean) {
        if (obj.num > 1 || obj.gen != 0) host::raise(hostErrBadParm);
        return QPDFObjectHandle::newBool(obj.num != 0);
    }
    // QPDF takes signed ints; a larger number would turn negative in the cast.
    if (obj.num > INT_MAX || obj.gen > INT_MAX) host::raise(hostErrBadParm);
    return doc->qpdf().getObject(static_cast<int>(obj.num), static_cast<int>(obj.gen));
}

bool carriedInteger(const CosObj& obj, long long* value) {
    if (obj.kind != kInteger) return false;
    // Called only for its checks: an integer of a closed document raises like any other object.
    documentOf(obj);
    *value = static_cast<long long>((static_cast<unsigned long long>(obj.gen) << 32) | obj.num);
    return true;
}

QPDFObjectHandle asDict(const CosObj& obj, Document** doc) {
    QPDFObjectHandle h = qpdfHandle(obj, doc);
    if (h.isDictionary()) return h;
    if (h.isStream()) return h.getDict();
    host::raise(cosErrExpectedDict);
}

QPDFObjectHandle asArray(const CosObj& obj, Document** doc) {
    QPDFObjectHandle h = qpdfHandle(obj, doc);
    if (!h.isArray()) host::raise(cosErrExpectedArray);
    return h;
}

QPDFObjectHandle asStream(const CosObj& obj, Document** doc) {
    QPDFObjectHandle h = qpdfHandle(obj, doc);
    if (!h.isStream()) host::raise(cosErrExpectedStream);
    return h;
}

std::string keyOf(ASAtom atom) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "/" + string.
    std::string key(1, '/');
    key += host::atomString(atom);
    return key;
}

}  // namespace host::cos
