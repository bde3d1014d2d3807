// The value and handle types shared by pdfhost and its plug-ins.
//
// This header, with the table headers beside it, is the whole contract
// between the host and a plug-in: a plug-in never links against the host
// and learns everything about it through the tables fetched at setup.
//
// Value types are small and copied freely. Every other handle is opaque:
// only the host that handed it out may look inside.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int8_t ASInt8;
typedef uint8_t ASUns8;
typedef int16_t ASInt16;
typedef uint16_t ASUns16;
typedef int32_t ASInt32;
typedef uint32_t ASUns32;

// Host booleans are 16-bit: 0 false, 1 true.
typedef ASUns16 ASBool;

// Atoms are 16-bit: equal strings give equal atoms, and the atom gives the
// string back. ASAtomNull names no string.
typedef ASUns16 ASAtom;
constexpr ASAtom ASAtomNull = 0xFFFF;

// Fixed numbers are signed 16.16 in 32 bits: 0x10000 is 1.0.
typedef ASInt32 ASFixed;
constexpr ASFixed fixedOne = 0x10000;

typedef ASInt32 ASErrorCode;

// Handle types. Each is a pointer to a type that only the host defines.
typedef struct _t_ASExtension* ASExtension;
typedef struct _t_ASCallback* ASCallback;
typedef struct _t_ASStm* ASStm;
typedef struct _t_CosDoc* CosDoc;
typedef struct _t_PDDoc* PDDoc;
typedef struct _t_PDPage* PDPage;
typedef struct _t_AVDoc* AVDoc;
typedef struct _t_AVPageView* AVPageView;
typedef struct _t_AVWindow* AVWindow;
typedef struct _t_AVMenubar* AVMenubar;
typedef struct _t_AVMenu* AVMenu;
typedef struct _t_AVMenuItem* AVMenuItem;
typedef struct _t_AVCursor* AVCursor;
typedef struct _t_PDEContent* PDEContent;
typedef struct _t_PDEObject* PDEObject;  // any element of a content list
typedef struct _t_PDEColorSpace* PDEColorSpace;

// A PDF object, as a value. The fields are the host's; a plug-in copies
// the record and compares it only with CosObjEqual. The all-zero record is
// the null object.
struct CosObj {
    ASUns32 doc;
    ASUns32 num;
    ASUns32 gen;
    ASUns32 kind;
};

// Cos object types, as CosObjGetType answers them.
enum : ASInt32 {
    CosNull = 0,
    CosInteger = 1,
    CosFixed = 2,
    CosBoolean = 3,
    CosName = 4,
    CosString = 5,
    CosDict = 6,
    CosArray = 7,
    CosStream = 8,
};

// Points and rectangles in page space (16.16) and on the screen (pixels).
struct ASFixedPoint {
    ASFixed h;
    ASFixed v;
};
struct ASFixedRect {
    ASFixed left;
    ASFixed top;
    ASFixed right;
    ASFixed bottom;
};
// Screen rectangles are four signed 16-bit values: left, top, right, bottom.
struct AVRect {
    ASInt16 left;
    ASInt16 top;
    ASInt16 right;
    ASInt16 bottom;
};

// A host error. A host operation that fails throws this (through the core
// table's ASRaise); the plug-in catches it only inside its exception frames.
struct HostError {
    ASErrorCode code;
};

// Error codes of the host. The message text of each comes from
// ASGetErrorString.
enum : ASErrorCode {
    hostErrNone = 0,
    hostErrGeneral = 1,           // an operation failed for a reason not listed here
    hostErrNoMemory = 2,          // out of memory
    hostErrBadParm = 3,           // a handle or argument the host does not know
    hostErrNotAvailable = 4,      // the operation is not served by this host
    hostErrAtomTableFull = 5,     // no atom left for a new string
    cosErrExpectedInteger = 101,  // a Cos operation met an object of the wrong type
    cosErrExpectedFixed = 102,
    cosErrExpectedBoolean = 103,
    cosErrExpectedName = 104,
    cosErrExpectedString = 105,
    cosErrExpectedDict = 106,
    cosErrExpectedArray = 107,
    cosErrExpectedStream = 108,
    cosErrArrayBounds = 109,   // an array index outside the array
    cosErrDocMismatch = 110,   // an object put into another document's object
    cosErrStaleObject = 111,   // the object's document is closed
    cosErrDirectDestroy = 112, // only indirect objects can be destroyed
    cosErrBadStream = 113,     // a stream that cannot be decoded
    pdErrBadPageNumber = 201,  // a page number outside the document
    pdErrCannotOpen = 202,     // the file cannot be read
    pdErrNotPDF = 203,         // the file is not a PDF
    pdErrDamaged = 204,        // the file is damaged beyond repair
    pdErrWriteFailed = 205,    // the file could not be written
    pdErrNoPages = 206,        // the document has no page tree
    pdErrReadOnly = 207,       // a save onto a file that is not writable
    pdErrNotRegular = 208,     // a save onto a device, FIFO, folder or other non-file
    pdErrNeedsPassword = 209,  // the file is encrypted with a password that was not given
    pdErrFolderReadOnly = 210, // a write into a folder where no file may be made
    pdErrLinkLoop = 211,       // a path whose symbolic links loop
    pdErrNoReader = 212,       // a write into a FIFO that no program reads from
    stmErrClosed = 301,        // a stream used after it was closed
    stmErrNotWritable = 302,   // a write to a read-only stream
    stmErrNotReadable = 303,   // a read from a write-only stream
    stmErrIO = 304,            // the file under a stream failed
};

// Document flags (PDDocGetFlags and friends).
enum : ASInt32 {
    PDDocNeedsSave = 1,
};

// Stream modes of CosStreamOpenStm.
enum : ASInt32 {
    cosOpenRaw = 0,      // the bytes as stored
    cosOpenFiltered = 1, // the bytes decoded through the stream's filters
};

// Versions of the handshake and of the host's tables.
constexpr ASUns32 HANDSHAKE_V0200 = 0x00020000;
constexpr ASUns32 HANDSHAKE_V0100 = 0x00010000;
constexpr ASUns32 HFT_VERSION_4_0 = 0x00040000;
