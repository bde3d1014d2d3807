#include "host/gui/job_spaces.h"

#include <poppler/Error.h>
#include <poppler/Function.h>
#include <poppler/Gfx.h>
#include <poppler/GfxState.h>
#include <poppler/Object.h>
#include <poppler/PDFDoc.h>
#include <poppler/Parser.h>
#include <poppler/Stream.h>
#include <poppler/XRef.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace host::gui {
namespace {

// Containers nest no deeper than this where a colour space is looked for.
constexpr int kMaxDepth = 32;

// The process colour of a colorant whose tint transform cannot be read, as
// the ink scan announces it: full black.
constexpr char kFallbackC1[] = "[0 0 0 1]";

bool isSpaceFamily(const char* name) {
    return std::strcmp(name, "Separation") == 0 || std::strcmp(name, "DeviceN") == 0;
}

// True when Poppler cannot make a colour space of `space`.
// Names are looked up in no resources (a colour space inside a space names
// none), and the state is a page's.
bool refused(Object& space, XRef* xref) {
    GfxResources resources(xref, nullptr, nullptr);
    const PDFRectangle box(0, 0, 1, 1);
    GfxState state(72, 72, &box, 0, false);
    std::unique_ptr<GfxColorSpace> parsed(
        GfxColorSpace::parse(&resources, &space, nullptr, &state));
    return !parsed;
}

// Complaints Poppler made while a tint transform was evaluated.
std::atomic<int> g_complaints{0};
void countComplaint(ErrorCategory, Goffset, const char*) { ++g_complaints; }
ErrorCallback g_quiet = nullptr;

// True when Poppler cannot read `tint`, or complains while it evaluates
// it with each of its first `inputs` inputs at full tint (a calculator
// leaving too few values, whose PostScript would stop the job).
bool tintFails(Object& tint, int inputs) {
    std::unique_ptr<Function> function(Function::parse(&tint));
    if (!function) return true;
    double in[funcMaxInputs] = {}, out[funcMaxOutputs] = {};
    const int n = std::min(inputs, function->getInputSize());
    g_complaints = 0;
    setErrorCallback(countComplaint);
    for (int i = 0; i < n; ++i) {
        in[i] = 1;
        function->transform(in, out);
        in[i] = 0;
    }
    setErrorCallback(g_quiet);
    return g_complaints > 0;
}

// True when Poppler refuses the Separation or DeviceN space `space` or
// cannot evaluate its tint transform.
bool unusable(Object& space, XRef* xref) {
    if (refused(space, xref)) return true;
    Array* a = space.getArray();
    int inputs = 1;
    if (std::strcmp(a->getNF(0).getName(), "DeviceN") == 0) {
        Object names = a->get(1);
        inputs = names.isArray() ? names.arrayGetLength() : 1;
    }
    Object tint = a->get(3);
    return tintFails(tint, inputs);
}

bool findRefused(const Object& o, XRef* xref, int depth) {
    if (depth > kMaxDepth) return false;
    if (o.isArray()) {
        Array* a = o.getArray();
        if (a->getLength() >= 4 && a->getNF(0).isName() && isSpaceFamily(a->getNF(0).getName())) {
            Object space = o.copy();
            if (unusable(space, xref)) return true;
        }
        for (int i = 0; i < a->getLength(); ++i)
            if (findRefused(a->getNF(i), xref, depth + 1)) return true;
    } else if (o.isDict()) {
        Dict* d = o.getDict();
        for (int i = 0; i < d->getLength(); ++i)
            if (findRefused(d->getValNF(i), xref, depth + 1)) return true;
    } else if (o.isStream()) {
        Dict* d = o.getStream()->getDict();
        for (int i = 0; i < d->getLength(); ++i)
            if (findRefused(d->getValNF(i), xref, depth + 1)) return true;
    }
    return false;
}

// A QPDF object as Poppler reads it in `xref` (the same file's).
Object toPoppler(QPDFObjectHandle h, XRef* xref) {
    // The parser reads the text in place; what it reads is copied out.
    std::string text = h.unparse();
    Parser parser(xref,
                  new MemStream(text.data(), 0, static_cast<Goffset>(text.size()), Object(objNull)),
                  false);
    Object o = parser.getObj();
    return o.isRef() ? o.fetch(xref) : std::move(o);
}

bool refusedByPoppler(QPDFObjectHandle space, XRef* xref) {
    Object o = toPoppler(space, xref);
    return refused(o, xref);
}

bool unusableForPoppler(QPDFObjectHandle space, XRef* xref) {
    Object o = toPoppler(space, xref);
    return unusable(o, xref);
}

// A tint transform of `n` inputs that gives each colorant at full tint the
// fallback's black: the largest tint as black.
QPDFObjectHandle fallbackTint(QPDF& q, int n) {
    if (n == 1)
        return QPDFObjectHandle::parse(std::string("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
                                                   "/C1 ") +
                                       kFallbackC1 + " /N 1 >>");
    std::string program = "{";
    for (int i = 1; i < n; ++i) program += " max";
    program += " 0 0 0 4 -1 roll }";
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&q, program);
    std::string domain = "[";
    for (int i = 0; i < n; ++i) domain += " 0 1";
    domain += " ]";
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/FunctionType", QPDFObjectHandle::newInteger(4));
    dict.replaceKey("/Domain", QPDFObjectHandle::parse(domain));
    dict.replaceKey("/Range", QPDFObjectHandle::parse("[0 1 0 1 0 1 0 1]"));
    return stream;
}

// Repairs the space `h` (a Separation or DeviceN array that Poppler
// refuses) in place. Returns true when it changed.
bool repairSpace(QPDF& q, QPDFObjectHandle h, XRef* xref) {
    const bool separation = h.getArrayItem(0).getName() == "/Separation";
    bool changed = false;
    int n = 1;
    if (!separation) {
        QPDFObjectHandle names = h.getArrayItem(1);
        if (!names.isArray() || names.getArrayNItems() < 1 ||
            names.getArrayNItems() > funcMaxInputs)
            return false;
        n = names.getArrayNItems();
    }
    Object tint = toPoppler(h.getArrayItem(3), xref);
    if (tintFails(tint, n)) {
        h.setArrayItem(2, QPDFObjectHandle::newName("/DeviceCMYK"));
        h.setArrayItem(3, fallbackTint(q, n));
        changed = true;
    }
    if (!separation && h.getArrayNItems() >= 5 && refusedByPoppler(h, xref)) {
        QPDFObjectHandle attributes = h.getArrayItem(4);
        if (attributes.isDictionary() && attributes.hasKey("/Colorants")) {
            QPDFObjectHandle without = attributes.shallowCopy();
            without.removeKey("/Colorants");
            QPDFObjectHandle candidate = h.shallowCopy();
            candidate.setArrayItem(4, without);
            if (!refusedByPoppler(candidate, xref)) {
                h.setArrayItem(4, without);
                changed = true;
            }
        }
    }
    return changed;
}

// Repairs the refused spaces in `h` and the direct objects it holds.
bool repairIn(QPDF& q, QPDFObjectHandle h, XRef* xref, int depth) {
    if (depth > kMaxDepth) return false;
    bool changed = false;
    if (h.isArray()) {
        const int n = h.getArrayNItems();
        if (n >= 4 && h.getArrayItem(0).isName() &&
            isSpaceFamily(h.getArrayItem(0).getName().c_str() + 1) && unusableForPoppler(h, xref))
            changed = repairSpace(q, h, xref);
        for (int i = 0; i < h.getArrayNItems(); ++i) {
            QPDFObjectHandle item = h.getArrayItem(i);
            if (!item.isIndirect()) changed |= repairIn(q, item, xref, depth + 1);
        }
    } else if (h.isDictionary() || h.isStream()) {
        QPDFObjectHandle d = h.isStream() ? h.getDict() : h;
        for (const std::string& key : d.getKeys()) {
            QPDFObjectHandle item = d.getKey(key);
            if (!item.isIndirect()) changed |= repairIn(q, item, xref, depth + 1);
        }
    }
    return changed;
}

}  // namespace

bool hasRefusedSpaces(PDFDoc& doc, ErrorCallback quiet) {
    g_quiet = quiet;
    XRef* xref = doc.getXRef();
    for (int n = 1; n < xref->getNumObjects(); ++n) {
        XRefEntry* e = xref->getEntry(n, false);
        if (!e || e->type == xrefEntryFree) continue;
        const Object o = xref->fetch(n, e->type == xrefEntryCompressed ? 0 : e->gen);
        if (findRefused(o, xref, 0)) return true;
    }
    return false;
}

std::string repairRefusedSpaces(PDFDoc& doc, const std::string& file, const std::string& bytes,
                                ErrorCallback quiet) {
    g_quiet = quiet;
    try {
        QPDF q;
        q.setSuppressWarnings(true);
        if (!file.empty())
            q.processFile(file.c_str());
        else
            q.processMemoryFile("job", bytes.data(), bytes.size());
        bool changed = false;
        for (QPDFObjectHandle h : q.getAllObjects()) changed |= repairIn(q, h, doc.getXRef(), 0);
        if (!changed) return {};
        QPDFWriter w(q);
        w.setOutputMemory();
        w.write();
        std::unique_ptr<Buffer> out(w.getBuffer());
        return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace host::gui
