// The "Cos" table: PDF objects by value.
//
// Every operation that expects an object of one type raises the matching
// cosErrExpected... error when it meets another, as a dictionary operation
// on an array does. Objects of a closed document raise cosErrStaleObject.
// New objects belong to the Cos document they were made in; putting an
// object of one document into another raises cosErrDocMismatch.
#pragma once

#include "pi_types.h"

#define COS_HFT_NAME "Cos"

// Called for each key and value of a dictionary, in the host's key order;
// answering false stops the enumeration.
typedef ASBool (*CosObjEnumProc)(CosObj key, CosObj value, void* clientData);

struct CosHFT {
    size_t size;

    // The type of obj: CosNull ... CosStream. The null object is CosNull.
    ASInt32 (*CosObjGetType)(CosObj obj);
    // The null object (all fields zero).
    CosObj (*CosNewNull)();
    // True for the same indirect object, two null objects, or two direct
    // objects of one scalar type and value; containers compare by identity.
    ASBool (*CosObjEqual)(CosObj a, CosObj b);
    ASBool (*CosObjIsIndirect)(CosObj obj);
    // The Cos document of an object; null for the null object.
    CosDoc (*CosObjGetDoc)(CosObj obj);
    // Removes an indirect object from its document; later use of it sees
    // the null object. Raises cosErrDirectDestroy for a direct object.
    void (*CosObjDestroy)(CosObj obj);

    // Scalars. `indirect` makes an indirect object of the new value.
    CosObj (*CosNewInteger)(CosDoc doc, ASBool indirect, ASInt32 value);
    ASInt32 (*CosIntegerValue)(CosObj obj);  // also accepts fixed (truncated)
    CosObj (*CosNewFixed)(CosDoc doc, ASBool indirect, ASFixed value);
    // Integers and reals as 16.16, rounded to nearest and clamped to 32 bits.
    ASFixed (*CosFixedValue)(CosObj obj);
    CosObj (*CosNewBoolean)(CosDoc doc, ASBool indirect, ASBool value);
    ASBool (*CosBooleanValue)(CosObj obj);
    CosObj (*CosNewName)(CosDoc doc, ASBool indirect, ASAtom name);
    ASAtom (*CosNameValue)(CosObj obj);
    CosObj (*CosNewString)(CosDoc doc, ASBool indirect, const char* bytes, size_t len);
    // The bytes of a string, valid until the object changes; *len gets the
    // length (the bytes may hold NULs).
    const char* (*CosStringValue)(CosObj obj, size_t* len);

    // Dictionaries. The size hint is only a hint.
    CosObj (*CosNewDict)(CosDoc doc, ASBool indirect, ASInt32 nEntries);
    // The value under key, or the null object when absent.
    CosObj (*CosDictGet)(CosObj dict, ASAtom key);
    void (*CosDictPut)(CosObj dict, ASAtom key, CosObj value);
    void (*CosDictRemove)(CosObj dict, ASAtom key);
    ASBool (*CosDictKnown)(CosObj dict, ASAtom key);
    // Enumerates a dictionary (or a stream's dictionary); answers false when
    // the callback stopped it. `proc` is a callback made by ASCallbackCreate
    // over a CosObjEnumProc.
    ASBool (*CosObjEnum)(CosObj obj, ASCallback proc, void* clientData);

    // Arrays.
    CosObj (*CosNewArray)(CosDoc doc, ASBool indirect, ASInt32 nElements);
    ASInt32 (*CosArrayLength)(CosObj array);
    // Element `index`, or the null object when index is outside the array.
    CosObj (*CosArrayGet)(CosObj array, ASInt32 index);
    // Sets element `index`; the array grows with null objects to reach it.
    void (*CosArrayPut)(CosObj array, ASInt32 index, CosObj value);

    // Streams.
    // A new stream over a copy of `len` bytes at `data`, stored as given
    // (no filter is applied); `attributes` is a dictionary whose entries are
    // copied into the stream dictionary, or the null object.
    CosObj (*CosNewStream)(CosDoc doc, ASBool indirect, const char* data, size_t len,
                           CosObj attributes);
    CosObj (*CosStreamDict)(CosObj stream);
    // The stored length in bytes (the /Length of the stream).
    ASInt32 (*CosStreamLength)(CosObj stream);
    // A read stream over the stream's data, decoded (cosOpenFiltered) or as
    // stored (cosOpenRaw). Raises cosErrBadStream when decoding fails at
    // the start; close it with ASStmClose.
    ASStm (*CosStreamOpenStm)(CosObj stream, ASInt32 mode);

    // The document's catalog.
    CosObj (*CosDocGetRoot)(CosDoc doc);
};
