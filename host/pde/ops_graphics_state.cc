// The graphics state: q and Q (at most kMaxSaveDepth saves kept, the rest
// counted, and a form's Q never restores what was saved before it), cm, w,
// and gs with the /LW, /OP and /op of an ExtGState.
#include "host/pde/interpreter.h"

namespace host::pde {

bool Interpreter::graphicsStateOp(int code) {
    switch (code) {
        case opCode("q"):
            if (stack_.size() < std::size_t(kMaxSaveDepth))
                stack_.push_back(state_);
            else
                ++deepSaves_;
            return true;
        case opCode("Q"):
            if (deepSaves_ > 0) {
                --deepSaves_;
            } else if (stack_.size() > stackBase_) {
                state_ = stack_.back();
                stack_.pop_back();
            }
            return true;
        case opCode("cm"):
            if (numbers(6))
                state_.ctm =
                    Matrix{last(6, 0), last(6, 1), last(6, 2), last(6, 3), last(6, 4), last(6, 5)}
                        .times(state_.ctm);
            return true;
        case opCode("w"):
            if (numbers(1)) state_.gs.lineWidth = std::abs(last(1, 0));
            return true;
        case opCode("gs"):
            extGState(lastName());
            return true;
        default:
            return false;
    }
}

void Interpreter::extGState(const std::string& name) {
    QPDFObjectHandle states = resources_.getKey("/ExtGState");
    QPDFObjectHandle gs = states.isDictionary() ? states.getKey(name) : states;
    if (!gs.isDictionary()) return;
    QPDFObjectHandle lw = gs.getKey("/LW");
    if (lw.isNumber()) state_.gs.lineWidth = std::abs(lw.getNumericValue());
    QPDFObjectHandle op = gs.getKey("/OP");
    if (op.isBool()) {
        state_.gs.strokeOverprint = op.getBoolValue();
        state_.gs.fillOverprint = op.getBoolValue();
    }
    QPDFObjectHandle opFill = gs.getKey("/op");
    if (opFill.isBool()) state_.gs.fillOverprint = opFill.getBoolValue();
}

}  // namespace host::pde
