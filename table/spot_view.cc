/*
 * Forwards each call through gView, the one installed table of function pointers. gHolds counts
 * the living SpotViewHold objects whether or not a view is installed, and just the steps from 0 to
 * 1 and from 1 to 0 reach the view. Nested holds thus stay silent.
 */
#include "table/spot_view.h"

namespace {

const SpotView_t* gView = nullptr;
int gHolds = 0;

}  // namespace

void spotSetView(const SpotView_t* view) { gView = view; }

void spotViewInsertLine(ASInt16 index, bool top) {
    if (gView) gView->insertLine(index, top);
}

void spotViewDeleteLine(ASInt16 index, bool top) {
    if (gView) gView->deleteLine(index, top);
}

void spotViewRefillLists(bool topOnly) {
    if (gView) gView->refillLists(topOnly);
}

bool spotViewUpdateSepCount() { return gView && gView->updateSepCount(); }

void spotViewRedrawSeparations(bool setModified) {
    if (gView) gView->redrawSeparations(setModified);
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
    if (--gHolds == 0 && gView) gView->holdLines(false);
}
