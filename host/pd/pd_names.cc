#include "host/pd/pd_names.h"

#include <qpdf/QPDFWriter.hh>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace host::pd {
namespace {

bool hasHash(const std::string& name) { return name.find('#') != std::string::npos; }

// One to one, and a reader undoes it: what it makes has '#' only before
// "23", which a reader turns back into '#'.
std::string escaped(const std::string& name) {
    std::string out;
    out.reserve(name.size() + 8);
    for (char c : name) {
        if (c == '#')
            out += "#23";
        else
            out += c;
    }
    return out;
}

// Asked of the writer itself, once: a build of QPDF that escapes '#' must not
// see "#23" turned into "#2323".
bool writerKeepsHash() {
    static const bool keeps = [] {
        QPDF probe;
        probe.emptyPDF();
        probe.getRoot().replaceKey("/Probe", QPDFObjectHandle::newName("/#"));
        QPDFWriter writer(probe);
        writer.setOutputMemory();
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        std::string_view bytes(reinterpret_cast<const char*>(buffer->getBuffer()),
                               buffer->getSize());
        return bytes.find("/#23") == std::string_view::npos;
    }();
    return keeps;
}

std::uint64_t packed(QPDFObjGen og) {
    return (std::uint64_t{static_cast<std::uint32_t>(og.getObj())} << 32) |
           static_cast<std::uint32_t>(og.getGen());
}

// All keys are taken out before any goes in: a key's new spelling may be
// another key's old one ("/A#B" becomes "/A#23B"). Done again with `from`
// and `to` swapped, it puts the keys back even after a move that stopped
// half-way.
void moveKeys(QPDFObjectHandle& dict, const std::vector<std::string>& from,
              const std::vector<std::string>& to, const std::vector<QPDFObjectHandle>& values) {
    for (const std::string& key : from) dict.removeKey(key);
    for (std::size_t i = 0; i < to.size(); ++i) dict.replaceKey(to[i], values[i]);
}

// The writer makes the catalog's /Extensions and its /ADBE direct in the
// document itself, copying them. A copy taken while the names are spelled
// for writing would keep that spelling after they are put back, so the
// same is done here first, before anything is spelled.
void makeExtensionsDirect(QPDF& qpdf) {
    QPDFObjectHandle root = qpdf.getTrailer().getKey("/Root");
    if (!root.isDictionary()) return;
    QPDFObjectHandle extensions = root.getKey("/Extensions");
    if (!extensions.isDictionary()) return;
    if (extensions.isIndirect()) {
        extensions = extensions.shallowCopy();
        root.replaceKey("/Extensions", extensions);
    }
    QPDFObjectHandle adbe = extensions.getKey("/ADBE");
    if (adbe.isIndirect() && adbe.isDictionary()) {
        adbe.makeDirect();
        extensions.replaceKey("/ADBE", adbe);
    }
}

}  // namespace

WritableNames::WritableNames(QPDF& qpdf) : qpdf_(qpdf) {
    if (!writerKeepsHash()) return;
    try {
        escapeAll();
    } catch (...) {
        restore();
        throw;
    }
}

WritableNames::~WritableNames() { restore(); }

void WritableNames::restore() {
    for (; !undo_.empty(); undo_.pop_back()) undo_.back()();
}

void WritableNames::escapeAll() {
    makeExtensionsDirect(qpdf_);
    // Shared objects are walked once, and must be: a second pass would spell
    // "#23" again. Direct objects can be shared too (the "Cos" table hands
    // out handles into containers), so they are told apart by identity.
    std::unordered_set<std::uint64_t> seenIndirect;
    std::unordered_set<const void*> seenDirect;
    QPDFObjectHandle trailer = qpdf_.getTrailer();
    // The writer writes an encryption dictionary of its own, and QPDF goes on
    // decrypting by the crypt filter names as they were read.
    QPDFObjectHandle encrypt = trailer.getKey("/Encrypt");
    if (encrypt.isIndirect())
        seenIndirect.insert(packed(encrypt.getObjGen()));
    else if (encrypt.isDictionary())
        seenDirect.insert(encrypt.getObjectPtr());

    std::vector<QPDFObjectHandle> todo{trailer};
    while (!todo.empty()) {
        QPDFObjectHandle h = std::move(todo.back());
        todo.pop_back();
        bool first = h.isIndirect() ? seenIndirect.insert(packed(h.getObjGen())).second
                                    : seenDirect.insert(h.getObjectPtr()).second;
        if (!first) continue;
        switch (h.getTypeCode()) {
            case ::ot_name:  // only indirect ones come here
                escapeIndirectName(h);
                break;
            case ::ot_stream:
                todo.push_back(h.getDict());
                break;
            case ::ot_dictionary:
                escapeDict(h, todo);
                break;
            case ::ot_array:
                escapeArray(h, todo);
                break;
            default:
                break;
        }
    }
}

// Each undo step is kept before its change is made, so that a change cut
// short by an exception is put back too.
void WritableNames::escapeDict(QPDFObjectHandle dict, std::vector<QPDFObjectHandle>& todo) {
    std::vector<std::string> keys;
    for (auto& entry : dict.getDictAsMap()) {
        // Named copies, not structured bindings: lambdas below capture them.
        const std::string key = entry.first;
        QPDFObjectHandle value = entry.second;
        // The writer leaves out null entries, and a direct null could not be
        // put back under its key.
        if (value.isNull()) continue;
        if (hasHash(key)) keys.push_back(key);
        if (value.isIndirect() || value.isDictionary() || value.isArray()) {
            todo.push_back(value);
        } else if (value.isName() && hasHash(value.getName())) {
            undo_.push_back([dict, key, value]() mutable { dict.replaceKey(key, value); });
            dict.replaceKey(key, QPDFObjectHandle::newName(escaped(value.getName())));
        }
    }
    if (keys.empty()) return;
    std::vector<std::string> spelled;
    std::vector<QPDFObjectHandle> values;
    for (const std::string& key : keys) {
        spelled.push_back(escaped(key));
        values.push_back(dict.getKey(key));
    }
    undo_.push_back(
        [dict, keys, spelled, values]() mutable { moveKeys(dict, spelled, keys, values); });
    moveKeys(dict, keys, spelled, values);
}

void WritableNames::escapeArray(QPDFObjectHandle array, std::vector<QPDFObjectHandle>& todo) {
    const int n = array.getArrayNItems();
    for (int i = 0; i < n; ++i) {
        QPDFObjectHandle item = array.getArrayItem(i);
        if (item.isIndirect() || item.isDictionary() || item.isArray()) {
            todo.push_back(item);
        } else if (item.isName() && hasHash(item.getName())) {
            undo_.push_back([array, i, item]() mutable { array.setArrayItem(i, item); });
            array.setArrayItem(i, QPDFObjectHandle::newName(escaped(item.getName())));
        }
    }
}

// A name that is an object of its own can only change by replacing the
// object's value; QPDF does that in place, so references to it see the
// spelled name and then the name itself again.
void WritableNames::escapeIndirectName(QPDFObjectHandle name) {
    const std::string original = name.getName();
    if (!hasHash(original)) return;
    const QPDFObjGen og = name.getObjGen();
    QPDFObjectHandle back = QPDFObjectHandle::newName(original);
    undo_.push_back([this, og, back] { qpdf_.replaceObject(og, back); });
    qpdf_.replaceObject(og, QPDFObjectHandle::newName(escaped(original)));
}

}  // namespace host::pd
