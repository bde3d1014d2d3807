#include "host/pde/content_model.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "host/core/host_core.h"
#include "host/pd/pd_document.h"
#include "host/pde/font_metrics.h"

namespace host::pde {
namespace {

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

ASFixed toFixed(double v) {
    if (!std::isfinite(v)) return 0;
    const double f = std::round(v * fixedOne);
    return static_cast<ASFixed>(std::clamp(f, double(std::numeric_limits<ASFixed>::min()),
                                           double(std::numeric_limits<ASFixed>::max())));
}

struct TextState {
    std::shared_ptr<const FontMetrics> font;
    double size = 0, charSpace = 0, wordSpace = 0, hScale = 1, leading = 0, rise = 0;
};

struct State {
    Matrix ctm;
    GState gs;
    TextState text;
    // The clip's box in page space; no clip until the first W or W*.
    bool clipped = false;
    Box clip;
};

bool isEmpty(const Box& b) { return !(b.urx > b.llx || b.ury > b.lly); }

// `b` cut to what the clip lets through; an empty box when nothing is.
Box clipped(const State& s, const Box& b) {
    if (!s.clipped || isEmpty(b)) return b;
    Box r{std::max(b.llx, s.clip.llx), std::max(b.lly, s.clip.lly), std::min(b.urx, s.clip.urx),
          std::min(b.ury, s.clip.ury)};
    if (!(r.llx <= r.urx && r.lly <= r.ury) || isEmpty(r)) return Box{};
    return r;
}

// Narrows the clip to `b` (page space).
void clipTo(State& s, const Box& b) {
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

// Collects a stream's decoded bytes, at most `room` of them: past that it
// stops the decoding by throwing, and says so.
class CappedSink : public Pipeline {
public:
    CappedSink(std::string* out, std::size_t room)
        : Pipeline("content", nullptr), out_(out), room_(room) {}
    void write(unsigned char const* data, std::size_t len) override {
        if (len > room_ - std::min(room_, out_->size())) {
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

// The interpreter reads the content with QPDF's content-stream tokenizer
// and keeps each operator's operands as plain values; composite operands
// are walked flat, with a depth count, so that nesting costs no recursion.
class Interpreter {
public:
    Interpreter(QPDFObjectHandle resources, const Box& pageBox)
        : resources_(resources.isDictionary() ? resources : QPDFObjectHandle::newDictionary()),
          pageBox_(pageBox) {
        model_.lists.emplace_back();
        openLists_.push_back(0);
        state_.gs.fill.space = state_.gs.stroke.space = deviceSpace("DeviceGray");
        state_.text.font = fallbackMetrics();
        operands_.reserve(8);
    }

    // Runs the content bytes through the tokenizer.
    void run(const std::string& data) {
        auto input = std::make_shared<BufferInputSource>("content", data);
        QPDFTokenizer tok;
        tok.allowEOF();
        int depth = 0;  // inside arrays and dictionaries
        for (;;) {
            if (full_) return;
            const QPDFTokenizer::Token t = tok.readToken(input, "content", true);
            const QPDFTokenizer::token_type_e type = t.getType();
            if (type == QPDFTokenizer::tt_eof) return;
            if (depth > 0 && inInlineImage_) arrayText_ += t.getRawValue() + " ";
            switch (type) {
                case QPDFTokenizer::tt_array_open:
                case QPDFTokenizer::tt_dict_open:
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
                    if (inInlineImage_ && t.getValue() == "ID") {
                        // One white-space character, then the image data up to EI.
                        char c;
                        input->read(&c, 1);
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

    Model take() {
        closeText();
        return std::move(model_);
    }

    // The decoded bytes of a content stream into `data`, counted against
    // the page's kMaxContentBytes. False when the stream cannot be decoded
    // or the bound is reached; the model's error says why, and reading
    // stops there.
    bool readStream(QPDFObjectHandle stream, std::string* data) {
        data->clear();
        if (full_) return false;
        CappedSink sink(data, room_);
        bool filtered = false;
        bool ok = false;
        try {
            ok = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true, false);
        } catch (const std::exception& e) {
            if (!sink.over()) throw;
        }
        if (sink.over()) {
            data->clear();
            stop("the content decodes to more than " + std::to_string(kMaxContentBytes >> 20) +
                 " MiB; the rest is not read");
            return false;
        }
        room_ -= data->size();
        if (!ok || !filtered) {
            data->clear();
            if (model_.error.empty()) model_.error = "a content stream cannot be decoded";
            return false;
        }
        return true;
    }
    bool full() const { return full_; }
    Model& model() { return model_; }

private:
    static constexpr std::size_t kMaxOperands = 64;
    static constexpr std::size_t kMaxArrayItems = 1 << 16;

    // Operands beyond the most any operator takes are dropped, as are
    // array items beyond a bound, so that hostile content cannot grow them.
    Operand& push(Operand::Kind kind) {
        if (operands_.size() >= kMaxOperands) operands_.erase(operands_.begin());
        Operand& o = operands_.emplace_back();
        o.kind = kind;
        return o;
    }
    Operand& item(Operand::Kind kind) {
        if (arrayItems_.size() >= kMaxArrayItems) return spare_;
        Operand& o = arrayItems_.emplace_back();
        o.kind = kind;
        return o;
    }

    double num(std::size_t i) {
        return i < operands_.size() && operands_[i].isNumber() ? operands_[i].num : 0;
    }
    bool numbers(std::size_t n) {
        if (operands_.size() < n) return false;
        for (std::size_t i = operands_.size() - n; i < operands_.size(); ++i)
            if (!operands_[i].isNumber()) return false;
        return true;
    }
    // The last n operands as numbers (operators take their operands from
    // the end, so stray extra operands in front are passed over).
    double last(std::size_t n, std::size_t i) { return num(operands_.size() - n + i); }
    std::string lastName() {
        return !operands_.empty() && operands_.back().isName() ? operands_.back().text : "";
    }

    // ---- Colour spaces -------------------------------------------------

    std::int32_t addSpace(ColorSpace cs) {
        cs.atom = host::atomFromString(cs.family.c_str());
        model_.spaces.push_back(std::move(cs));
        return std::int32_t(model_.spaces.size() - 1);
    }
    std::int32_t deviceSpace(const std::string& family) {
        auto it = byKey_.find(family);
        if (it != byKey_.end()) return it->second;
        const int comps = family == "DeviceRGB" ? 3 : family == "DeviceCMYK" ? 4 : 1;
        const std::int32_t i =
            addSpace({family, "", QPDFObjectHandle::newName("/" + family), comps});
        byKey_[family] = i;
        return i;
    }
    // The space an object defines: a family name or an array. An inline
    // image's space may use the abbreviated family names.
    std::int32_t spaceOf(QPDFObjectHandle obj, const std::string& key, bool inlineImage = false) {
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
    std::int32_t namedSpace(const std::string& name, bool inlineImage = false) {
        if (name.empty()) return -1;
        const std::string bare = name.substr(1);
        if (bare == "DeviceGray" || bare == "DeviceRGB" || bare == "DeviceCMYK")
            return deviceSpace(bare);
        if (bare == "Pattern") return spaceOf(QPDFObjectHandle::newName("/Pattern"), "Pattern");
        QPDFObjectHandle spaces = resources_.getKey("/ColorSpace");
        QPDFObjectHandle obj =
            spaces.isDictionary() ? spaces.getKey(name) : QPDFObjectHandle::newNull();
        if (!obj.isNull())
            return spaceOf(obj, obj.isIndirect() ? obj.getObjGen().unparse(' ')
                                                 : "res" + resourcesKey_ + name);
        if (inlineImage && (bare == "G" || bare == "RGB" || bare == "CMYK"))
            return deviceSpace(bare == "G"     ? "DeviceGray"
                               : bare == "RGB" ? "DeviceRGB"
                                               : "DeviceCMYK");
        return -1;
    }
    void initialColor(Color& c) {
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
    void setComps(Color& c) {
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
    void setDevice(Color& c, const char* family, std::size_t n) {
        if (!numbers(n)) return;
        c.space = deviceSpace(family);
        std::fill(std::begin(c.comps), std::end(c.comps), 0);
        for (std::size_t i = 0; i < n; ++i) c.comps[i] = toFixed(last(n, i));
    }

    // ---- Elements ------------------------------------------------------

    std::vector<std::uint32_t>& currentList() { return model_.lists[openLists_.back()]; }
    // Ends the reading: what came before stays.
    void stop(const std::string& why) {
        full_ = true;
        if (model_.error.empty()) model_.error = why;
    }
    Element* addElement(ASInt32 kind, const Box& box) {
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
        for (std::uint32_t c : openContainers_) grow(model_.elements[c].box, e.box);
        return &model_.elements.back();
    }
    // An empty box (a container with nothing in it yet, an element the
    // clip hides) adds nothing.
    static void grow(Box& into, const Box& b) {
        if (isEmpty(b)) return;
        Bounds u;
        if (!isEmpty(into)) u.add(into);
        u.add(b);
        into = u.box();
    }

    // ---- Paths ---------------------------------------------------------

    void pathPoint(double x, double y) {
        double px, py;
        state_.ctm.apply(x, y, &px, &py);
        path_.add(px, py);
        curX_ = x, curY_ = y;
    }
    // A cubic's bounds: its ends and the extremes between them.
    void curve(double x1, double y1, double x2, double y2, double x3, double y3) {
        const double x0 = curX_, y0 = curY_;
        auto extremes = [](double p0, double p1, double p2, double p3, double* ts) {
            const double a = -p0 + 3 * p1 - 3 * p2 + p3, b = 2 * (p0 - 2 * p1 + p2), c = p1 - p0;
            int n = 0;
            if (std::abs(a) < 1e-12) {
                if (std::abs(b) > 1e-12) ts[n++] = -c / b;
            } else {
                const double disc = b * b - 4 * a * c;
                if (disc >= 0) {
                    const double r = std::sqrt(disc);
                    ts[n++] = (-b + r) / (2 * a);
                    ts[n++] = (-b - r) / (2 * a);
                }
            }
            return n;
        };
        auto at = [](double p0, double p1, double p2, double p3, double t) {
            const double u = 1 - t;
            return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
        };
        double ts[4];
        int n = extremes(x0, x1, x2, x3, ts);
        n += extremes(y0, y1, y2, y3, ts + n);
        for (int i = 0; i < n; ++i) {
            if (ts[i] <= 0 || ts[i] >= 1) continue;
            double px, py;
            state_.ctm.apply(at(x0, x1, x2, x3, ts[i]), at(y0, y1, y2, y3, ts[i]), &px, &py);
            path_.add(px, py);
        }
        pathPoint(x3, y3);
    }
    void paintPath(ASUns32 bits) {
        if (!path_.empty() && bits != kPDEInvisible) {
            Bounds b = path_;
            if (bits & kPDEStroke) {
                const double half = state_.gs.lineWidth * state_.ctm.scale() / 2;
                b.llx -= half, b.lly -= half, b.urx += half, b.ury += half;
            }
            if (Element* e = addElement(kPDEPath, b.box())) e->paintOp = bits;
        }
        // A clip set by W or W* takes effect after the path is painted.
        if (pendingClip_) clipTo(state_, path_.empty() ? Box{0, 0, -1, -1} : path_.box());
        pendingClip_ = false;
        path_ = Bounds();
    }

    // ---- Text ----------------------------------------------------------

    void openText() {
        if (inText_) return;
        inText_ = true;
        textElement_ = -1;
    }
    void closeText() {
        inText_ = false;
        textElement_ = -1;
    }
    void showString(const std::string& bytes, Bounds* run) {
        const TextState& t = state_.text;
        const FontMetrics& f = *t.font;
        const std::size_t step = f.twoByte ? 2 : 1;
        double x = 0;
        for (std::size_t i = 0; i + step <= bytes.size(); i += step) {
            const unsigned code =
                step == 2 ? (unsigned(std::uint8_t(bytes[i])) << 8) | std::uint8_t(bytes[i + 1])
                          : std::uint8_t(bytes[i]);
            double tx = f.width(code) / 1000 * t.size + t.charSpace;
            if (step == 1 && code == 32) tx += t.wordSpace;
            x += tx * t.hScale;
        }
        advance(x, run);
    }
    // Moves the text matrix by x text-space units along the line, adding
    // the glyph area swept to `run`.
    void advance(double x, Bounds* run) {
        const TextState& t = state_.text;
        const FontMetrics& f = *t.font;
        if (run) {
            const Matrix m = tm_.times(state_.ctm);
            const double lo = f.descent / 1000 * t.size + t.rise;
            const double hi = f.ascent / 1000 * t.size + t.rise;
            if (x != 0 || run->empty()) run->addRect(m, 0, lo, x, hi);
        }
        tm_ = Matrix{1, 0, 0, 1, x, 0}.times(tm_);
    }
    void beginRun() {
        openText();
        if (model_.runs.size() >= kMaxRuns) return;
        runBounds_ = Bounds();
    }
    void endRun() {
        if (model_.runs.size() >= kMaxRuns) {
            stop("more than " + std::to_string(kMaxRuns) + " text runs; the rest is not read");
            return;
        }
        const Box box = clipped(state_, runBounds_.box());
        if (textElement_ < 0) {
            Element* e = addElement(kPDEText, box);
            if (!e) return;
            e->firstRun = std::uint32_t(model_.runs.size());
            textElement_ = std::int64_t(model_.elements.size() - 1);
        } else {
            Element& e = model_.elements[size_t(textElement_)];
            grow(e.box, box);
            for (std::uint32_t c : openContainers_) grow(model_.elements[c].box, box);
        }
        model_.runs.push_back({state_.gs, box});
        ++model_.elements[size_t(textElement_)].runCount;
    }
    void nextLine(double tx, double ty) {
        tlm_ = Matrix{1, 0, 0, 1, tx, ty}.times(tlm_);
        tm_ = tlm_;
    }
    void setFont(const std::string& name, double size) {
        state_.text.size = size;
        QPDFObjectHandle fonts = resources_.getKey("/Font");
        QPDFObjectHandle font = fonts.isDictionary() ? fonts.getKey(name) : fonts;
        if (!font.isDictionary()) {
            state_.text.font = fallbackMetrics();
            return;
        }
        const std::string key =
            font.isIndirect() ? font.getObjGen().unparse(' ') : resourcesKey_ + name;
        auto it = fonts_.find(key);
        if (it == fonts_.end()) it = fonts_.emplace(key, fontMetrics(font)).first;
        state_.text.font = it->second;
    }

    // ---- XObjects, images, shadings, marked content ------------------

    void xobject(const std::string& name) {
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
            QPDFObjectHandle mo = dict.getKey("/Matrix");
            if (mo.isArray() && mo.getArrayNItems() == 6) {
                double v[6];
                for (int i = 0; i < 6; ++i) {
                    QPDFObjectHandle item = mo.getArrayItem(i);
                    v[i] = item.isNumber() ? item.getNumericValue() : (i == 0 || i == 3);
                }
                m = {v[0], v[1], v[2], v[3], v[4], v[5]};
            }
            Bounds b;
            QPDFObjectHandle bbox = dict.getKey("/BBox");
            if (bbox.isArray() && bbox.getArrayNItems() == 4) {
                double v[4];
                for (int i = 0; i < 4; ++i) {
                    QPDFObjectHandle item = bbox.getArrayItem(i);
                    v[i] = item.isNumber() ? item.getNumericValue() : 0;
                }
                b.addRect(m.times(state_.ctm), v[0], v[1], v[2], v[3]);
            }
            Element* e = addElement(kPDEForm, b.box());
            if (!e) return;
            e->list = std::int32_t(model_.lists.size());
            model_.lists.emplace_back();
            const auto index = std::uint32_t(model_.elements.size() - 1);
            // A form with no /BBox is not entered: nothing says where it paints.
            if (!b.empty()) enterForm(x, m, b.box(), index);
        }
    }
    // A form's decoded content, decoded once per page however often the
    // form is placed (while the kept ones hold at most kMaxKeptFormBytes);
    // every run counts against the page's bound. Null when it cannot be
    // read or the bound is reached.
    const std::string* formContent(QPDFObjectHandle form, const std::string& id) {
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
    // Runs a form's content as part of the page: its elements go to the
    // form's own list, in page space, clipped to the form's box. Forms nest
    // at most kMaxFormDepth deep, and one that is already being run (a
    // loop) is not entered again.
    void enterForm(QPDFObjectHandle form, const Matrix& m, const Box& box, std::uint32_t index) {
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
    void image(bool mask, QPDFObjectHandle space, bool inlineImage = false) {
        Bounds b;
        b.addRect(state_.ctm, 0, 0, 1, 1);
        Element* e = addElement(kPDEImage, b.box());
        if (!e || mask) return;
        std::int32_t s = -1;
        if (space.isName())
            s = namedSpace(space.getName(), inlineImage);
        else if (space.isArray())
            s = spaceOf(space, space.isIndirect() ? space.getObjGen().unparse(' ') : "",
                        inlineImage);
        model_.elements.back().imageSpace = s;
    }
    void inlineImage() {
        bool mask = false;
        QPDFObjectHandle space = QPDFObjectHandle::newNull();
        for (std::size_t i = 0; i + 1 < inlineDict_.size(); i += 2) {
            if (!inlineDict_[i].isName()) continue;
            const std::string& key = inlineDict_[i].text;
            const Operand& value = inlineDict_[i + 1];
            if (key == "/IM" || key == "/ImageMask")
                mask = value.kind == Operand::kBool && value.flag;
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
    void shading(const std::string& name) {
        if (name.empty()) return;
        QPDFObjectHandle shadings = resources_.getKey("/Shading");
        QPDFObjectHandle sh = shadings.isDictionary() ? shadings.getKey(name) : shadings;
        QPDFObjectHandle dict = sh.isStream() ? sh.getDict() : sh;
        if (!dict.isDictionary()) return;
        Box box = pageBox_;
        std::int32_t space = -1;
        if (dict.isDictionary()) {
            QPDFObjectHandle bbox = dict.getKey("/BBox");
            if (bbox.isArray() && bbox.getArrayNItems() == 4) {
                double v[4];
                for (int i = 0; i < 4; ++i) {
                    QPDFObjectHandle item = bbox.getArrayItem(i);
                    v[i] = item.isNumber() ? item.getNumericValue() : 0;
                }
                Bounds b;
                b.addRect(state_.ctm, v[0], v[1], v[2], v[3]);
                box = b.box();
            }
            QPDFObjectHandle cs = dict.getKey("/ColorSpace");
            if (cs.isName())
                space = namedSpace(cs.getName());
            else if (cs.isArray())
                space = spaceOf(cs, cs.isIndirect() ? cs.getObjGen().unparse(' ') : "");
        }
        if (Element* e = addElement(kPDEShading, box)) {
            e->gs.fill.space = space;
            std::fill(std::begin(e->gs.fill.comps), std::end(e->gs.fill.comps), 0);
        }
    }
    void beginMarked() {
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
    void endMarked() {
        textElement_ = -1;
        if (deepMarks_ > 0) {
            --deepMarks_;
        } else if (openLists_.size() > listBase_ && !openContainers_.empty()) {
            openLists_.pop_back();
            openContainers_.pop_back();
        }
    }

    // ---- Operators -----------------------------------------------------

    void op(const std::string& o) {
        if (inInlineImage_) {
            if (o == "ID") {
                // The dictionary's keys and values came as operands.
                inlineDict_ = operands_;
                return;
            }
            if (o == "EI") {
                inInlineImage_ = false;
                inlineImage();
                inlineDict_.clear();
            }
            return;
        }
        const std::size_t n = operands_.size();
        // One- and two-letter operators as one number; bytes above 127 are
        // taken unsigned, so that no operator word is a negative shift.
        const auto byte = [&](size_t i) { return int(static_cast<unsigned char>(o[i])); };
        switch (o.size() == 1 ? byte(0) : o.size() == 2 ? (byte(0) << 8 | byte(1)) : -1) {
            // Graphics state.
            case 'q':
                if (stack_.size() < std::size_t(kMaxSaveDepth))
                    stack_.push_back(state_);
                else
                    ++deepSaves_;
                break;
            case 'Q':
                if (deepSaves_ > 0) {
                    --deepSaves_;
                } else if (stack_.size() > stackBase_) {
                    state_ = stack_.back();
                    stack_.pop_back();
                }
                break;
            case ('c' << 8 | 'm'):
                if (numbers(6))
                    state_.ctm = Matrix{last(6, 0), last(6, 1), last(6, 2),
                                        last(6, 3), last(6, 4), last(6, 5)}
                                     .times(state_.ctm);
                break;
            case 'w':
                if (numbers(1)) state_.gs.lineWidth = std::abs(last(1, 0));
                break;
            case ('g' << 8 | 's'):
                extGState(lastName());
                break;
            // Colour.
            case 'g':
                setDevice(state_.gs.fill, "DeviceGray", 1);
                break;
            case 'G':
                setDevice(state_.gs.stroke, "DeviceGray", 1);
                break;
            case ('r' << 8 | 'g'):
                setDevice(state_.gs.fill, "DeviceRGB", 3);
                break;
            case ('R' << 8 | 'G'):
                setDevice(state_.gs.stroke, "DeviceRGB", 3);
                break;
            case 'k':
                setDevice(state_.gs.fill, "DeviceCMYK", 4);
                break;
            case 'K':
                setDevice(state_.gs.stroke, "DeviceCMYK", 4);
                break;
            case ('c' << 8 | 's'):
                state_.gs.fill.space = namedSpace(lastName());
                initialColor(state_.gs.fill);
                break;
            case ('C' << 8 | 'S'):
                state_.gs.stroke.space = namedSpace(lastName());
                initialColor(state_.gs.stroke);
                break;
            case ('s' << 8 | 'c'):
                setComps(state_.gs.fill);
                break;
            case ('S' << 8 | 'C'):
                setComps(state_.gs.stroke);
                break;
            // Path construction.
            case 'm':
            case 'l':
                if (numbers(2)) pathPoint(last(2, 0), last(2, 1));
                break;
            case 'c':
                if (numbers(6))
                    curve(last(6, 0), last(6, 1), last(6, 2), last(6, 3), last(6, 4), last(6, 5));
                break;
            case 'v':
                if (numbers(4)) curve(curX_, curY_, last(4, 0), last(4, 1), last(4, 2), last(4, 3));
                break;
            case 'y':
                if (numbers(4))
                    curve(last(4, 0), last(4, 1), last(4, 2), last(4, 3), last(4, 2), last(4, 3));
                break;
            case ('r' << 8 | 'e'):
                if (numbers(4)) {
                    const double x = last(4, 0), y = last(4, 1), w = last(4, 2), h = last(4, 3);
                    pathPoint(x + w, y + h);
                    pathPoint(x + w, y);
                    pathPoint(x, y + h);
                    pathPoint(x, y);
                }
                break;
            case 'h':
                break;
            // Path painting.
            case 'S':
            case 's':
                paintPath(kPDEStroke);
                break;
            case 'f':
            case 'F':
                paintPath(kPDEFill);
                break;
            case ('f' << 8 | '*'):
                paintPath(kPDEEoFill);
                break;
            case 'B':
            case 'b':
                paintPath(kPDEFill | kPDEStroke);
                break;
            case ('B' << 8 | '*'):
            case ('b' << 8 | '*'):
                paintPath(kPDEEoFill | kPDEStroke);
                break;
            case 'n':
                paintPath(kPDEInvisible);
                break;
            case 'W':
            case ('W' << 8 | '*'):
                pendingClip_ = true;
                break;
            // Text objects and state.
            case ('B' << 8 | 'T'):
                openText();
                tm_ = tlm_ = Matrix{};
                break;
            case ('E' << 8 | 'T'):
                closeText();
                break;
            case ('T' << 8 | 'f'):
                if (n >= 2 && operands_[n - 2].isName() && operands_[n - 1].isNumber())
                    setFont(operands_[n - 2].text, operands_[n - 1].num);
                break;
            case ('T' << 8 | 'c'):
                if (numbers(1)) state_.text.charSpace = last(1, 0);
                break;
            case ('T' << 8 | 'w'):
                if (numbers(1)) state_.text.wordSpace = last(1, 0);
                break;
            case ('T' << 8 | 'z'):
                if (numbers(1)) state_.text.hScale = last(1, 0) / 100;
                break;
            case ('T' << 8 | 'L'):
                if (numbers(1)) state_.text.leading = last(1, 0);
                break;
            case ('T' << 8 | 's'):
                if (numbers(1)) state_.text.rise = last(1, 0);
                break;
            case ('T' << 8 | 'd'):
                if (numbers(2)) nextLine(last(2, 0), last(2, 1));
                break;
            case ('T' << 8 | 'D'):
                if (numbers(2)) {
                    state_.text.leading = -last(2, 1);
                    nextLine(last(2, 0), last(2, 1));
                }
                break;
            case ('T' << 8 | 'm'):
                if (numbers(6)) {
                    tlm_ = Matrix{last(6, 0), last(6, 1), last(6, 2),
                                  last(6, 3), last(6, 4), last(6, 5)};
                    tm_ = tlm_;
                }
                break;
            case ('T' << 8 | '*'):
                nextLine(0, -state_.text.leading);
                break;
            // Text showing: one run per operator's text operand.
            case ('T' << 8 | 'j'):
                if (n >= 1 && operands_[n - 1].isString()) {
                    beginRun();
                    showString(operands_[n - 1].text, &runBounds_);
                    endRun();
                }
                break;
            case '\'':
                if (n >= 1 && operands_[n - 1].isString()) {
                    nextLine(0, -state_.text.leading);
                    beginRun();
                    showString(operands_[n - 1].text, &runBounds_);
                    endRun();
                }
                break;
            case '"':
                if (n >= 3 && operands_[n - 1].isString() && operands_[n - 3].isNumber() &&
                    operands_[n - 2].isNumber()) {
                    state_.text.wordSpace = operands_[n - 3].num;
                    state_.text.charSpace = operands_[n - 2].num;
                    nextLine(0, -state_.text.leading);
                    beginRun();
                    showString(operands_[n - 1].text, &runBounds_);
                    endRun();
                }
                break;
            case ('T' << 8 | 'J'):
                if (n >= 1 && operands_[n - 1].isArray()) {
                    beginRun();
                    for (const Operand& item : arrayItems_) {
                        if (item.isString())
                            showString(item.text, &runBounds_);
                        else if (item.isNumber())
                            advance(-item.num / 1000 * state_.text.size * state_.text.hScale,
                                    nullptr);
                    }
                    endRun();
                }
                break;
            // XObjects, images, shadings.
            case ('D' << 8 | 'o'):
                xobject(lastName());
                break;
            case ('B' << 8 | 'I'):
                inInlineImage_ = true;
                inlineDict_.clear();
                break;
            case ('s' << 8 | 'h'):
                shading(lastName());
                break;
            // Marked content.
            case ('M' << 8 | 'P'):
            case ('D' << 8 | 'P'):
                break;
            default:
                if (o == "SCN")
                    setComps(state_.gs.stroke);
                else if (o == "scn")
                    setComps(state_.gs.fill);
                else if (o == "BMC" || o == "BDC")
                    beginMarked();
                else if (o == "EMC")
                    endMarked();
                break;
        }
    }
    void extGState(const std::string& name) {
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

    QPDFObjectHandle resources_;
    Box pageBox_;
    Model model_;
    State state_;
    std::vector<State> stack_;
    int deepSaves_ = 0;
    std::vector<std::uint32_t> openLists_;       // the list new elements go to is last
    std::vector<std::uint32_t> openContainers_;  // element indexes of the open containers
    int deepMarks_ = 0;
    std::vector<Operand> operands_;
    std::vector<Operand> arrayItems_;
    std::string arrayText_;
    Operand spare_;
    std::map<std::string, std::int32_t> byKey_;
    std::map<std::string, std::shared_ptr<const FontMetrics>> fonts_;
    std::size_t stackBase_ = 0;       // q saves of the form being run start here
    std::size_t listBase_ = 1;        // EMC closes containers opened past this list
    std::vector<std::string> forms_;  // the forms being run, outermost first
    int formsRun_ = 0;
    std::string resourcesKey_;             // tells apart resources of the same name in forms
    std::size_t room_ = kMaxContentBytes;  // decoded bytes the page may still read
    std::map<std::string, std::string> formData_;  // forms' decoded content, by object
    std::size_t keptFormBytes_ = 0;
    std::list<std::string> scratch_;  // forms' content not kept, while it runs
    bool full_ = false;               // a bound was reached: reading stopped
    Bounds path_;
    bool pendingClip_ = false;
    double curX_ = 0, curY_ = 0;
    bool inText_ = false;
    std::int64_t textElement_ = -1;
    Matrix tm_, tlm_;
    Bounds runBounds_;
    bool inInlineImage_ = false;
    std::vector<Operand> inlineDict_;
};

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
    if (c.space < 0 || size_t(c.space) >= m.spaces.size()) return "none";
    const ColorSpace& cs = m.spaces[size_t(c.space)];
    std::string s = escaped(cs.family);
    if (cs.family == "Separation") s += "\"" + escaped(cs.colorant) + "\"";
    s += "(";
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

Model interpret(QPDFObjectHandle contents, QPDFObjectHandle resources, const Box& pageBox) {
    Interpreter in(resources, pageBox);
    // A page's array of streams is one content stream split in parts; they
    // are read one at a time, and the state runs on from one to the next.
    std::vector<QPDFObjectHandle> parts;
    if (contents.isStream()) {
        parts.push_back(contents);
    } else if (contents.isArray()) {
        for (int i = 0; i < contents.getArrayNItems(); ++i)
            if (QPDFObjectHandle part = contents.getArrayItem(i); part.isStream())
                parts.push_back(part);
    }
    std::string data;
    for (QPDFObjectHandle& part : parts) {
        if (in.full()) break;
        try {
            // A part that cannot be read is passed over: what the readable
            // parts hold is kept.
            if (!in.readStream(part, &data)) continue;
            data += '\n';
            in.run(data);
        } catch (const std::exception& e) {
            if (in.model().error.empty()) in.model().error = e.what();
        }
    }
    return in.take();
}

Model interpretPage(QPDFObjectHandle page) {
    Box box{0, 0, 612, 792};
    try {
        QPDFPageObjectHelper helper(page);
        const QPDFObjectHandle::Rectangle r = helper.getCropBox(false).getArrayAsRectangle();
        if (r.urx > r.llx && r.ury > r.lly) box = {r.llx, r.lly, r.urx, r.ury};
    } catch (const std::exception&) {
        // A damaged box: the letter-size default.
    }
    return interpret(page.getKey("/Contents"), host::pd::inheritedResources(page), box);
}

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
        Frame& f = stack.back();
        const std::vector<std::uint32_t>& list = model.lists[f.list];
        if (f.pos >= list.size()) {
            stack.pop_back();
            continue;
        }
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
