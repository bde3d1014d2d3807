// The spot table stored inside the PDF: a dictionary under /TLVA_SpotColor
// in the page dictionaries, one entry per colour with its plate settings.
//
// The stored form, which documents written by earlier versions also have:
//   page dict  /TLVA_SpotColor D      (D indirect, the same object in every
//                                      page; read from the first page only)
//   D          /<colour name> E       (E indirect, one per record)
//   E          /Layer     integer number (code 0) or name: /Process, /B,
//                         /V<n>, or the bare code letter
//              /Opacity   fixed: trunc(opacity * 65536 + 0.5) / 65536
//              /Overprint boolean
//              /Merged    boolean
//              /SpotDef   the colour space under the record's csName in the
//                         /ColorSpace resources of its page, or /Not_Ready
//                         (written for other readers; never read back)
// The four process parents are never written.
//
// Everything runs on the host's user-interface thread.
#pragma once

#include "shell/host_services.h"
#include "table/spot_color.h"

// The stored dictionary while the table is being filled (set by the
// document scan when the first page has one) or written; the null object
// otherwise.
extern CosObj spotDefsDict;

// Writes the whole table into `pdDoc` (null: nothing), replacing what was
// stored before: the old D is taken off the first page and destroyed, a new
// one is built from the table and put into every page dictionary. Clears
// tableModified (not the document's flags), also when a host error inside
// ends the write early; what was changed by then stays changed. Only when
// the new dictionary cannot be made does the mark stay set.
// Host errors while taking the first page go up to the caller.
void spotDefsWrite(PDDoc pdDoc);

// Writes one record's entry into spotDefsDict (nothing while that is the
// null object, and nothing for a process parent), replacing an entry of the
// same name. /SpotDef is looked up in the document spotDefsWrite is
// writing; called from anywhere else it is /Not_Ready. Host errors go up to
// the caller.
void spotDefsWriteEntry(CosDoc cosDoc, const SpotColor_t* rec);

// For a colour found by the scan: reads its stored entry into *rec and adds
// it to the table (the process list for a stored /Process, else the
// separation list at its sorted place). False, with *rec and the table
// unchanged, when spotDefsDict holds no entry for it, or when D or the
// entry is not a dictionary. Values of another type than written are
// ignored. Host errors go up to the caller.
bool spotDefsApply(SpotColor_t* rec);
