// Text objects (BT ET), the text state (Tf Tc Tw Tz TL Ts), positioning
// (Td TD Tm T*) and showing (Tj ' " TJ). A text object is one element; each
// text-showing operand is one run of it, whose box is the glyphs' advance
// along the line times the font's descent to ascent.
#include "host/pde/interpreter.h"

namespace host::pde {

// Returns true for each operator listed even when its operands are missing or of the wrong type;
// the operator is then passed over. False only says that the code belongs to no text operator.
bool Interpreter::textOp(int code) {
    const std::size_t n = operands_.size();
    switch (code) {
        case opCode("BT"):
            openText();
            // Both matrices are reset even when a text object is already open, a case in which
            // openText itself changes nothing.
            tm_ = tlm_ = Matrix{};
            return true;
        case opCode("ET"):
            closeText();
            return true;
        case opCode("Tf"):
            if (n >= 2 && operands_[n - 2].isName() && operands_[n - 1].isNumber())
                setFont(operands_[n - 2].text, operands_[n - 1].num);
            return true;
        case opCode("Tc"):
            if (numbers(1)) state_.text.charSpace = last(1, 0);
            return true;
        case opCode("Tw"):
            if (numbers(1)) state_.text.wordSpace = last(1, 0);
            return true;
        case opCode("Tz"):
            // The operand is a percentage: 80 Tz stores 0.8.
            if (numbers(1)) state_.text.hScale = last(1, 0) / 100;
            return true;
        case opCode("TL"):
            if (numbers(1)) state_.text.leading = last(1, 0);
            return true;
        case opCode("Ts"):
            if (numbers(1)) state_.text.rise = last(1, 0);
            return true;
        case opCode("Td"):
            if (numbers(2)) nextLine(last(2, 0), last(2, 1));
            return true;
        case opCode("TD"):
            if (numbers(2)) {
                // The sign is turned because T* moves down by the leading: 0 -14 TD stores 14, and
                // a later T* again moves by -14.
                state_.text.leading = -last(2, 1);
                nextLine(last(2, 0), last(2, 1));
            }
            return true;
        case opCode("Tm"):
            if (numbers(6)) {
                tlm_ =
                    Matrix{last(6, 0), last(6, 1), last(6, 2), last(6, 3), last(6, 4), last(6, 5)};
                tm_ = tlm_;
            }
            return true;
        case opCode("T*"):
            nextLine(0, -state_.text.leading);
            return true;
        case opCode("Tj"):
            if (n >= 1 && operands_[n - 1].isString()) {
                beginRun();
                showString(operands_[n - 1].text, &runBounds_);
                endRun();
            }
            return true;
        case opCode("'"):
            if (n >= 1 && operands_[n - 1].isString()) {
                nextLine(0, -state_.text.leading);
                beginRun();
                showString(operands_[n - 1].text, &runBounds_);
                endRun();
            }
            return true;
        case opCode("\""):
            if (n >= 3 && operands_[n - 1].isString() && operands_[n - 3].isNumber() &&
                operands_[n - 2].isNumber()) {
                // The two spacings stay in the text state after this string, and must be set
                // before showString measures it.
                state_.text.wordSpace = operands_[n - 3].num;
                state_.text.charSpace = operands_[n - 2].num;
                nextLine(0, -state_.text.leading);
                beginRun();
                showString(operands_[n - 1].text, &runBounds_);
                endRun();
            }
            return true;
        case opCode("TJ"):
            if (n >= 1 && operands_[n - 1].isArray()) {
                beginRun();
                // A number moves the text position back by thousandths of the font size: at size
                // 10 and scale 1, -200 moves forward 2 units and 120 moves back 1.2. It passes no
                // run, so the move alone adds nothing to the box.
                for (const Operand& item : arrayItems_) {
                    if (item.isString())
                        showString(item.text, &runBounds_);
                    else if (item.isNumber())
                        advance(-item.num / 1000 * state_.text.size * state_.text.hScale, nullptr);
                }
                endRun();
            }
            return true;
        default:
            return false;
    }
}

// beginRun calls this too, so text shown outside BT and ET still opens a text object. When one is
// open, textElement_ is kept and further runs join the same element.
void Interpreter::openText() {
    if (inText_) return;
    inText_ = true;
    textElement_ = -1;
}

void Interpreter::closeText() {
    inText_ = false;
    textElement_ = -1;
}

// Adds up the advances of the whole string and moves once, so one string gives one rectangle. With
// a two-byte font, an odd last byte is ignored.
void Interpreter::showString(const std::string& bytes, Bounds* run) {
    const TextState& t = state_.text;
    const FontMetrics& f = *t.font;
    const std::size_t step = f.twoByte ? 2 : 1;
    double x = 0;
    for (std::size_t i = 0; i + step <= bytes.size(); i += step) {
        const unsigned code =
            step == 2 ? (unsigned(std::uint8_t(bytes[i])) << 8) | std::uint8_t(bytes[i + 1])
                      : std::uint8_t(bytes[i]);
        // Widths are in thousandths of the size: width 500 at size 12 with character spacing 1
        // gives 7, and a horizontal scale of 0.5 makes it 3.5.
        double tx = f.width(code) / 1000 * t.size + t.charSpace;
        // Word spacing goes by the single-byte code 32, never by a two-byte code of the same
        // value.
        if (step == 1 && code == 32) tx += t.wordSpace;
        x += tx * t.hScale;
    }
    advance(x, run);
}

// Moves the text matrix by x text-space units along the line, adding the
// glyph area swept to `run`.
void Interpreter::advance(double x, Bounds* run) {
    const TextState& t = state_.text;
    const FontMetrics& f = *t.font;
    if (run) {
        const Matrix m = tm_.times(state_.ctm);
        const double lo = f.descent / 1000 * t.size + t.rise;
        const double hi = f.ascent / 1000 * t.size + t.rise;
        // An empty run takes even a zero-width rectangle, so a string without advance still leaves
        // its position.
        if (x != 0 || run->empty()) run->addRect(m, 0, lo, x, hi);
    }
    // The shift is applied before the text matrix, so that matrix scales it: x = 5 under a scale
    // of 2 moves 10. It must follow the rectangle, which starts at the old position.
    tm_ = Matrix{1, 0, 0, 1, x, 0}.times(tm_);
}

void Interpreter::beginRun() {
    openText();
    // At the limit the old bounds stay, but endRun makes the same test and stops before it reads
    // them.
    if (model_.runs.size() >= kMaxRuns) return;
    runBounds_ = Bounds();
}

// The run just shown joins the text element of the current list, which it
// starts when there is none yet.
void Interpreter::endRun() {
    if (model_.runs.size() >= kMaxRuns) {
        stop("more than " + std::to_string(kMaxRuns) + " text runs; the rest is not read");
        return;
    }
    const Box box = clipped(state_, runBounds_.box());
    if (textElement_ < 0) {
        Element* e = addElement(kPDEText, box);
        if (!e) return;
        // Taken before the push_back below, so it is the index this run is about to get.
        e->firstRun = std::uint32_t(model_.runs.size());
        textElement_ = std::int64_t(model_.elements.size() - 1);
    } else {
        Element& e = model_.elements[size_t(textElement_)];
        grow(e.box, box);
        // A later run adds no element, so the open containers' boxes have to be grown here.
        for (std::uint32_t c : openContainers_) grow(model_.elements[c].box, box);
    }
    model_.runs.push_back({state_.gs, box});
    ++model_.elements[size_t(textElement_)].runCount;
}

// Moves from the start of the current line, not from where the last string ended, and makes the
// result the new line start.
void Interpreter::nextLine(double tx, double ty) {
    tlm_ = Matrix{1, 0, 0, 1, tx, ty}.times(tlm_);
    tm_ = tlm_;
}

// A font the resources do not name measures with the fallbacks.
void Interpreter::setFont(const std::string& name, double size) {
    // Set before the font is looked up, so the fallback metrics use the new size as well.
    state_.text.size = size;
    QPDFObjectHandle fonts = resources_.getKey("/Font");
    QPDFObjectHandle font = fonts.isDictionary() ? fonts.getKey(name) : fonts;
    if (!font.isDictionary()) {
        state_.text.font = fallbackMetrics();
        return;
    }
    // An indirect font is keyed by its object, so several names share one entry. A direct one
    // needs the resources' key too, since a form's own resources may give the same name to another
    // font.
    const std::string key =
        font.isIndirect() ? font.getObjGen().unparse(' ') : resourcesKey_ + name;
    auto it = fonts_.find(key);
    if (it == fonts_.end()) it = fonts_.emplace(key, fontMetrics(font)).first;
    state_.text.font = it->second;
}

}  // namespace host::pde
