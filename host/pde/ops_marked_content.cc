// Marked content: BMC and BDC open a container, EMC closes it; MP and DP
// mark a point and make nothing. Containers deeper than kMaxContainerDepth
// are counted, not kept, and an EMC inside a form closes only what the form
// opened.
#include "host/pde/interpreter.h"

namespace host::pde {

bool Interpreter::markedContentOp(int code) {
    switch (code) {
        case opCode("BMC"):
        case opCode("BDC"):
            beginMarked();
            return true;
        case opCode("EMC"):
            endMarked();
            return true;
        case opCode("MP"):
        case opCode("DP"):
            return true;
        default:
            return false;
    }
}

void Interpreter::beginMarked() {
    // Runs after this go to a text element of the list they lie in.
    textElement_ = -1;
    if (openLists_.size() > std::size_t(kMaxContainerDepth) ||
        model_.elements.size() >= kMaxElements) {
        ++deepMarks_;
        return;
    }
    Element* e = addElement(kPDEContainer, Box{});
    if (!e) {
        ++deepMarks_;
        return;
    }
    e->list = std::int32_t(model_.lists.size());
    const auto index = std::uint32_t(model_.elements.size() - 1);
    model_.lists.emplace_back();
    openLists_.push_back(std::uint32_t(e->list));
    openContainers_.push_back(index);
}

void Interpreter::endMarked() {
    textElement_ = -1;
    if (deepMarks_ > 0) {
        --deepMarks_;
    } else if (openLists_.size() > listBase_ && !openContainers_.empty()) {
        openLists_.pop_back();
        openContainers_.pop_back();
    }
}

}  // namespace host::pde
