// The text form of a page's content model, as `pdfhost --dump-content PAGE`
// prints it. It is a command-line contract (tests, scripts and people read
// it), so it changes only on purpose: docs/command-line.md describes it
// for users, this comment states it field by field, and both change
// together.
//
// One line per element, in painting order, each ended by "\n":
//   KIND LLX LLY URX URY fill=COLOUR stroke=COLOUR [op=BITS] [space=FAMILY]
// A text element is followed by one line per run (one per text-showing
// operand), two spaces further in:
//   run LLX LLY URX URY fill=COLOUR stroke=COLOUR
// and a marked-content container or a form by the elements of its own
// list, two spaces further in, before the next element of the list it
// lies in. The fields:
//   KIND     text, path, image, form, container, shading (kindName); any
//            other kind as its number.
//   LLX ...  the bounding box in page space (the CTM applied, cut by the
//            clip's box); all four 0.00 for what the clip hides.
//   COLOUR   the colour space's family; for a Separation its colorant name
//            in double quotes after it; then the components, as many as the
//            space has (1 to 7), in parentheses and separated by commas:
//            Separation"Gold"(0.50), DeviceRGB(1.00,0.00,0.00). "none" when
//            there is no colour (a space that was not found).
//   op=BITS  paths only: the paint bits in decimal, 1 stroke, 2 fill,
//            4 even-odd fill (kPDEStroke, kPDEFill, kPDEEoFill).
//   space=FAMILY  images only: the image's colour space family; "none" for
//            a stencil mask or a space that was not found.
// Numbers have two decimals, and one whose magnitude is below 0.005 is 0.00
// (never -0.00). In names taken from the file (families, colorants) a
// double quote and a backslash get a backslash before them and the bytes
// below 0x20 and 0x7F are written \xHH (upper-case hex digits), so that
// every element is one line. A model without lists prints nothing.
#pragma once

#include <ostream>
#include <string>

#include "api/pde_hft.h"
#include "host/pde/content_model.h"

namespace host::pde {

// "text", "path", "image", "form", "container", "shading", or the number.
std::string kindName(ASInt32 kind);

// Writes `model` to `out` in the form above. Walks the lists without
// recursion, however deep they nest.
void dump(const Model& model, std::ostream& out);

}  // namespace host::pde
