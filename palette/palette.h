// The palette's operations that the spot table calls. The palette is a
// window that exists only while the user has it; without it each of these
// does nothing and answers 0, false or none, so the table, the scan and
// the lists work the same with or without a window.
#pragma once

#include "table/spot_color.h"

bool PaletteIsOpen();
void PaletteInsertLine(ASInt16 index, bool top);
void PaletteDeleteLine(ASInt16 index, bool top);
void PaletteRefillLists(bool topOnly);
bool PaletteUpdateSepCount();
void PaletteRedrawSeparations(bool setModified);
void PaletteResetIfHidden();
// The palette selection when it is in the asked list: *index gets the
// selected line and the node at it is answered. Otherwise *index = -1 and
// none.
SpotNode_t* PaletteGetSelection(bool top, ASInt16* index);
