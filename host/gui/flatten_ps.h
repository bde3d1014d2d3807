// A page flattened for PostScript: its separations, rendered, written as
// DeviceN images whose colorants are the page's plates (the four process
// inks, then each spot ink), so that a separating device still gets every
// plate. The tint transform to DeviceCMYK adds each spot ink's process
// equivalent, for a composite device.
#pragma once

#include <functional>
#include <string_view>

#include "host/sep/separations.h"

namespace host::gui {

// The most bytes of samples rendered at a time: a page is rendered and
// written in bands of rows that fit.
constexpr std::size_t kFlattenBandBytes = 32u << 20;

// Writes the PostScript that paints `page` over its crop box, in the
// page's own space (as a page's content is painted), through `write`.
// Raises host::sep::Error.
void writeFlattenedPage(host::sep::Page& page, const std::function<void(std::string_view)>& write);

}  // namespace host::gui
