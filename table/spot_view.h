// What the spot table tells a view of it. After each change the table's
// operations tell the installed view to bring its lines and its count up to
// date; the table's moves ask it for the selection. The palette installs
// itself as the view while its window exists (palette/palette.h); with no
// view installed every call here does nothing and answers false or none, so
// the table works the same with or without a window.
//
// Everything runs on the host's user-interface thread.
#pragma once

#include "table/spot_color.h"

// The view's operations; each entry is set.
struct SpotView_t {
    // One blank line at `index` of the top list (top) or the bottom list.
    void (*insertLine)(ASInt16 index, bool top);
    // One line taken away.
    void (*deleteLine)(ASInt16 index, bool top);
    // The top list's lines, and unless topOnly the bottom list's, rebuilt.
    void (*refillLists)(bool topOnly);
    // "Total Seps =" shown again; whether that exchange succeeded.
    bool (*updateSepCount)();
    // The top list repainted at once; with setModified the modified mark set.
    void (*redrawSeparations)(bool setModified);
    // The selection when it is in the asked list: *index its line (-1
    // otherwise) and the node there, or none. index may be null.
    SpotNode_t* (*getSelection)(bool top, ASInt16* index);
    // From hold(true) to hold(false) the view may leave what follows from
    // its line count (a scroll range) until hold(false): a scan adds its
    // records one at a time, thousands of them. Lines, selection and count
    // stay current throughout.
    void (*holdLines)(bool hold);
};

// Installs `view` (null: none). The view stays the caller's and must
// outlive its installation.
void spotSetView(const SpotView_t* view);

// The installed view's operations; nothing, false or none without one.
void spotViewInsertLine(ASInt16 index, bool top);
void spotViewDeleteLine(ASInt16 index, bool top);
void spotViewRefillLists(bool topOnly);
bool spotViewUpdateSepCount();
void spotViewRedrawSeparations(bool setModified);
SpotNode_t* spotViewGetSelection(bool top, ASInt16* index);

// Holds the installed view's line updates while it lives; holds nest, and
// the view is released when the outermost one ends. A view installed
// meanwhile is released too, which it takes as nothing to do.
class SpotViewHold {
public:
    SpotViewHold();
    ~SpotViewHold();
    SpotViewHold(const SpotViewHold&) = delete;
    SpotViewHold& operator=(const SpotViewHold&) = delete;
};
