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
//      shading), its "Shading" entries (their ColorSpace), its "ExtGState"
//      entries (the group form of a soft mask, walked) and its "Font"
//      entries (a Type 3 font's resources, and those of its glyph
//      procedures that have their own, walked);
//   2. the normal appearance ("AP" "N") of the page's annotations that
//      print: the print flag (4) set and the hidden flag (2) clear. Of a
//      dictionary of states, the one state "AS" names, or the only one.
// Entries come in the host's key order within each dictionary.
//
// Each object of that graph (resource dictionaries, forms, patterns, fonts,
// glyphs, appearances, images, shadings) is read once per collection, or
// once per scan when the scan lends its cache: a form shared by many pages
// costs one read, and a loop of forms ends. An object counts as read only
// once it has been: one the nesting bound (kMaxResourceDepth objects that
// draw one inside the other) leaves unread is read when met again higher
// up, and so is everything that holds it. One scan reads at most
// kMaxVisitedObjects objects. What a bound leaves unread is told to the
// operator (ScanNotes_t). The content streams themselves are not read.
//
// Each entry of that dictionary is classified:
//   - [/Separation name alternate tintTransform] gives one SepInfo_t, when
//     the name is not "All" or "None", fits a record (at most
//     kSpotNameSize - 1 bytes; a longer name is noted, ScanNotes_t), is not
//     on the list yet and the alternate is one analysis/alternate.h
//     accepts. Its CMYK is the tint transform at full tint read through the
//     alternate; a tint transform that cannot be evaluated to as many
//     outputs as the alternate needs gives kFallbackCmyk, and the record
//     says so (fallbackCmyk);
//   - [/DeviceN names alternate tint attributes] gives, first, what the
//     entries of its attributes' "Colorants" dictionary give, each
//     classified like a page entry under its own key; then each of its own
//     colorants that is not a process colour, All or None, not listed yet
//     and fitting a record, with the CMYK of the tint transform evaluated
//     with that component 1 and the others 0, read through the alternate
//     (kFallbackCmyk as above). So "Colorants" gives the CMYK of the
//     colorants it describes, and a partial, empty or missing "Colorants"
//     loses none;
//   - [/Indexed base ...] and [/Pattern base] give what their base gives
//     (one level: a base that is itself Indexed gives nothing);
//   - everything else (device spaces by name, ICCBased, Lab, ...) gives
//     nothing.
// An image's colour space is listed under the image's key in "XObject", a
// shading's under its key in "Shading" or its pattern's in "Pattern".
// A name the host cannot read (a stray '#', a NUL byte) in the key, the
// family, a colorant or the alternate refuses that one entry, or that one
// colorant of a DeviceN space; an image or shading under such a key is
// left for the same object under a readable key. A key spelled like the
// table's process-parent marker ("CMYKParent") is recorded as
// kMarkerLikeKey, so that no file can make a colour pass for a parent.
// The checks run in that order, so a refused name is never evaluated.
// Refusals are silent: nothing is written, nothing raised, and the next
// entry is classified.
//
// "Colorants" may lead back into a DeviceN space that is being decoded; the
// repeat gives nothing and the rest is decoded as usual. Nesting is bounded
// by kMaxColorantNesting (a deeper "Colorants" is noted and not read), and a
// DeviceN space is decoded once per collection (again it could only give
// names already on the list).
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
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/alternate.h"
#include "analysis/tint_transform.h"
#include "host_services/host_services.h"
#include "table/spot_color.h"

// DeviceN spaces nested through "Colorants" deeper than this give their own
// colorants only: the "Colorants" below are not read.
constexpr int kMaxColorantNesting = 8;
// Forms, patterns, fonts and appearances drawn one inside the other deeper
// than this are not entered (nor counted as read).
constexpr int kMaxResourceDepth = 32;
// A collection (or a whole scan) reads at most this many objects of the
// resource graph, reads again included, and at most this many annotations
// of a page.
constexpr size_t kMaxVisitedObjects = size_t{1} << 20;
constexpr int kMaxAnnotations = 100000;
// The CMYK equivalent of an ink whose tint transform cannot be evaluated:
// full black, so that the plate shows in every proof.
constexpr float kFallbackCmyk[4] = {0, 0, 0, 1};
// The key recorded for a colour found under a key spelled "CMYKParent".
constexpr char kMarkerLikeKey[] = "CMYKParent-key";
// At most this many colour space keys that differ from every colorant name
// are made into atoms by one scan (see ScanCache_t::keys).
constexpr size_t kMaxScanKeyAtoms = 16384;
// ASGetErrorString's buffer for the construction report.
constexpr size_t kPageErrorTextSize = 50;

// Where a colour space was met (SepInfo_t::foundIn): the innermost object
// of the resource graph that holds it; glyph for a Type 3 font's resources
// and glyph procedures.
enum : ASUns32 {
    foundInPage = 1 << 0,  // the page's own resources
    foundInForm = 1 << 1,
    foundInImage = 1 << 2,
    foundInPattern = 1 << 3,
    foundInShading = 1 << 4,
    foundInSoftMask = 1 << 5,
    foundInAnnotation = 1 << 6,
    foundInGlyph = 1 << 7,
};

// One spot colour found on a page. The five fields after foundIn are the
// starting values of what the spot table keeps per colour.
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
    // foundIn... bits: every place of the page the name was met.
    ASUns32 foundIn;
    ASUns8 overprint;  // 0
    float opacity;
    ASInt16 number;  // -1
    char code;       // 0
    ASUns8 merged;   // 0
    // cmykEquiv is kFallbackCmyk: the tint transform could not be evaluated.
    bool fallbackCmyk = false;
};

// An object's identity within the documents open: what its CosObj holds.
using ObjectKey_t = std::array<ASUns32, 4>;
struct ObjectKeyHash {
    size_t operator()(const ObjectKey_t& k) const {
        size_t h = 0;
        for (ASUns32 v : k) h = h * 1000003u ^ v;
        return h;
    }
};

// How far an object of the resource graph has been read.
struct ReadState_t {
    // kReadWhole, or the depth at which it was read with a part left unread.
    int depth;
    bool reading;  // it is being read: met again, it is a loop
};
constexpr int kReadWhole = -1;

// What one Separation space gives by itself, whatever page names it.
struct SpaceResult {
    bool ok;           // false: refused
    bool noAlternate;  // refused for its alternate space (name holds the colorant)
    char name[kSpotNameSize];
    float cmyk[4];
    bool fallback;  // cmyk is kFallbackCmyk
    ASAtom atom;    // the colorant name's
};

// What the scan tells the operator once, at its end (analysis/doc_scan.h).
struct ScanNotes_t {
    // The objects the nesting bound left unread, and not read since.
    std::set<ObjectKey_t> cutByNesting;
    bool colorantsCut = false;    // a "Colorants" nested too deep
    bool budgetCut = false;       // kMaxVisitedObjects reached
    bool annotationsCut = false;  // a page with more than kMaxAnnotations
    // Names longer than a record holds, in the order met.
    std::vector<std::string> tooLong;
};

// What a document scan keeps from page to page, for as long as it runs (the
// document does not change meanwhile): every function's value (see
// TintCacheScope), every conversion of an alternate space's colour (see
// AlternateCacheScope), and each Separation space decoded once, however many
// pages or DeviceN spaces name it.
struct ScanCache_t {
    TintCacheScope functions;
    AlternateCacheScope conversions;
    std::map<ObjectKey_t, SpaceResult> separations;
    // The objects of the resource graph read (see pageInfoCollect), and
    // how many reads that took.
    std::unordered_map<ObjectKey_t, ReadState_t, ObjectKeyHash> read;
    size_t visits = 0;
    ScanNotes_t notes;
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
    // The last collection found no page dictionary: the host gives this
    // page as another object (a page-tree kid that is a number, say), which
    // has no resources to read.
    bool unreadable = false;
    // Separation colorants the last collection passed over because their
    // alternate space cannot be read as CMYK (as met; with the scan's
    // cache).
    std::vector<std::string> noAlternate;
};

// Empties the list and fills it afresh from the page's "ColorSpace"
// resources; answers the list, which the caller reads and never changes.
// A page without resources or without "ColorSpace" gives an empty list,
// and so does a page that is not a dictionary (marked unreadable).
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
