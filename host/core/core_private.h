// What the core's own files share and nothing outside host/core needs.
#pragma once

#include "host/core/host_core.h"

namespace host::detail {

// The string of an atom, or null for an unknown one. Unlike atomString it
// raises nothing, so it leaves the remembered error code alone.
const char* atomStringOrNull(ASAtom atom);
// The entries of the idle-atom list, for tests: it stays within a small
// multiple of the atoms idle at a time.
size_t atomIdleEntries();

// The live extensions, used by the loader to give an extension its
// identity before setup and to take it back on refusal.

// Makes `ext` known to extensionFromHandle.
void registerExtension(Extension* ext);
// Makes `ext` unknown again and destroys every callback it owns, so that
// no handle into an unloaded module stays valid.
void forgetExtension(Extension* ext);

}  // namespace host::detail
