#include "table/spot_view.h"

#include "table/spot_plates.h"

namespace {

const SpotView_t* gView = nullptr;
int gHolds = 0;

// Each change the view is told of is a change of the plates too; a scan
// that holds the view publishes once, at its end.
void changed() {
    if (gHolds == 0) spotPublishPlates();
}

}  // namespace

void spotSetView(const SpotView_t* view) { gView = view; }

void spotViewInsertLine(ASInt16 index, bool top) {
    if (gView) gView->insertLine(index, top);
    changed();
}

void spotViewDeleteLine(ASInt16 index, bool top) {
    if (gView) gView->deleteLine(index, top);
    changed();
}

void spotViewRefillLists(bool topOnly) {
    if (gView) gView->refillLists(topOnly);
    changed();
}

bool spotViewUpdateSepCount() { return gView && gView->updateSepCount(); }

void spotViewRedrawSeparations(bool setModified) {
    if (gView) gView->redrawSeparations(setModified);
    changed();
}

SpotNode_t* spotViewGetSelection(bool top, ASInt16* index) {
    if (!gView) {
        if (index) *index = -1;
        return nullptr;
    }
    return gView->getSelection(top, index);
}

SpotViewHold::SpotViewHold() {
    if (gHolds++ == 0 && gView) gView->holdLines(true);
}

SpotViewHold::~SpotViewHold() {
    if (--gHolds == 0) {
        if (gView) gView->holdLines(false);
        spotPublishPlates();
    }
}
