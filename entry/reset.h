// The one reset of the plug-in's process-wide state.
#pragma once

// Puts the plug-in's process-wide state back as a fresh load has it, layer
// by layer from the top, each through the reset beside its globals:
// BrowserResetState, PaletteResetState, no remembered front document
// (gFrontDoc, this layer's own), PrefsResetState, spotDefsResetState,
// spotScanResetState and spotTableResetState. Writes nothing: neither the
// preferences file nor any document (the needs-save flag the table set on
// the front document is cleared). The host's tables and the callbacks
// made at initialisation stay. Tests call it between cases.
void PluginResetState();
