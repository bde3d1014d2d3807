// pdfhost's "Cos" table: PDF objects by value, over QPDF.
//
// Every entry runs through host::guarded: a plug-in sees host errors only,
// also when QPDF fails while it lazily reads a damaged object. Beyond what
// api/cos_hft.h promises, callers may rely on:
//   - references are resolved: a value reached through an indirect
//     reference counts as the object it refers to, and a reference to a
//     missing or destroyed object reads as the null object;
//   - dictionary operations accept a stream and work on its dictionary;
//   - putting the null object into a dictionary removes the key;
//   - a stream is always an indirect object (PDF has no direct streams),
//     whatever CosNewStream's `indirect` says;
//   - CosObjDestroy of the null object does nothing;
//   - reals become fixed numbers rounded to nearest (halves away from
//     zero), integers exactly; both clamp to the 32-bit range and NaN gives
//     0; CosIntegerValue truncates a real toward zero, clamped alike;
//   - CosNewFixed writes a real with at most six decimals and always a
//     decimal point, which reads back as the same fixed value and stays a
//     real when the document is saved and read again;
//   - CosNameValue raises cosErrExpectedName for a name that holds a NUL
//     byte, which no atom can carry (QPDF itself reads "#00" in a file as a
//     broken name and gives null, so such names come only from other host
//     code);
//   - CosStreamOpenStm decodes every filter QPDF can (also the lossy image
//     ones) and raises cosErrBadStream when a filter is unknown, the data
//     are damaged, or they decode to more than kMaxDecodedStreamBytes;
//     decoded data are produced only as far as they are read (the first
//     64 KiB at open, so damage there raises at once; damage or the size
//     limit further on raises at the read that reaches it);
//   - CosStreamLength is the number of bytes stored, even when the stream's
//     /Length entry is wrong and QPDF recovered the real length;
//   - CosArrayPut refuses indices from kMaxArrayLength on (cosErrArrayBounds),
//     and a put that would make a direct container contain itself raises
//     hostErrBadParm;
//   - every change through this table counts as a change of the document
//     (host/cos/cos_doc.h, revision()).
#pragma once

#include <cstddef>

#include "api/cos_hft.h"

namespace host::cos {

// Decoded stream data beyond this size is refused: a few bytes of
// compressed data can expand without limit, and a host that tried to hold
// it all would die on a hostile file.
constexpr std::size_t kMaxDecodedStreamBytes = std::size_t{256} << 20;

// Arrays grow with nulls up to an index put into them; a wild index must not
// take all memory.
constexpr int kMaxArrayLength = 1 << 24;

const CosHFT* table();

// What decoding stream data has cost in this process so far: the decodes
// run (a stream read far may be decoded more than once, each time for
// twice as much) and the bytes they produced.
struct DecodeCounts {
    std::size_t decodes = 0;
    std::size_t bytes = 0;
};
DecodeCounts decodeCounts();

// With `on`, closed documents are freed on a thread of their own, so that
// a close does not wait while a large document's objects are freed one at
// a time (the window's tab close). Nothing else refers to a closed
// document's objects: every handle to them is its own (ids, not pointers,
// go out to the plug-ins), and documents never share objects. Off by
// default.
void setReleaseInBackground(bool on);
// Returns once every document closed so far is freed.
void finishReleases();

}  // namespace host::cos
