// defs/ holds the definitions stored in the PDF. It uses analysis/, table/
// and host_services/, and installs itself into the table and the scan
// (spotDefsInstall).
//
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
//                         /ColorSpace resources of its page when that space
//                         is the colour's own (a Separation of its name, a
//                         DeviceN listing it, an Indexed or Pattern space
//                         over one), or /Not_Ready (written for other
//                         readers; never read back)
// The four process parents are never written.
//
// Everything runs on the host's user-interface thread.
#pragma once

#include "host_services/host_services.h"
#include "table/spot_color.h"

// The stored dictionary while the table is being filled (set by the
// document scan when the first page has one) or written; the null object
// otherwise.
extern CosObj spotDefsDict;

// Writes the whole table into `pdDoc` (null: nothing), replacing what was
// stored before: a new D is built from the table and put into every page
// dictionary, the first page last (the first page that is a dictionary: a
// page the host gives as another object is passed over), and then the old D is destroyed when
// this process made it; any other old value (read from the file, where it
// may be an object the document uses elsewhere) is only let go. Clears
// tableModified (not the document's flags) once every record's entry is in
// every page, and answers 0. A host error inside ends the write early and
// answers its code, with the mark set; a dictionary the host cannot make
// (D or an entry) does so with hostErrNoMemory, before any page changes.
// Either way the first page, which is read back, holds the old D unless
// the whole new one is in every page. Host errors while taking the first
// page go up to the caller.
ASErrorCode spotDefsWrite(PDDoc pdDoc);

// Writes one record's entry into spotDefsDict (nothing while that is the
// null object, and nothing for a process parent), replacing an entry of the
// same name. /SpotDef is looked up in the document spotDefsWrite is
// writing; called from anywhere else it is /Not_Ready. False when the
// entry's dictionary cannot be made (nothing is written for the record).
// Host errors go up to the caller.
bool spotDefsWriteEntry(CosDoc cosDoc, const SpotColor_t* rec);

// For a colour found by the scan: reads its stored entry into *rec and
// takes it in hand; true when it did. A stored /Process goes to the end of
// the process list at once. A plate, merge, varnish or base is collected
// and placed only by spotDefsPlaceStored, once every colour has been met:
// placed one by one as met, a record merged into a plate not yet listed
// would be numbered from whatever stood above it. An entry whose /Layer
// names no usable plate (another type, an unknown letter, a number below
// 1) is a colour with no stored number: added at once with spotAdd, and
// placed with the colours that have no entry, its /Merged
// ignored. A name met again after its entry was read is passed over (true).
// False, with *rec and the table unchanged, when spotDefsDict holds no
// entry for it, or when D or the entry is not a dictionary. Values of
// another type than written are ignored, and so is a negative /Opacity. Host errors go up to the
// caller.
bool spotDefsApply(SpotColor_t* rec);

// Places what spotDefsApply collected, in the stored plate order: the
// plates by number with each merged record below its plate (records on
// the process plates below their parents, which are then shown; one
// stored unmerged on the Black plate prints on a spot plate and is placed
// as one), the varnishes by number, the base (a second stored base merged
// onto it); the records of one plate in the order they were met. The
// colours that were added meanwhile without a stored entry follow as new
// spot plates, numbered on from the last plate and placed above the
// varnishes and the base (where a colour moved to spot goes), never as
// varnishes.
// Nothing when nothing was collected. The collection is then empty.
void spotDefsPlaceStored();

// Forgets what spotDefsApply collected (a scan that ended early); also
// done by spotTableClear.
void spotDefsDiscardPending();

// Makes the table and the document scan, which stand below, use these
// definitions: the table's SpotStored_t (spotDefsDiscardPending,
// spotDefsPlaceStored) and the scan's SpotStoredReader_t (spotDefsDict set
// to the first page's value, spotDefsApply). The entry calls it at
// initialisation; tests of the stored definitions call it themselves.
void spotDefsInstall();

// The stored definitions' process-wide state as a load of the plug-in has
// it: spotDefsDict the null object, nothing collected
// (spotDefsDiscardPending), and no dictionary known as made by this
// process, so that the next write only lets go of one it finds (never
// destroys it). What spotDefsInstall installed stays.
void spotDefsResetState();
