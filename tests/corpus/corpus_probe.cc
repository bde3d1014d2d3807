// corpus_probe: what the hostile-corpus run compares, read with QPDF alone,
// so that no part of pdfhost judges its own output.
//   corpus_probe pages FILE   one line a page: "ok HASH" of its decoded content
//                             streams, or "raw HASH" when some cannot be
//                             decoded and their stored bytes stand in
//   corpus_probe names FILE   one line a colourant name that the file spells
//                             (Separation and DeviceN/NChannel arrays, and the
//                             strings and names of stored definitions), as hex
// Exit status 2 when QPDF cannot read FILE.

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>
#include <string>

namespace {

// FNV-1a over everything written into it.
class HashPipe : public Pipeline {
public:
    HashPipe() : Pipeline("hash", nullptr) {}
    void write(unsigned char const* data, size_t len) override {
        for (size_t i = 0; i < len; ++i) {
            m_hash ^= data[i];
            m_hash *= 1099511628211ULL;
        }
    }
    void finish() override {}
    std::uint64_t m_hash = 1469598103934665603ULL;
};

void printPages(QPDF& q) {
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(q).getAllPages()) {
        HashPipe hash;
        bool raw = false;
        for (QPDFObjectHandle stream : page.getPageContents()) {
            try {
                auto data = stream.getStreamData(qpdf_dl_generalized);
                hash.write(data->getBuffer(), data->getSize());
            } catch (const std::exception&) {
                raw = true;
                try {
                    auto data = stream.getRawStreamData();
                    hash.write(data->getBuffer(), data->getSize());
                } catch (const std::exception&) {
                }
            }
        }
        std::printf("%s %016llx\n", raw ? "raw" : "ok",
                    static_cast<unsigned long long>(hash.m_hash));
    }
}

struct Names {
    std::set<std::string> found;
    std::set<QPDFObjGen> seen;

    void add(const std::string& s) { found.insert(s); }

    // Every direct object below `o`; indirect ones are walked on their own.
    void walk(QPDFObjectHandle o) {
        if (o.isArray()) {
            const int n = o.getArrayNItems();
            if (n >= 2 && o.getArrayItem(0).isName()) {
                const std::string family = o.getArrayItem(0).getName();
                QPDFObjectHandle second = o.getArrayItem(1);
                if (family == "/Separation" && second.isName()) add(second.getName().substr(1));
                if ((family == "/DeviceN" || family == "/NChannel") && second.isArray())
                    for (int i = 0; i < second.getArrayNItems(); ++i)
                        if (second.getArrayItem(i).isName())
                            add(second.getArrayItem(i).getName().substr(1));
            }
            for (int i = 0; i < n; ++i) {
                QPDFObjectHandle item = o.getArrayItem(i);
                if (!item.isIndirect()) walk(item);
            }
        } else if (o.isDictionary() || o.isStream()) {
            QPDFObjectHandle d = o.isStream() ? o.getDict() : o;
            for (const std::string& key : d.getKeys()) {
                QPDFObjectHandle v = d.getKey(key);
                if (key == "/TLVA_SpotColor") stored(v);
                if (!v.isIndirect()) walk(v);
            }
        }
    }

    // Every string and name below a stored definition, references followed.
    void stored(QPDFObjectHandle o) {
        if (o.isIndirect() && !seen.insert(o.getObjGen()).second) return;
        if (o.isString()) add(o.getStringValue());
        if (o.isName()) add(o.getName().substr(1));
        if (o.isArray())
            for (int i = 0; i < o.getArrayNItems(); ++i) stored(o.getArrayItem(i));
        if (o.isDictionary() || o.isStream()) {
            QPDFObjectHandle d = o.isStream() ? o.getDict() : o;
            for (const std::string& key : d.getKeys()) stored(d.getKey(key));
        }
    }
};

void printNames(QPDF& q) {
    Names names;
    for (QPDFObjectHandle o : q.getAllObjects()) names.walk(o);
    names.walk(q.getTrailer());
    for (const std::string& s : names.found) {
        for (unsigned char c : s) std::printf("%02x", c);
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "pages") != 0 && std::strcmp(argv[1], "names") != 0)) {
        std::fprintf(stderr, "usage: corpus_probe pages|names FILE\n");
        return 2;
    }
    try {
        QPDF q;
        q.setSuppressWarnings(true);
        q.processFile(argv[2]);
        if (std::strcmp(argv[1], "pages") == 0)
            printPages(q);
        else
            printNames(q);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corpus_probe: %s\n", e.what());
        return 2;
    }
    return 0;
}
