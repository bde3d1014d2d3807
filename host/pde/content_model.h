// pdfhost's page content model: what a page paints, as a list of elements
// in painting order, each with the graphics state in force and its
// bounding box in page space.
//
// A model is built from a content stream and the resources it names, with
// QPDF's content-stream tokenizer (interpreter.h; the operators it reads,
// family by family, are in the ops_*.cc files), and printed as text by
// content_dump.h. It promises:
//   - elements are text (one per BT..ET, one run per text-showing operand;
//     marked content opened or closed inside BT..ET starts a new text
//     element in the list then current), paths (painted ones only: a path
//     ended by `n` paints nothing and makes no element), images (XObject
//     and inline, with their colour space; none for a stencil mask), form
//     XObjects, shadings (`sh` naming a shading) and marked-content
//     containers (BMC/BDC..EMC, with a list of their own);
//   - forms are entered: a form element has a list of its own holding what
//     the form paints, in page space, read with the form's resources (the
//     enclosing ones where it has none); its q/Q and BMC/EMC stay inside
//     it. Forms nest at most kMaxFormDepth deep, a form already being run
//     (a loop) is not entered again, and one without a /BBox not at all;
//   - boxes have the CTM applied and are cut by the clip's box (W and W*
//     narrow it at the next painting operator, Q restores it; a form's box
//     clips what it paints); an element that the clip hides has an empty
//     box (all four numbers 0), which adds nothing to its container's box;
//     a stroked path's box grows by half the line width; a shading
//     without a /BBox covers the page box it was given;
//   - text boxes come from the font's widths and its ascent and descent
//     (a descriptor whose Ascent and Descent are both 0: its /FontBBox;
//     Type 3: the font matrix and its /FontBBox). The 14 standard fonts,
//     which files often name without widths, use the published metrics
//     (fonts-urw-base35's AFM files). Where nothing gives a width or a
//     height, a glyph is kFallbackWidth wide and spans kFallbackDescent to
//     kFallbackAscent (thousandths of the font size);
//   - the colour at start is DeviceGray 0 for fill and stroke; `g`, `rg`
//     and `k` select the device spaces; names given to `cs`/`CS` are the
//     device families by their full names, or else looked up in the
//     resources' /ColorSpace; the abbreviations G, RGB and CMYK (and I for
//     Indexed) hold only in an inline image's dictionary, after its
//     resources. An operator with too few operands (`sc`/`scn` with fewer
//     numbers than the space has components) is passed over;
//   - bounded: `q` deeper than kMaxSaveDepth and containers deeper than
//     kMaxContainerDepth are counted but not kept (the content inside such
//     a container goes to the list of the deepest one kept); the parts of
//     /Contents are decoded and read one at a time, and a page reads at
//     most kMaxContentBytes decoded bytes (its parts and forms together):
//     a part that would pass the bound is not read; past the bound, and
//     past kMaxElements elements or kMaxRuns runs, reading stops and the
//     model's error says why. Nothing in building or walking a model
//     recurses on the content's nesting, except forms, at most
//     kMaxFormDepth deep;
//   - damaged content ends the model where the parser gives up; what came
//     before stays.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <string>
#include <vector>

#include "api/pde_hft.h"

namespace host::pde {

constexpr int kMaxSaveDepth = 256;
constexpr int kMaxContainerDepth = 64;
constexpr int kMaxFormDepth = 12;
constexpr std::size_t kMaxElements = 400'000;
constexpr std::size_t kMaxRuns = 400'000;
constexpr std::size_t kMaxContentBytes = std::size_t{64} << 20;
constexpr double kFallbackWidth = 500;
constexpr double kFallbackAscent = 800;
constexpr double kFallbackDescent = -200;

struct Box {
    double llx = 0, lly = 0, urx = 0, ury = 0;
};

struct Color {
    std::int32_t space = -1;  // index into Model::spaces; -1: no colour
    ASFixed comps[7] = {};
};

struct GState {
    Color fill;
    Color stroke;
    double lineWidth = 1;
    bool fillOverprint = false;
    bool strokeOverprint = false;
};

struct ColorSpace {
    std::string family;        // "DeviceGray", "Separation", "ICCBased", ...
    std::string colorant;      // a Separation's colorant name, else empty
    QPDFObjectHandle obj;      // the name or array that defines the space
    int comps = 1;             // number of components
    ASAtom atom = ASAtomNull;  // the family's atom, as the tables answer it
    // The Cos object the tables hand out for `obj`, made on first request.
    mutable CosObj cos{};
    mutable bool haveCos = false;
};

struct Run {
    GState gs;
    Box box;
};

struct Element {
    ASInt32 kind = kPDEPath;
    GState gs;
    Box box;
    ASUns32 paintOp = 0;           // paths
    std::int32_t imageSpace = -1;  // images: index into spaces, -1: none
    std::int32_t list = -1;        // containers and forms: index into lists
    std::uint32_t firstRun = 0;    // text: its runs in Model::runs
    std::uint32_t runCount = 0;
};

struct Model {
    std::vector<Element> elements;
    // lists[0] is the page's; each holds element indexes in painting order.
    std::vector<std::vector<std::uint32_t>> lists;
    std::vector<Run> runs;
    std::vector<ColorSpace> spaces;
    std::string error;  // why the reading stopped early, if it did
};

// Builds the model of `contents` (a stream, or an array of streams as a
// page's /Contents holds them) with `resources` (a dictionary, or
// uninitialized/null for none). `pageBox` stands in for a shading's area.
Model interpret(QPDFObjectHandle contents, QPDFObjectHandle resources, const Box& pageBox);
// The model of a page: its /Contents with its (inherited) resources, the
// crop box as page box.
Model interpretPage(QPDFObjectHandle page);

}  // namespace host::pde
