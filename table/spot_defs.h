// The spot table stored inside the PDF: a dictionary under /TLVA_SpotColor
// in the page dictionaries, one entry per colour with its plate settings.
#pragma once

#include "shell/host_services.h"
#include "table/spot_color.h"

// The stored dictionary while the table is being filled (set by the
// document scan when the first page has one) or written; the null object
// otherwise.
extern CosObj spotDefsDict;

// Writes the whole table into `pdDoc` (null: nothing), replacing what was
// stored before; clears the modified mark.
void spotDefsWrite(PDDoc pdDoc);
// Writes one record's entry into spotDefsDict.
void spotDefsWriteEntry(CosDoc cosDoc, const SpotColor_t* rec);
// For a colour found by the scan: reads its stored entry into *rec and adds
// it to the table. False when spotDefsDict has no entry for it.
bool spotDefsApply(SpotColor_t* rec);
