// CosObj <-> QPDFObjectHandle: the one place that knows how a PDF object
// is written into the 16 bytes of a CosObj.
//
//   null object      all fields zero
//   indirect object  doc = document id, num/gen = object number and
//                    generation, kind = kIndirect
//   direct object    doc = document id, num = arena slot (host/cos/cos_doc.h),
//                    gen = 0, kind = kDirect
//   direct integer   doc = document id, num/gen = the value's low and high
//                    32 bits, kind = kInteger
//   direct boolean   doc = document id, num = 0 or 1, gen = 0,
//                    kind = kBoolean
//   read value       doc = document id, num = read slot (host/cos/cos_doc.h,
//                    reading mode), gen = 0, kind = kRead: a direct real,
//                    string, array or dictionary (or a stream's
//                    dictionary) that the document's file reader gave
//
// Direct integers and booleans carry their value and take no arena slot:
// a scan over many pages reads tens of numbers per colour space, and each
// would otherwise hold a slot (and QPDF's object) for the document's life.
// They cannot change in place, so the value is all there is to them.
//
// Every value handed out is resolved first: a reference to an object that
// is null, missing or destroyed comes out as the null object, so the
// absence test (equality with the null object) works through references.
// Host code outside host/cos (documents, the content model) converts with
// these functions and never builds a CosObj by hand.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <string>

#include "api/pi_types.h"
#include "host/cos/cos_doc.h"

namespace host::cos {

enum : ASUns32 {
    kNull = 0,
    kIndirect = 1,
    kDirect = 2,
    kInteger = 3,
    kBoolean = 4,
    kRead = 5,
};

inline bool isNull(const CosObj& obj) {
    return obj.doc == 0 && obj.num == 0 && obj.gen == 0 && obj.kind == kNull;
}
inline CosObj nullObj() { return CosObj{0, 0, 0, 0}; }

// The CosObj of a handle of `doc`; an uninitialized handle or a null
// (direct, or reached through a reference) gives the null object.
CosObj toCos(Document& doc, QPDFObjectHandle h);

// The document of an object: null for the null object. Raises
// cosErrStaleObject when that document is closed, hostErrBadParm for a
// record the host never handed out.
Document* documentOf(const CosObj& obj);

// The QPDF handle behind an object (a direct null for the null object),
// with the same errors as documentOf. An indirect object comes back as
// QPDF's handle to it, which resolves to the object's current value. The
// caller may change the object through it, so the object's document
// leaves reading mode first (cos_doc.h).
QPDFObjectHandle toQpdf(const CosObj& obj, Document** doc = nullptr);
// The same for a caller that only reads the handle: a document in reading
// mode stays in it (a value the reader gave is found in QPDF by its path).
QPDFObjectHandle qpdfHandle(const CosObj& obj, Document** doc = nullptr);

// A direct integer's value without a QPDF handle made for it: true and
// *value for one (after the checks of documentOf), false for any other
// object.
bool carriedInteger(const CosObj& obj, long long* value);

// Typed access: the object as a dictionary (a stream gives its
// dictionary), array or stream, raising cosErrExpectedDict,
// cosErrExpectedArray or cosErrExpectedStream for any other type. Like
// qpdfHandle, for reading: a caller that changes what they give ends
// reading mode first.
QPDFObjectHandle asDict(const CosObj& obj, Document** doc = nullptr);
QPDFObjectHandle asArray(const CosObj& obj, Document** doc = nullptr);
QPDFObjectHandle asStream(const CosObj& obj, Document** doc = nullptr);

// The Cos type (CosNull ... CosStream) of a handle, resolving references.
ASInt32 cosType(QPDFObjectHandle& h);

// A dictionary key in QPDF's form ("/Name") from an atom; raises
// hostErrBadParm for an unknown atom.
std::string keyOf(ASAtom atom);

}  // namespace host::cos
