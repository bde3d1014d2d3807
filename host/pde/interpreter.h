// The content-stream interpreter behind content_model.h's interpret(): the
// reading loop and the state it keeps, shared by the files that read each
// family of operators. Private to host/pde.
//
// The loop (interpreter.cc) turns QPDF's tokens into plain operands and
// hands each operator to op(), which gives it to the family that knows it:
//   ops_path.cc            m l c v y re h, S s f F f* B b B* b* n, W W*
//   ops_color.cc           g G rg RG k K cs CS sc SC scn SCN; colour spaces
//   ops_graphics_state.cc  q Q cm w gs
//   ops_text.cc            BT ET Tf Tc Tw Tz TL Ts Td TD Tm T* Tj ' " TJ
//   ops_xobject.cc         Do (images; forms, which are entered), BI ID EI, sh
//   ops_marked_content.cc  BMC BDC EMC MP DP
// Each family's entry answers whether the operator is one of its own; an
// operator no family knows is passed over with its operands. An operator
// takes its operands from the end of the list, so stray ones in front of
// them change nothing; one whose operands are missing or of the wrong type
// is passed over.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/pde/content_model.h"
#include "host/pde/font_metrics.h"

namespace host::pde {

// PDF's row-vector convention: a point p maps to p x M.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // this x m
    Matrix times(const Matrix& m) const {
        return {a * m.a + b * m.c, a * m.b + b * m.d,       c * m.a + d * m.c,
                c * m.b + d * m.d, e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
    }
    void apply(double x, double y, double* ox, double* oy) const {
        *ox = x * a + y * c + e;
        *oy = x * b + y * d + f;
    }
    // How much a length grows under the matrix, on average.
    double scale() const { return std::sqrt(std::abs(a * d - b * c)); }
};

struct Bounds {
    double llx = std::numeric_limits<double>::infinity(), lly = llx;
    double urx = -llx, ury = -llx;
    bool empty() const { return !(llx <= urx && lly <= ury); }
    void add(double x, double y) {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        llx = std::min(llx, x), lly = std::min(lly, y);
        urx = std::max(urx, x), ury = std::max(ury, y);
    }
    void add(const Box& b) { add(b.llx, b.lly), add(b.urx, b.ury); }
    void addRect(const Matrix& m, double x0, double y0, double x1, double y1) {
        double x, y;
        m.apply(x0, y0, &x, &y), add(x, y);
        m.apply(x1, y0, &x, &y), add(x, y);
        m.apply(x0, y1, &x, &y), add(x, y);
        m.apply(x1, y1, &x, &y), add(x, y);
    }
    Box box() const { return empty() ? Box{} : Box{llx, lly, urx, ury}; }
};

struct TextState {
    std::shared_ptr<const FontMetrics> font;
    double size = 0, charSpace = 0, wordSpace = 0, hScale = 1, leading = 0, rise = 0;
};

// What q saves and Q restores.
struct State {
    Matrix ctm;
    GState gs;
    TextState text;
    // The clip's box in page space; no clip until the first W or W*.
    bool clipped = false;
    Box clip;
};

inline bool isEmpty(const Box& b) { return !(b.urx > b.llx || b.ury > b.lly); }

// `b` cut to what the clip lets through; an empty box when nothing is.
inline Box clipped(const State& s, const Box& b) {
    if (!s.clipped || isEmpty(b)) return b;
    Box r{std::max(b.llx, s.clip.llx), std::max(b.lly, s.clip.lly), std::min(b.urx, s.clip.urx),
          std::min(b.ury, s.clip.ury)};
    if (!(r.llx <= r.urx && r.lly <= r.ury) || isEmpty(r)) return Box{};
    return r;
}

// Narrows the clip to `b` (page space).
inline void clipTo(State& s, const Box& b) {
    if (!s.clipped) {
        s.clipped = true;
        s.clip = b;
    } else {
        s.clip = {std::max(b.llx, s.clip.llx), std::max(b.lly, s.clip.lly),
                  std::min(b.urx, s.clip.urx), std::min(b.ury, s.clip.ury)};
    }
    // Nothing passes: a box no point lies in.
    if (s.clip.llx > s.clip.urx || s.clip.lly > s.clip.ury || isEmpty(s.clip))
        s.clip = {0, 0, -1, -1};
}

// One operand as the tokenizer gave it. Arrays keep their items (the
// numbers and strings directly in them) in Interpreter::arrayItems_, for
// the last array only, which is all TJ needs; an inline image's arrays keep
// their text, to be parsed as an object.
struct Operand {
    enum Kind : std::uint8_t { kNumber, kName, kString, kArray, kBool, kOther };
    Kind kind = kOther;
    double num = 0;
    bool flag = false;
    std::string text;  // a name (with its '/'), a string's bytes, an array's text
    bool isNumber() const { return kind == kNumber; }
    bool isName() const { return kind == kName; }
    bool isString() const { return kind == kString; }
    bool isArray() const { return kind == kArray; }
};

// An operator word as one number, for the families' switches: its bytes,
// taken unsigned, the first one highest; -1 for a word longer than any
// operator (three bytes). The tokenizer ends a word at a NUL, so no two
// words share a number.
constexpr int opCode(std::string_view word) {
    if (word.empty() || word.size() > 3) return -1;
    int code = 0;
    for (const char c : word) code = code << 8 | static_cast<unsigned char>(c);
    return code;
}

// The interpreter reads the content with QPDF's content-stream tokenizer
// and keeps each operator's operands as plain values; composite operands
// are walked flat, with a depth count, so that nesting costs no recursion.
class Interpreter {
public:
    Interpreter(QPDFObjectHandle resources, const Box& pageBox);

    // Runs the content bytes through the tokenizer.
    void run(const std::string& data);
    // The decoded bytes of a content stream into `data`, counted against
    // the page's kMaxContentBytes. False when the stream cannot be decoded
    // or the bound is reached; the model's error says why, and reading
    // stops there.
    bool readStream(QPDFObjectHandle stream, std::string* data);
    Model take();
    bool full() const { return full_; }
    Model& model() { return model_; }

private:
    static constexpr std::size_t kMaxOperands = 64;
    static constexpr std::size_t kMaxArrayItems = 1 << 16;

    // ---- Operands (interpreter.cc) ---------------------------------------

    // Operands beyond the most any operator takes are dropped, as are
    // array items beyond a bound, so that hostile content cannot grow them.
    Operand& push(Operand::Kind kind);
    Operand& item(Operand::Kind kind);
    double num(std::size_t i) const {
        return i < operands_.size() && operands_[i].isNumber() ? operands_[i].num : 0;
    }
    // Whether the last n operands are numbers.
    bool numbers(std::size_t n) const {
        if (operands_.size() < n) return false;
        for (std::size_t i = operands_.size() - n; i < operands_.size(); ++i)
            if (!operands_[i].isNumber()) return false;
        return true;
    }
    // The i-th of the last n operands, as a number.
    double last(std::size_t n, std::size_t i) const { return num(operands_.size() - n + i); }
    std::string lastName() const {
        return !operands_.empty() && operands_.back().isName() ? operands_.back().text : "";
    }

    // ---- Elements (interpreter.cc) ---------------------------------------

    std::vector<std::uint32_t>& currentList() { return model_.lists[openLists_.back()]; }
    // Ends the reading: what came before stays.
    void stop(const std::string& why);
    // A new element of the current list with the graphics state in force
    // and `box` cut by the clip; it grows the open containers' boxes. Null
    // past kMaxElements, which stops the reading.
    Element* addElement(ASInt32 kind, const Box& box);
    // An empty box (a container with nothing in it yet, an element the
    // clip hides) adds nothing.
    static void grow(Box& into, const Box& b);

    // Gives the operator `word` to the family that knows it.
    void op(const std::string& word);

    // ---- Paths (ops_path.cc) ---------------------------------------------

    bool pathOp(int code);
    void pathPoint(double x, double y);
    void curve(double x1, double y1, double x2, double y2, double x3, double y3);
    void paintPath(ASUns32 bits);

    // ---- Colour (ops_color.cc) -------------------------------------------

    bool colorOp(int code);
    std::int32_t addSpace(ColorSpace cs);
    std::int32_t deviceSpace(const std::string& family);
    std::int32_t spaceOf(QPDFObjectHandle obj, const std::string& key, bool inlineImage = false);
    std::int32_t namedSpace(const std::string& name, bool inlineImage = false);
    void initialColor(Color& c);
    void setComps(Color& c);
    void setDevice(Color& c, const char* family, std::size_t n);

    // ---- Graphics state (ops_graphics_state.cc) --------------------------

    bool graphicsStateOp(int code);
    void extGState(const std::string& name);

    // ---- Text (ops_text.cc) ----------------------------------------------

    bool textOp(int code);
    void openText();
    void closeText();
    void showString(const std::string& bytes, Bounds* run);
    void advance(double x, Bounds* run);
    void beginRun();
    void endRun();
    void nextLine(double tx, double ty);
    void setFont(const std::string& name, double size);

    // ---- XObjects, inline images, shadings (ops_xobject.cc) --------------

    bool xobjectOp(int code);
    // Inside BI..EI every word goes here: ID ends the image's dictionary,
    // EI the image.
    void inlineImageOp(const std::string& word);
    void xobject(const std::string& name);
    const std::string* formContent(QPDFObjectHandle form, const std::string& id);
    void enterForm(QPDFObjectHandle form, const Matrix& m, const Box& box, std::uint32_t index);
    void image(bool mask, QPDFObjectHandle space, bool inlineImage = false);
    void inlineImage();
    void shading(const std::string& name);

    // ---- Marked content (ops_marked_content.cc) --------------------------

    bool markedContentOp(int code);
    void beginMarked();
    void endMarked();

    // ---- State -----------------------------------------------------------

    QPDFObjectHandle resources_;
    Box pageBox_;
    Model model_;
    std::string resourcesKey_;  // tells apart resources of the same name in forms
    bool full_ = false;         // a bound was reached: reading stopped

    // The tokens: the operands gathered for the next operator.
    std::vector<Operand> operands_;
    std::vector<Operand> arrayItems_;
    std::string arrayText_;
    Operand spare_;

    // Graphics state and its q/Q stack.
    State state_;
    std::vector<State> stack_;
    int deepSaves_ = 0;
    std::size_t stackBase_ = 0;  // q saves of the form being run start here

    // The lists being filled.
    std::vector<std::uint32_t> openLists_;       // the list new elements go to is last
    std::vector<std::uint32_t> openContainers_;  // element indexes of the open containers
    int deepMarks_ = 0;
    std::size_t listBase_ = 1;  // EMC closes containers opened past this list

    // Colour spaces and fonts met so far, by object or resource name.
    std::map<std::string, std::int32_t> byKey_;
    std::map<std::string, std::shared_ptr<const FontMetrics>> fonts_;

    // The path being built, and a clip that waits for it to be painted.
    Bounds path_;
    bool pendingClip_ = false;
    double curX_ = 0, curY_ = 0;

    // The text object.
    bool inText_ = false;
    std::int64_t textElement_ = -1;
    Matrix tm_, tlm_;
    Bounds runBounds_;

    // Inline images and forms.
    bool inInlineImage_ = false;
    std::vector<Operand> inlineDict_;
    std::vector<std::string> forms_;  // the forms being run, outermost first
    int formsRun_ = 0;
    std::size_t room_ = kMaxContentBytes;          // decoded bytes the page may still read
    std::map<std::string, std::string> formData_;  // forms' decoded content, by object
    std::size_t keptFormBytes_ = 0;
    std::list<std::string> scratch_;  // forms' content not kept, while it runs
};

}  // namespace host::pde
