// The table's plates as the host sees them: after each change of the
// table, the spot view's operations publish the arrangement (which plate
// each ink prints on, and what kind of plate it is) to the host for the
// front document, so that the host's separations preview shows the page as
// the plates will print. A host without that entry is told nothing.
#pragma once

// Publishes the separation list and the process list, in that order, for
// the active document. A host error is passed over: the preview is only
// behind until the next change.
void spotPublishPlates();
