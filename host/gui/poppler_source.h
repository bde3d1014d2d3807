// Poppler documents on a document as host::pd holds it now. While nothing
// has changed since the file was opened or saved, Poppler reads the file
// itself (as it pleases, a part at a time); otherwise it reads one copy of
// the current bytes, kept beside it.
#pragma once

#include <poppler/qt6/poppler-qt6.h>

#include <memory>

#include "host/pd/host_pd.h"

namespace host::gui {

// A Poppler document showing `pd` as it is now; null when Poppler cannot
// read it. `keep` is set to what the result reads from and must outlive
// it. Raises what host::pd::currentBytes raises.
std::unique_ptr<Poppler::Document> loadPoppler(host::pd::Document* pd, std::shared_ptr<void>& keep);

}  // namespace host::gui
