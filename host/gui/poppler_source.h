// Poppler documents on a document as host::pd holds it now. While nothing
// has changed since the file was opened or saved, Poppler reads the file
// itself (as it pleases, a part at a time); otherwise it reads one copy of
// the current bytes, kept beside it.
#pragma once

#include <poppler/qt6/poppler-qt6.h>

#include <memory>
#include <string>

#include "host/pd/host_pd.h"

namespace host::gui {

// What a Poppler document reads: the file itself, or a copy of the
// document's bytes, shared by every Poppler document opened on it.
struct PopplerSource {
    std::string path;
    std::shared_ptr<const std::string> bytes;
};

// A Poppler document showing `pd` as it is now; null when Poppler cannot
// read it. `keep` is set to what the result reads from and must outlive
// it; `source`, when given, to what it reads, for openPoppler. Raises what
// host::pd::currentBytes raises.
std::unique_ptr<Poppler::Document> loadPoppler(host::pd::Document* pd, std::shared_ptr<void>& keep,
                                               PopplerSource* source = nullptr);

// Another Poppler document on what loadPoppler read, on any thread (each
// thread its own document); null when Poppler cannot read it. `keep` as
// for loadPoppler, and made on the calling thread.
std::unique_ptr<Poppler::Document> openPoppler(const PopplerSource& source,
                                               std::shared_ptr<void>& keep);

}  // namespace host::gui
