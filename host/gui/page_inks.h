// What a page paints, as the print job needs to know it: whether it uses
// transparency (so that PostScript, which has none, gets it flattened) and
// the spot inks it paints, told apart by the colour spaces that paint them.
//
// The page is interpreted by Poppler through a device that draws nothing;
// annotations that print are interpreted too.
#pragma once

#include <set>
#include <string>

class PDFDoc;

namespace host::gui {

struct PageInks {
    bool transparency = false;      // a fill, stroke, image or group is not opaque and normal
    std::set<std::string> spot;     // Separation colorants (All and None left out)
    std::set<std::string> deviceN;  // DeviceN colorants other than the process ones, All and None
};

// Scans page `page` (1-based) of `doc` as a print of it at 72 ppi shows it.
PageInks scanPageInks(PDFDoc& doc, int page);

}  // namespace host::gui
