// Colour: the device operators (g G rg RG k K), cs and CS with their
// initial colours, sc SC scn SCN; and the colour spaces the model keeps,
// which images and shadings name too.
#include "host/pde/interpreter.h"

#include "host/core/host_core.h"

namespace host::pde {
namespace {

ASFixed toFixed(double v) {
    if (!std::isfinite(v)) return 0;
    const double f = std::round(v * fixedOne);
    return static_cast<ASFixed>(std::clamp(f, double(std::numeric_limits<ASFixed>::min()),
                                           double(std::numeric_limits<ASFixed>::max())));
}

}  // namespace

bool Interpreter::colorOp(int code) {
    switch (code) {
        case opCode("g"):
            setDevice(state_.gs.fill, "DeviceGray", 1);
            return true;
        case opCode("G"):
            setDevice(state_.gs.stroke, "DeviceGray", 1);
            return true;
        case opCode("rg"):
            setDevice(state_.gs.fill, "DeviceRGB", 3);
            return true;
        case opCode("RG"):
            setDevice(state_.gs.stroke, "DeviceRGB", 3);
            return true;
        case opCode("k"):
            setDevice(state_.gs.fill, "DeviceCMYK", 4);
            return true;
        case opCode("K"):
            setDevice(state_.gs.stroke, "DeviceCMYK", 4);
            return true;
        case opCode("cs"):
            state_.gs.fill.space = namedSpace(lastName());
            initialColor(state_.gs.fill);
            return true;
        case opCode("CS"):
            state_.gs.stroke.space = namedSpace(lastName());
            initialColor(state_.gs.stroke);
            return true;
        case opCode("sc"):
        case opCode("scn"):
            setComps(state_.gs.fill);
            return true;
        case opCode("SC"):
        case opCode("SCN"):
            setComps(state_.gs.stroke);
            return true;
        default:
            return false;
    }
}

std::int32_t Interpreter::addSpace(ColorSpace cs) {
    cs.atom = host::atomFromString(cs.family.c_str());
    model_.spaces.push_back(std::move(cs));
    return std::int32_t(model_.spaces.size() - 1);
}

std::int32_t Interpreter::deviceSpace(const std::string& family) {
    auto it = byKey_.find(family);
    if (it != byKey_.end()) return it->second;
    const int comps = family == "DeviceRGB" ? 3 : family == "DeviceCMYK" ? 4 : 1;
    const std::int32_t i = addSpace({family, "", QPDFObjectHandle::newName("/" + family), comps});
    byKey_[family] = i;
    return i;
}

// The space an object defines: a family name or an array. An inline
// image's space may use the abbreviated family names.
std::int32_t Interpreter::spaceOf(QPDFObjectHandle obj, const std::string& key, bool inlineImage) {
    if (!key.empty()) {
        auto it = byKey_.find(key);
        if (it != byKey_.end()) return it->second;
    }
    ColorSpace cs;
    cs.obj = obj;
    if (obj.isName()) {
        cs.family = obj.getName().substr(1);
    } else if (obj.isArray() && obj.getArrayNItems() > 0 && obj.getArrayItem(0).isName()) {
        cs.family = obj.getArrayItem(0).getName().substr(1);
    } else {
        return -1;
    }
    if (inlineImage) {
        if (cs.family == "G") cs.family = "DeviceGray";
        if (cs.family == "RGB") cs.family = "DeviceRGB";
        if (cs.family == "CMYK") cs.family = "DeviceCMYK";
        if (cs.family == "I") cs.family = "Indexed";
    }
    if (cs.family == "DeviceRGB" || cs.family == "CalRGB" || cs.family == "Lab") cs.comps = 3;
    if (cs.family == "DeviceCMYK") cs.comps = 4;
    if (cs.family == "Separation" && obj.isArray() && obj.getArrayNItems() > 1) {
        QPDFObjectHandle n = obj.getArrayItem(1);
        if (n.isName()) cs.colorant = n.getName().substr(1);
    }
    if (cs.family == "DeviceN" && obj.isArray() && obj.getArrayNItems() > 1 &&
        obj.getArrayItem(1).isArray())
        cs.comps = std::clamp(obj.getArrayItem(1).getArrayNItems(), 1, 7);
    if (cs.family == "ICCBased" && obj.isArray() && obj.getArrayNItems() > 1) {
        QPDFObjectHandle s = obj.getArrayItem(1);
        QPDFObjectHandle n = s.isStream() ? s.getDict().getKey("/N") : s;
        if (n.isInteger()) cs.comps = int(std::clamp<long long>(n.getIntValue(), 1, 7));
    }
    const std::int32_t i = addSpace(std::move(cs));
    if (!key.empty()) byKey_[key] = i;
    return i;
}

// A name given to cs/CS or to an image: a device family, or a resource.
// Only an inline image's dictionary may abbreviate the device families
// (G, RGB, CMYK), and there a resource of that name comes first.
std::int32_t Interpreter::namedSpace(const std::string& name, bool inlineImage) {
    if (name.empty()) return -1;
    const std::string bare = name.substr(1);
    if (bare == "DeviceGray" || bare == "DeviceRGB" || bare == "DeviceCMYK")
        return deviceSpace(bare);
    if (bare == "Pattern") return spaceOf(QPDFObjectHandle::newName("/Pattern"), "Pattern");
    QPDFObjectHandle spaces = resources_.getKey("/ColorSpace");
    QPDFObjectHandle obj =
        spaces.isDictionary() ? spaces.getKey(name) : QPDFObjectHandle::newNull();
    if (!obj.isNull())
        return spaceOf(
            obj, obj.isIndirect() ? obj.getObjGen().unparse(' ') : "res" + resourcesKey_ + name);
    if (inlineImage && (bare == "G" || bare == "RGB" || bare == "CMYK"))
        return deviceSpace(bare == "G" ? "DeviceGray" : bare == "RGB" ? "DeviceRGB" : "DeviceCMYK");
    return -1;
}

void Interpreter::initialColor(Color& c) {
    std::fill(std::begin(c.comps), std::end(c.comps), 0);
    if (c.space < 0) return;
    const ColorSpace& cs = model_.spaces[size_t(c.space)];
    if (cs.family == "DeviceCMYK") c.comps[3] = fixedOne;
    if (cs.family == "Separation" || cs.family == "DeviceN")
        std::fill(c.comps, c.comps + cs.comps, fixedOne);
}

// sc, scn and their stroke forms: as many numbers as the space has
// components, before a pattern's name where scn gives one. With fewer
// the operator is passed over.
void Interpreter::setComps(Color& c) {
    std::size_t end = operands_.size();
    const bool pattern = end > 0 && operands_[end - 1].isName();
    if (pattern) --end;
    std::size_t n = 0;
    while (n < end && operands_[end - 1 - n].isNumber()) ++n;
    const std::size_t want =
        c.space >= 0 ? std::size_t(std::clamp(model_.spaces[size_t(c.space)].comps, 1, 7)) : 1;
    if (!pattern && n < want) return;
    n = std::min(n, want);
    std::fill(std::begin(c.comps), std::end(c.comps), 0);
    for (std::size_t i = 0; i < n; ++i) c.comps[i] = toFixed(operands_[end - n + i].num);
}

void Interpreter::setDevice(Color& c, const char* family, std::size_t n) {
    if (!numbers(n)) return;
    c.space = deviceSpace(family);
    std::fill(std::begin(c.comps), std::end(c.comps), 0);
    for (std::size_t i = 0; i < n; ++i) c.comps[i] = toFixed(last(n, i));
}

}  // namespace host::pde
