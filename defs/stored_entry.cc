/*
 * Converts between a colour's stored dictionary and the typed SpotStoredEntry_t, with the key
 * names kept in one place. Reading checks the type of each value before taking it, so one bad
 * value costs only its own field. Writing puts all five keys every time, filling in defaults for
 * empty fields. /SpotDef is written but not read.
 */
#include "defs/stored_entry.h"

namespace {

// E holds these five keys.
constexpr ASInt32 kEntryKeys = 5;

constexpr char kDefsKey[] = "TLVA_SpotColor";
constexpr char kLayer[] = "Layer";
constexpr char kOpacity[] = "Opacity";
constexpr char kOverprint[] = "Overprint";
constexpr char kMerged[] = "Merged";
constexpr char kSpotDef[] = "SpotDef";
constexpr char kNotReady[] = "Not_Ready";

CosObj valueOf(CosObj dict, const char* key) { return CosDictGet(dict, ASAtomFromString(key)); }

std::optional<bool> booleanOf(CosObj dict, const char* key) {
    const CosObj v = valueOf(dict, key);
    // A missing key comes back as the null object, so this one test covers both a missing value
    // and one of another type.
    if (CosObjGetType(v) != CosBoolean) return std::nullopt;
    return CosBooleanValue(v) != 0;
}

}  // namespace

ASAtom spotStoredDefsKey() { return ASAtomFromString(kDefsKey); }

bool spotStoredEntryRead(CosObj entry, SpotStoredEntry_t* out) {
    if (CosObjGetType(entry) != CosDict) return false;
    // Filled locally and moved out at the end, so a host error partway leaves *out as it was.
    SpotStoredEntry_t e;
    const CosObj layer = valueOf(entry, kLayer);
    switch (CosObjGetType(layer)) {
        case CosInteger:
            e.layer = SpotStoredEntry_t::Layer::number;
            e.number = CosIntegerValue(layer);
            break;
        case CosName:
            e.layer = SpotStoredEntry_t::Layer::text;
            e.text = ASAtomGetString(CosNameValue(layer));
            break;
        default:
            break;
    }
    const CosObj opacity = valueOf(entry, kOpacity);
    // Only a fixed number counts: an integer 1 leaves the opacity empty, while 0.5 reads as 32768.
    if (CosObjGetType(opacity) == CosFixed) e.opacity = CosFixedValue(opacity);
    e.overprint = booleanOf(entry, kOverprint);
    e.merged = booleanOf(entry, kMerged);
    *out = std::move(e);
    return true;
}

std::optional<CosObj> spotStoredEntryMake(CosDoc doc, const SpotStoredEntry_t& entry) {
    CosObj e = CosNewDict(doc, true, kEntryKeys);
    // Tested before the first put, so no key goes into a null object.
    if (CosObjEqual(e, CosNewNull())) return std::nullopt;
    // Layer::none also takes the integer branch and would be stored as `number`, 0 by default.
    const CosObj layer = entry.layer == SpotStoredEntry_t::Layer::text
                             ? CosNewName(doc, false, ASAtomFromString(entry.text.c_str()))
                             : CosNewInteger(doc, false, entry.number);
    CosDictPut(e, ASAtomFromString(kLayer), layer);
    CosDictPut(e, ASAtomFromString(kOpacity), CosNewFixed(doc, false, entry.opacity.value_or(0)));
    CosDictPut(e, ASAtomFromString(kOverprint),
               CosNewBoolean(doc, false, entry.overprint.value_or(false)));
    CosDictPut(e, ASAtomFromString(kMerged),
               CosNewBoolean(doc, false, entry.merged.value_or(false)));
    CosDictPut(
        e, ASAtomFromString(kSpotDef),
        entry.spotDef ? *entry.spotDef : CosNewName(doc, false, ASAtomFromString(kNotReady)));
    return e;
}
