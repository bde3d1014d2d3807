// The interpreter's loop: tokens to operands, operators to their families,
// and the elements they make.
#include "host/pde/interpreter.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <cstdlib>
#include <stdexcept>

namespace host::pde {
namespace {

// Collects a stream's decoded bytes, at most `room` of them: past that it
// stops the decoding by throwing, and says so.
class CappedSink : public Pipeline {
public:
    // The sink is the last stage of the decoding, so it has no next pipeline. The caller keeps
    // ownership of `out`, which must outlive the sink.
    CappedSink(std::string* out, std::size_t room)
        : Pipeline("content", nullptr), out_(out), room_(room) {}
    void write(unsigned char const* data, std::size_t len) override {
        // The inner min keeps the unsigned subtraction from wrapping. With room for 100 bytes and
        // 90 held, a write of 10 passes and one of 11 throws before anything is appended.
        if (len > room_ - std::min(room_, out_->size())) {
            // Set before the throw, so that readStream can tell this stop from a decoding error.
            over_ = true;
            throw std::length_error("content too large");
        }
        // Grown in steps no larger than the room left, so that a large
        // stream never holds twice the bound.
        if (out_->size() + len > out_->capacity())
            out_->reserve(std::min(room_, std::max(out_->size() + len, out_->capacity() * 3 / 2)));
        out_->append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}
    bool over() const { return over_; }

private:
    std::string* out_;
    std::size_t room_;
    bool over_ = false;
};

}  // namespace

Interpreter::Interpreter(QPDFObjectHandle resources, const Box& pageBox)
    : resources_(resources.isDictionary() ? resources : QPDFObjectHandle::newDictionary()),
      pageBox_(pageBox) {
    // List 0 is the outermost one. It is opened here because currentList() takes the back of
    // openLists_, which must not be empty.
    model_.lists.emplace_back();
    openLists_.push_back(0);
    state_.gs.fill.space = state_.gs.stroke.space = deviceSpace("DeviceGray");
    // Gives text shown before any Tf a font to measure with.
    state_.text.font = fallbackMetrics();
    operands_.reserve(8);
}

void Interpreter::run(const std::string& data) {
    auto input = std::make_shared<BufferInputSource>("content", data);
    QPDFTokenizer tok;
    tok.allowEOF();
    int depth = 0;  // inside arrays and dictionaries
    for (;;) {
        if (full_) return;
        // The last argument lets bad tokens come back as tt_bad instead of raising an exception.
        const QPDFTokenizer::Token t = tok.readToken(input, "content", true);
        const QPDFTokenizer::token_type_e type = t.getType();
        if (type == QPDFTokenizer::tt_eof) return;
        // Runs before the switch, so nested brackets and the closing one are copied too. The
        // outermost opening is still at depth 0 here and is written below: [/A 1] becomes "[ /A 1
        // ] ".
        if (depth > 0 && inInlineImage_) arrayText_ += t.getRawValue() + " ";
        switch (type) {
            case QPDFTokenizer::tt_array_open:
            case QPDFTokenizer::tt_dict_open:
                // Only the outermost opening resets the items, and only depth 1 adds to them: [1
                // [2] 3] leaves 1 and 3.
                if (depth++ == 0) {
                    arrayItems_.clear();
                    arrayText_ = type == QPDFTokenizer::tt_array_open ? "[ " : "<< ";
                }
                break;
            case QPDFTokenizer::tt_array_close:
            case QPDFTokenizer::tt_dict_close:
                if (depth > 0 && --depth == 0) {
                    Operand& o = push(type == QPDFTokenizer::tt_array_close ? Operand::kArray
                                                                            : Operand::kOther);
                    if (inInlineImage_) o.text = arrayText_;
                }
                break;
            case QPDFTokenizer::tt_integer:
            case QPDFTokenizer::tt_real: {
                const double v = std::strtod(t.getValue().c_str(), nullptr);
                if (depth == 0)
                    push(Operand::kNumber).num = v;
                else if (depth == 1)
                    item(Operand::kNumber).num = v;
                break;
            }
            case QPDFTokenizer::tt_string:
                if (depth == 0)
                    push(Operand::kString).text = t.getValue();
                else if (depth == 1)
                    item(Operand::kString).text = t.getValue();
                break;
            case QPDFTokenizer::tt_name:
                if (depth == 0) push(Operand::kName).text = t.getValue();
                break;
            case QPDFTokenizer::tt_bool:
                if (depth == 0) push(Operand::kBool).flag = t.getValue() == "true";
                break;
            case QPDFTokenizer::tt_word:
                if (depth > 0) break;  // a stray word inside an array
                op(t.getValue());
                operands_.clear();
                // Tested after op(), so that ID counts only within an inline image.
                if (inInlineImage_ && t.getValue() == "ID") {
                    // One white-space character, then the image data up to EI.
                    char c;
                    input->read(&c, 1);
                    // Makes the next token the raw image data, so its bytes are not read as
                    // operators. That token lands in the default case as a kOther operand, and EI
                    // then arrives as an ordinary word.
                    tok.expectInlineImage(input);
                }
                break;
            case QPDFTokenizer::tt_bad:
                // Passed over, with the operands gathered for it.
                if (depth == 0) operands_.clear();
                break;
            default:
                if (depth == 0) push(Operand::kOther);
                break;
        }
    }
}

// Content may end inside a text object, so that is closed first. The model is moved out, so this
// is the last call.
Model Interpreter::take() {
    closeText();
    return std::move(model_);
}

bool Interpreter::readStream(QPDFObjectHandle stream, std::string* data) {
    data->clear();
    if (full_) return false;
    CappedSink sink(data, room_);
    bool filtered = false;
    bool ok = false;
    try {
        // Generalized decoding leaves image codecs such as DCT undecoded; `filtered` then comes
        // back false.
        ok = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true, false);
    } catch (const std::exception& e) {
        if (!sink.over()) throw;
    }
    // Tested outside the catch, so the bound is reported even if the exception does not reach this
    // function.
    if (sink.over()) {
        data->clear();
        stop("the content decodes to more than " + std::to_string(kMaxContentBytes >> 20) +
             " MiB; the rest is not read");
        return false;
    }
    // Charged before the result is checked, so a stream that fails to decode uses up room too. The
    // sink never holds more than room_, so this cannot wrap.
    room_ -= data->size();
    if (!ok || !filtered) {
        data->clear();
        if (model_.error.empty()) model_.error = "a content stream cannot be decoded";
        return false;
    }
    return true;
}

Operand& Interpreter::push(Operand::Kind kind) {
    // The oldest operand goes, since operators read from the end: a 65th pushes out the first. The
    // returned reference holds only until the next push.
    if (operands_.size() >= kMaxOperands) operands_.erase(operands_.begin());
    Operand& o = operands_.emplace_back();
    o.kind = kind;
    return o;
}

Operand& Interpreter::item(Operand::Kind kind) {
    // Unlike push(), this keeps the first 65536 items. Later ones are written to spare_, outside
    // the list, so callers need no check.
    if (arrayItems_.size() >= kMaxArrayItems) return spare_;
    Operand& o = arrayItems_.emplace_back();
    o.kind = kind;
    return o;
}

void Interpreter::stop(const std::string& why) {
    full_ = true;
    // The first reason is kept.
    if (model_.error.empty()) model_.error = why;
}

Element* Interpreter::addElement(ASInt32 kind, const Box& box) {
    if (model_.elements.size() >= kMaxElements) {
        stop("more than " + std::to_string(kMaxElements) + " elements; the rest is not read");
        return nullptr;
    }
    Element e;
    e.kind = kind;
    e.gs = state_.gs;
    e.box = clipped(state_, box);
    model_.elements.push_back(e);
    const auto index = std::uint32_t(model_.elements.size() - 1);
    currentList().push_back(index);
    // Uses the box already cut by the clip, so hidden parts do not widen a container.
    for (std::uint32_t c : openContainers_) grow(model_.elements[c].box, e.box);
    // Points into the vector, so it may dangle once another element is added.
    return &model_.elements.back();
}

void Interpreter::grow(Box& into, const Box& b) {
    // A box with width but no height, such as a horizontal line's, is not empty and counts.
    if (isEmpty(b)) return;
    Bounds u;
    // Merging an empty box would pull in its corner: 0 0 0 0 grown by 100 100 200 200 must give
    // the latter, not 0 0 200 200.
    if (!isEmpty(into)) u.add(into);
    u.add(b);
    into = u.box();
}

void Interpreter::op(const std::string& word) {
    if (inInlineImage_) {
        inlineImageOp(word);
        return;
    }
    // Paths first: theirs are the most frequent operators.
    const int code = opCode(word);
    // The first family that answers true ends the chain, so later ones never see the operator.
    if (pathOp(code) || colorOp(code) || graphicsStateOp(code) || textOp(code) || xobjectOp(code) ||
        markedContentOp(code))
        return;
    // An operator no family knows: passed over.
}

}  // namespace host::pde
