// The one reset of the plug-in's process-wide state.
#pragma once

// Puts the plug-in's process-wide state back as a fresh load has it: the
// palette and its host window destroyed, the colour browser closed with
// pick mode off and nothing shown, searched or picked (no colour, no search
// name, no view snapshot, no selection box, no picked element or position,
// the swatch colour 0), no
// remembered front document (gFrontDoc), the spot table empty (both lists,
// the plate counters, the scan's collection) with the process parents to
// be shown (displayCmyk true) and the modified mark clear, and the
// preferences record at kPrefsDefaults, the default CMYK profile that of
// kDefaultCmykProfile (read again when next needed). Writes nothing: neither the
// preferences file nor any document. The host's tables and the callbacks
// made at initialisation stay. Tests call it between cases.
void PluginResetState();
