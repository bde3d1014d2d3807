// The spot colours one page defines, and how a colour space becomes them.
//
// PageInfo_t is the inventory of one page: every ink the page prints. It
// looks first at the "ColorSpace" dictionary of the page's resources
// (inherited from the page tree as the host gives them), then, in this
// fixed order, at the colour spaces the page reaches:
//   1. for the page's resource dictionary, and likewise for each resource
//      dictionary met below: its "ColorSpace" entries (the page's own
//      already read), then its "XObject" entries (a form's resources
//      walked at once, depth first; an image's ColorSpace), its "Pattern"
//      entries (a tiling pattern's resources walked; a shading pattern's
//      shading), its "Shading" entries (their ColorSpace) and its
//      "ExtGState" entries (the group form of a soft mask, walked);
//   2. the normal appearance streams ("AP" "N", one stream or a
//      dictionary of states) of the page's annotations that print: the
//      print flag (4) set and the hidden flag (2) clear.
// Entries come in the host's key order within each dictionary. Every
// object of that graph (resource dictionaries, forms, images, patterns,
// shadings, appearances) is visited at most once per collection, or once
// per scan when the scan lends its cache, so a form shared by many pages
// costs one visit and a loop of forms ends; nesting is bounded by
// kMaxResourceDepth and the visits by kMaxVisitedObjects. The content
// streams themselves are not read.
//
// Each entry of that dictionary is classified:
//   - [/Separation name alternate tintTransform] gives one SepInfo_t, when
//     the name is not "All" or "None", fits a record (at most
//     kSpotNameSize - 1 bytes), is not on the list yet, the alternate is
//     one analysis/alternate.h accepts, and the tint transform evaluates
//     at full tint to as many outputs as the alternate needs; its CMYK is
//     that colour read through the alternate;
//   - [/DeviceN names alternate tint attributes ...] gives what the entries
//     of its attributes' "Colorants" dictionary give, each classified like
//     a page entry under its own key; its own names, alternate and tint
//     transform are not used;
//   - a DeviceN space without a "Colorants" dictionary gives each of its
//     colorants that is not a process colour, All or None, not listed yet
//     and fitting a record, with the CMYK of the tint transform evaluated
//     with that component 1 and the others 0, read through the alternate;
//   - [/Indexed base ...] and [/Pattern base] give what their base gives
//     (one level: a base that is itself Indexed gives nothing);
//   - everything else (device spaces by name, ICCBased, Lab, ...) gives
//     nothing.
// An image's colour space is listed under the image's key in "XObject", a
// shading's under its key in "Shading" or its pattern's in "Pattern".
// A name the host cannot read (a stray '#', a NUL byte) in the key, the
// family, the colorant or the alternate refuses that one entry.
// The checks run in that order, so a refused name is never evaluated. Every
// refusal is silent: nothing is written, nothing raised, and the next entry
// is classified.
//
// "Colorants" may lead back into a DeviceN space that is being decoded; the
// repeat gives nothing and the rest is decoded as usual. Nesting is bounded
// by kMaxColorantNesting, and a DeviceN space is decoded once per
// collection (again it could only give names already on the list).
//
// Host errors raised by the host operations used while collecting are not
// caught here: they end the collection and go to the caller's nearest
// exception frame. Only construction has a frame of its own.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "analysis/tint_transform.h"
#include "host_services/host_services.h"
#include "table/spot_color.h"

// DeviceN spaces nested through "Colorants" deeper than this give nothing.
constexpr int kMaxColorantNesting = 8;
// Forms, patterns and appearances nested deeper than this are not entered.
constexpr int kMaxResourceDepth = 32;
// A collection (or a whole scan) visits at most this many objects of the
// resource graph, and at most this many annotations of a page.
constexpr size_t kMaxVisitedObjects = size_t{1} << 20;
constexpr int kMaxAnnotations = 100000;
// At most this many colour space keys that differ from every colorant name
// are made into atoms by one scan (see ScanCache_t::keys).
constexpr size_t kMaxScanKeyAtoms = 16384;
// ASGetErrorString's buffer for the construction report.
constexpr size_t kPageErrorTextSize = 50;

// One spot colour found on a page. The last five fields are the starting
// values of what the spot table keeps per colour.
struct SepInfo_t {
    // REQUIRES: colorant has at most kSpotNameSize - 1 bytes (longer names
    // are refused before a record is made, never cut). Sets opacity by the
    // opacity rule (sepOpacity) and every other field to its start.
    SepInfo_t(const char* colorant, const float cmyk[4], ASAtom key);
    virtual ~SepInfo_t();

    char name[kSpotNameSize];  // as the colour space spells it, NUL-terminated
    float cmykEquiv[4];        // cyan, magenta, yellow, black at full tint
    // The key the colour space was found under: in the page's "ColorSpace"
    // dictionary or, for a DeviceN colorant, in "Colorants"; ASAtomNull
    // when a scan has made as many key atoms as it may.
    ASAtom csName;
    ASUns8 overprint;  // 0
    float opacity;
    ASInt16 number;  // -1
    char code;       // 0
    ASUns8 merged;   // 0
};

// An object's identity within the documents open: what its CosObj holds.
using ObjectKey_t = std::array<ASUns32, 4>;

// What one Separation space gives by itself, whatever page names it.
struct SpaceResult {
    bool ok;  // false: refused
    char name[kSpotNameSize];
    float cmyk[4];
    ASAtom atom;  // the colorant name's
};

// What a document scan keeps from page to page, for as long as it runs (the
// document does not change meanwhile): every function's value (see
// TintCacheScope), and each Separation space decoded once, however many
// pages or DeviceN spaces name it.
struct ScanCache_t {
    TintCacheScope functions;
    std::map<ObjectKey_t, SpaceResult> separations;
    // The objects of the resource graph visited (see pageInfoCollect).
    std::set<ObjectKey_t> visited;
    size_t visits = 0;
    // How many more colours the spot table can take, and the names (other
    // than process names) collected so far, each of which takes one place.
    // A colour met when there is no room left ends the scan's collecting:
    // `full` is set and nothing more is decoded, so that no name is read
    // (and no atom made) for colours the table could not keep.
    size_t room = SIZE_MAX;
    std::unordered_set<std::string> met;
    bool full = false;
    // The keys' atoms made so far that are not also a colorant's name. The
    // host's atom table holds fewer names than twice the spot table's
    // colours: past kMaxScanKeyAtoms such keys a record keeps none (csName
    // ASAtomNull), which only its stored definition's copy of the space
    // misses.
    std::unordered_set<ASAtom> keys;
};

// The inventory of one page. Copying is not allowed: it owns its records.
struct PageInfo_t {
    // Records both and acquires the page once, under an exception frame. A
    // host error there (a page number outside the document, say) is
    // reported on standard output, and the inventory stays usable and
    // empty.
    PageInfo_t(PDDoc doc, ASInt32 pageNum);
    ~PageInfo_t();
    PageInfo_t(const PageInfo_t&) = delete;
    PageInfo_t& operator=(const PageInfo_t&) = delete;

    PDDoc document;  // the caller keeps it alive
    ASInt32 page;    // 0-based
    // What the last collection found, in the order the entries were met; a
    // DeviceN space's colorants stand at its place.
    std::vector<std::unique_ptr<SepInfo_t>> separations;
    // The names of `separations`, for the duplicate check.
    std::unordered_set<std::string_view> names;
    // The scan's cache, or null for a collection of its own.
    ScanCache_t* cache = nullptr;
};

// Empties the list and fills it afresh from the page's "ColorSpace"
// resources; answers the list, which the caller reads and never changes.
// A page without resources or without "ColorSpace" gives an empty list.
// Host errors go up (see above).
const std::vector<std::unique_ptr<SepInfo_t>>& pageInfoCollect(PageInfo_t* info);

// Whether a record with exactly this name (byte for byte) is on the list.
bool pageInfoHasName(const PageInfo_t* info, const char* name);

// Classifies one colour space under `key` as a collection does, appending
// what it gives to the list. `key` is a name object; any other key leaves
// csName at the atom of "CMYKParent".
void pageInfoClassify(PageInfo_t* info, CosObj key, CosObj space);

// What `get` (PDPageGetCosObj, PDPageGetCosResources) answers for page
// `pageNum` of `doc`, which is acquired for the call and released on every
// path. Host errors go up.
CosObj pageInfoPageObject(PDDoc doc, ASInt32 pageNum, CosObj (*get)(PDPage));

// The ink opacity of a colour: 0 for exactly "Cyan", "Magenta", "Yellow"
// or "Black", else ((0.2 y + 0.35 m) + 0.45 c) + k with single-precision
// weights, rounded to float once at the end. Not limited to 0..1.
float sepOpacity(const char* name, const float cmyk[4]);
