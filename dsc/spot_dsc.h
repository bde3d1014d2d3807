// dsc/ holds the comment block of print jobs. It uses table/ and
// host_services/.
//
// The spot-colour comment block written into a PostScript print job.
//
// The block runs from "%%****Begin SpotComments ****" to
// "%%****End SpotComments ****"; each line ends with a carriage return
// alone. Between them, when the table holds any colour other than the
// process parents: the DSC custom-colour list ("%%DocumentCustomColors:",
// continued by "%%+"), one "%%CMYKCustomColor:" line per colour, and one
// private "%TLVQuarkSpotColor:" line per colour with its plate settings.
// Colours come in table order: the separation list without the process
// parents, then the process list.
//
// Names stand in PostScript string syntax, "(Gold)", and are written as
// stored except for the bytes that would break the line or the string:
// backslash and the control bytes (below 0x20, and 0x7F) take their
// PostScript string escapes (\\, \n, \r, \t, \b, \f, else \ddd in octal).
// A parenthesis without its partner within the name is written "\(" or
// "\)", so that every name reads back as exactly itself and none can end
// its string early; parentheses that balance within the name, and bytes
// from 0x80 up, stay as they are. Numbers are written as "%.4g" writes them
// in the C locale, whatever locale the host runs in (dscNumberText); the
// CMYK values clipped to 0..1 first, as DSC's custom-colour values are (the
// table keeps the values as decoded).
#pragma once

#include <cstddef>

#include "host_services/host_services.h"
#include "table/spot_color.h"

// A stored name with every byte escaped as \ddd, and its terminator.
constexpr size_t kDscEscapedNameSize = (kSpotNameSize - 1) * 4 + 1;
// A number's text (at most "-1.798e+308") and its terminator.
constexpr size_t kDscNumberTextSize = 16;
// The opacity field: "-" or the text of a float, at most "-1.175e-38".
constexpr size_t kDscOpacityTextSize = kDscNumberTextSize;

// Writes the whole block into `stream` from the spot table as it stands.
// `doc` is not used. Results of the writes are not looked at; a host error
// a write raises goes up to the caller.
void spotWriteDsc(PDDoc doc, ASStm stream);

// Writes the bytes of `text`, without its terminator, in one ASStmWrite.
void dscWriteLine(ASStm stream, const char* text);

// The plate field of a spot line: '-' for a record with a code; for a
// numbered record 'C', 'M', 'Y', 'K' for plates 1 to 4 and 'K' from 5 on;
// '-' for a number below 1, which no plate has.
char dscPlateLetter(const SpotColor_t* rec);

// Writes `value` into `out` exactly as snprintf's "%.4g" does in the C
// locale (including "inf", "-nan" and "-0") and answers the length.
// REQUIRES: out holds kDscNumberTextSize bytes.
size_t dscNumberText(double value, char* out);

// The opacity field: "-" when `layerText` begins with 'B' or 'V' (base and
// varnish), else `opacity` as "%.4g".
// REQUIRES: buf holds kDscOpacityTextSize bytes.
void dscOpacityText(const char* layerText, float opacity, char* buf);

// Copies `name` (at most kSpotNameSize - 1 bytes, up to its terminator)
// into `out` with the escapes above and answers the length written.
// REQUIRES: out holds kDscEscapedNameSize bytes.
size_t dscEscapeName(const char* name, char* out);
