// The print job's copy of a document whose Separation or DeviceN colour
// spaces Poppler refuses: Poppler's PostScript device paints nothing in
// such a space, where other readers still paint its ink. In the copy a
// space whose tint transform Poppler cannot read takes a DeviceCMYK
// alternate and a tint transform that gives each colorant full black (as
// the ink scan announces such an ink), and a DeviceN attributes dictionary
// that Poppler refuses (a Colorants dictionary holding itself) loses its
// Colorants. Every space Poppler accepts is left as it is.
#pragma once

#include <poppler/Error.h>

#include <string>

class PDFDoc;

namespace host::gui {

// True when `doc` holds a Separation or DeviceN space Poppler refuses, or
// whose tint transform Poppler complains of evaluating. Poppler's
// complaints go to `quiet` before and after.
bool hasRefusedSpaces(PDFDoc& doc, ErrorCallback quiet);

// The bytes of a copy of the PDF in `file` (or, when that is empty, in
// `bytes`), the one `doc` reads, with its refused spaces repaired; empty
// when none could be. Nothing is thrown.
std::string repairRefusedSpaces(PDFDoc& doc, const std::string& file, const std::string& bytes,
                                ErrorCallback quiet);

}  // namespace host::gui
