// The stored form's names, each spelt here alone: the page dictionary's key
// of the stored dictionary D, and one colour's entry E in it, read and
// written as typed values (the form: defs/spot_defs.h).
#pragma once

#include <optional>
#include <string>

#include "host_services/host_services.h"

// The key under which a page dictionary holds D.
ASAtom spotStoredDefsKey();

// One colour's entry E.
struct SpotStoredEntry_t {
    // /Layer: a plate number (an integer), the separation text of any other
    // record (a name: "Process", "B", "V2", or a bare code letter), or, read
    // back, neither (missing or of another type).
    enum class Layer { none, number, text };
    Layer layer = Layer::none;
    ASInt32 number = 0;  // Layer::number
    std::string text;    // Layer::text
    // Each empty when read back missing or of another type.
    std::optional<ASFixed> opacity;  // 16.16
    std::optional<bool> overprint;
    std::optional<bool> merged;
    // Written only (never read back): the colour's own colour space, or,
    // empty, the name /Not_Ready.
    std::optional<CosObj> spotDef;
};

// Reads E: false, with *out unchanged, when `entry` is not a dictionary.
// Host errors (a name the host cannot read) go up to the caller.
bool spotStoredEntryRead(CosObj entry, SpotStoredEntry_t* out);

// A new indirect E in `doc` holding `entry` (its layer a number or a
// text); nothing when the host cannot make the dictionary. Host errors go
// up to the caller.
std::optional<CosObj> spotStoredEntryMake(CosDoc doc, const SpotStoredEntry_t& entry);
