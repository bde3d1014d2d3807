/*
 * Turns a content model into indented text, one line for each element and one for each text run.
 * The walk keeps its own stack, starts at list 0 and goes down into the list of a container or
 * form before it returns to the next element of the outer list. The helpers format one field each
 * and keep no state between calls; colours are looked up by index in the model's table of spaces.
 * The model is only read, and text goes to the stream as the walk proceeds.
 */
#include "host/pde/content_dump.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace host::pde {
namespace {

std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", std::abs(v) < 0.005 ? 0.0 : v);
    return buf;
}

// A name from the file as one line may show it: a backslash and a double
// quote get a backslash before them, control bytes are written \xHH.
std::string escaped(const std::string& name) {
    std::string s;
    for (const char ch : name) {
        // Where char is signed, a byte above 0x7F is negative and would pass the test for control
        // bytes. As unsigned it falls through to the last branch and is copied unchanged, so UTF-8
        // names stay readable, while a newline becomes the four characters \x0A.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            s += '\\';
            s += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        } else {
            s += ch;
        }
    }
    return s;
}

std::string colorText(const Model& m, const Color& c) {
    // An index past the end of the table gets the same answer as -1, so the lookup below stays in
    // range.
    if (c.space < 0 || size_t(c.space) >= m.spaces.size()) return "none";
    const ColorSpace& cs = m.spaces[size_t(c.space)];
    std::string s = escaped(cs.family);
    // Appended piece by piece: GCC 12 at -O2 takes "\"" + std::string for
    // an overlapping copy (-Wrestrict) and stops a -Werror build.
    if (cs.family == "Separation") {
        s += '"';
        s += escaped(cs.colorant);
        s += '"';
    }
    s += "(";
    // Color::comps has seven slots, so the count is held to 1 to 7 whatever the space claims.
    const int n = std::clamp(cs.comps, 1, 7);
    for (int i = 0; i < n; ++i) {
        if (i) s += ",";
        s += number(double(c.comps[i]) / fixedOne);
    }
    return s + ")";
}

std::string boxText(const Box& b) {
    return number(b.llx) + " " + number(b.lly) + " " + number(b.urx) + " " + number(b.ury);
}

}  // namespace

std::string kindName(ASInt32 kind) {
    switch (kind) {
        case kPDEText:
            return "text";
        case kPDEPath:
            return "path";
        case kPDEImage:
            return "image";
        case kPDEForm:
            return "form";
        case kPDEContainer:
            return "container";
        case kPDEShading:
            return "shading";
        default:
            return std::to_string(kind);
    }
}

void dump(const Model& model, std::ostream& out) {
    // An explicit stack of (list, position, depth), so that nesting costs
    // no recursion.
    struct Frame {
        std::uint32_t list;
        std::size_t pos;
        int depth;
    };
    if (model.lists.empty()) return;
    std::vector<Frame> stack{{0, 0, 0}};
    while (!stack.empty()) {
        // This reference points into the stack's own storage. The push_back at the end of the loop
        // may move the frames, so f must not be used after it.
        Frame& f = stack.back();
        const std::vector<std::uint32_t>& list = model.lists[f.list];
        if (f.pos >= list.size()) {
            stack.pop_back();
            continue;
        }
        // The position advances before any descent, so this frame resumes at the following element
        // once the nested list is popped. For a list {4, 7} where 4 is a container, the output is
        // 4, then its contents, then 7.
        const Element& e = model.elements[list[f.pos++]];
        const std::string indent(size_t(f.depth) * 2, ' ');
        out << indent << kindName(e.kind) << " " << boxText(e.box)
            << " fill=" << colorText(model, e.gs.fill)
            << " stroke=" << colorText(model, e.gs.stroke);
        if (e.kind == kPDEPath) out << " op=" << e.paintOp;
        if (e.kind == kPDEImage) {
            out << " space="
                << (e.imageSpace < 0 ? "none" : escaped(model.spaces[size_t(e.imageSpace)].family));
        }
        out << "\n";
        for (std::uint32_t r = 0; r < e.runCount; ++r) {
            const Run& run = model.runs[e.firstRun + r];
            out << indent << "  run " << boxText(run.box)
                << " fill=" << colorText(model, run.gs.fill)
                << " stroke=" << colorText(model, run.gs.stroke) << "\n";
        }
        if ((e.kind == kPDEContainer || e.kind == kPDEForm) && e.list >= 0) {
            const int depth = f.depth + 1;
            stack.push_back({std::uint32_t(e.list), 0, depth});
        }
    }
}

}  // namespace host::pde
