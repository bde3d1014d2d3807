// XObjects (Do: an image, or a form, which is entered), inline images
// (BI ID EI) and shadings (sh).
#include "host/pde/interpreter.h"

#include <stdexcept>

namespace host::pde {
namespace {

// The numbers of an array of exactly n items into v, where an item that is
// no number leaves v's value in its place; false, v untouched, for an
// object that is no such array.
bool numbersOf(QPDFObjectHandle array, int n, double* v) {
    if (!array.isArray() || array.getArrayNItems() != n) return false;
    for (int i = 0; i < n; ++i)
        if (QPDFObjectHandle item = array.getArrayItem(i); item.isNumber())
            v[i] = item.getNumericValue();
    return true;
}

}  // namespace

bool Interpreter::xobjectOp(int code) {
    switch (code) {
        case opCode("Do"):
            xobject(lastName());
            return true;
        case opCode("BI"):
            inInlineImage_ = true;
            inlineDict_.clear();
            return true;
        case opCode("sh"):
            shading(lastName());
            return true;
        default:
            return false;
    }
}

void Interpreter::inlineImageOp(const std::string& word) {
    if (word == "ID") {
        // The dictionary's keys and values came as operands.
        inlineDict_ = operands_;
        return;
    }
    if (word == "EI") {
        inInlineImage_ = false;
        inlineImage();
        inlineDict_.clear();
    }
}

void Interpreter::xobject(const std::string& name) {
    QPDFObjectHandle xobjects = resources_.getKey("/XObject");
    QPDFObjectHandle x = xobjects.isDictionary() ? xobjects.getKey(name) : xobjects;
    if (!x.isStream()) return;
    QPDFObjectHandle dict = x.getDict();
    QPDFObjectHandle subtype = dict.getKey("/Subtype");
    const std::string st = subtype.isName() ? subtype.getName() : "";
    if (st == "/Image") {
        image(dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue(),
              dict.getKey("/ColorSpace"));
    } else if (st == "/Form") {
        Matrix m;
        if (double v[6] = {1, 0, 0, 1, 0, 0}; numbersOf(dict.getKey("/Matrix"), 6, v))
            m = {v[0], v[1], v[2], v[3], v[4], v[5]};
        Bounds b;
        if (double v[4] = {}; numbersOf(dict.getKey("/BBox"), 4, v))
            b.addRect(m.times(state_.ctm), v[0], v[1], v[2], v[3]);
        Element* e = addElement(kPDEForm, b.box());
        if (!e) return;
        e->list = std::int32_t(model_.lists.size());
        model_.lists.emplace_back();
        const auto index = std::uint32_t(model_.elements.size() - 1);
        // A form with no /BBox is not entered: nothing says where it paints.
        if (!b.empty()) enterForm(x, m, b.box(), index);
    }
}

// A form's decoded content, decoded once per page however often the form
// is placed (while the kept ones hold at most kMaxKeptFormBytes); every run
// counts against the page's bound. Null when it cannot be read or the
// bound is reached.
const std::string* Interpreter::formContent(QPDFObjectHandle form, const std::string& id) {
    static constexpr std::size_t kMaxKeptFormBytes = std::size_t{16} << 20;
    auto it = id.empty() ? formData_.end() : formData_.find(id);
    if (it != formData_.end()) {
        if (it->second.size() > room_) {
            stop("the content decodes to more than " + std::to_string(kMaxContentBytes >> 20) +
                 " MiB; the rest is not read");
            return nullptr;
        }
        room_ -= it->second.size();
        return &it->second;
    }
    std::string data;
    if (!readStream(form, &data)) return nullptr;
    if (id.empty() || keptFormBytes_ + data.size() > kMaxKeptFormBytes) {
        scratch_.push_back(std::move(data));
        return &scratch_.back();
    }
    keptFormBytes_ += data.size();
    return &formData_.emplace(id, std::move(data)).first->second;
}

// Runs a form's content as part of the page: its elements go to the form's
// own list, in page space, clipped to the form's box. Forms nest at most
// kMaxFormDepth deep, and one that is already being run (a loop) is not
// entered again.
void Interpreter::enterForm(QPDFObjectHandle form, const Matrix& m, const Box& box,
                            std::uint32_t index) {
    const std::string id = form.isIndirect() ? form.getObjGen().unparse(' ') : "";
    if (forms_.size() >= std::size_t(kMaxFormDepth) ||
        (!id.empty() && std::find(forms_.begin(), forms_.end(), id) != forms_.end()))
        return;
    // What the form's content may change, kept to be put back after it.
    struct Saved {
        State state;
        std::size_t stack, stackBase, openLists, openContainers, listBase;
        int deepSaves, deepMarks;
        QPDFObjectHandle resources;
        std::string resourcesKey;
        std::vector<Operand> operands;
        bool inText;
        std::int64_t textElement;
        Matrix tm, tlm;
        Bounds path;
        bool pendingClip;
    } saved{state_,
            stack_.size(),
            stackBase_,
            openLists_.size(),
            openContainers_.size(),
            listBase_,
            deepSaves_,
            deepMarks_,
            resources_,
            resourcesKey_,
            operands_,
            inText_,
            textElement_,
            tm_,
            tlm_,
            path_,
            pendingClip_};
    forms_.push_back(id.empty() ? "direct" : id);
    state_.ctm = m.times(state_.ctm);
    clipTo(state_, box);
    QPDFObjectHandle res = form.getDict().getKey("/Resources");
    if (res.isDictionary()) {
        resources_ = res;
        resourcesKey_ = "form" + std::to_string(++formsRun_) + ":";
    }
    openLists_.push_back(std::uint32_t(model_.elements[index].list));
    listBase_ = openLists_.size();
    stackBase_ = stack_.size();
    deepSaves_ = deepMarks_ = 0;
    operands_.clear();
    inText_ = false;
    textElement_ = -1;
    path_ = Bounds();
    pendingClip_ = false;
    const std::size_t scratch = scratch_.size();
    try {
        if (const std::string* data = formContent(form, id)) run(*data);
    } catch (const std::exception& e) {
        if (model_.error.empty()) model_.error = e.what();
    }
    while (scratch_.size() > scratch) scratch_.pop_back();
    forms_.pop_back();
    state_ = saved.state;
    stack_.resize(std::min(stack_.size(), saved.stack));
    openLists_.resize(saved.openLists);
    openContainers_.resize(saved.openContainers);
    listBase_ = saved.listBase;
    stackBase_ = saved.stackBase;
    deepSaves_ = saved.deepSaves;
    deepMarks_ = saved.deepMarks;
    resources_ = saved.resources;
    resourcesKey_ = saved.resourcesKey;
    operands_ = std::move(saved.operands);
    inText_ = saved.inText;
    textElement_ = saved.textElement;
    tm_ = saved.tm, tlm_ = saved.tlm;
    path_ = saved.path;
    pendingClip_ = saved.pendingClip;
}

// An image is the unit square under the CTM; a stencil mask has no colour
// space.
void Interpreter::image(bool mask, QPDFObjectHandle space, bool inlineImage) {
    Bounds b;
    b.addRect(state_.ctm, 0, 0, 1, 1);
    Element* e = addElement(kPDEImage, b.box());
    if (!e || mask) return;
    std::int32_t s = -1;
    if (space.isName())
        s = namedSpace(space.getName(), inlineImage);
    else if (space.isArray())
        s = spaceOf(space, space.isIndirect() ? space.getObjGen().unparse(' ') : "", inlineImage);
    model_.elements.back().imageSpace = s;
}

void Interpreter::inlineImage() {
    bool mask = false;
    QPDFObjectHandle space = QPDFObjectHandle::newNull();
    for (std::size_t i = 0; i + 1 < inlineDict_.size(); i += 2) {
        if (!inlineDict_[i].isName()) continue;
        const std::string& key = inlineDict_[i].text;
        const Operand& value = inlineDict_[i + 1];
        if (key == "/IM" || key == "/ImageMask") mask = value.kind == Operand::kBool && value.flag;
        if (key != "/CS" && key != "/ColorSpace") continue;
        if (value.isName()) {
            space = QPDFObjectHandle::newName(value.text);
        } else if (value.isArray()) {
            try {
                space = QPDFObjectHandle::parse(value.text);
            } catch (const std::exception&) {
                space = QPDFObjectHandle::newNull();  // a space that cannot be read: none
            }
        }
    }
    image(mask, space, true);
}

// `sh`: without a name, or naming no shading, it paints nothing.
void Interpreter::shading(const std::string& name) {
    if (name.empty()) return;
    QPDFObjectHandle shadings = resources_.getKey("/Shading");
    QPDFObjectHandle sh = shadings.isDictionary() ? shadings.getKey(name) : shadings;
    QPDFObjectHandle dict = sh.isStream() ? sh.getDict() : sh;
    if (!dict.isDictionary()) return;
    Box box = pageBox_;
    std::int32_t space = -1;
    if (double v[4] = {}; numbersOf(dict.getKey("/BBox"), 4, v)) {
        Bounds b;
        b.addRect(state_.ctm, v[0], v[1], v[2], v[3]);
        box = b.box();
    }
    QPDFObjectHandle cs = dict.getKey("/ColorSpace");
    if (cs.isName())
        space = namedSpace(cs.getName());
    else if (cs.isArray())
        space = spaceOf(cs, cs.isIndirect() ? cs.getObjGen().unparse(' ') : "");
    if (Element* e = addElement(kPDEShading, box)) {
        e->gs.fill.space = space;
        std::fill(std::begin(e->gs.fill.comps), std::end(e->gs.fill.comps), 0);
    }
}

}  // namespace host::pde
