// The stored definitions read back from hostile page dictionaries. An input
// that starts with "%PDF" is opened as it is; any other is read as a recipe
// for a small, well-formed PDF (pages, Separation and DeviceN spaces, and a
// /TLVA_SpotColor value on each page whose dictionary, entries and values
// are taken from the bytes), so that most inputs reach the read-back
// rather than the file parser's repairs.
//
// Each document is scanned through the real host; the scan offers its
// colours to the stored entries and places the stored records at its end.
// Then the table must be sound (lists linked, names unique and in one list
// only, the plate order and numbering, the counters), the comment block of
// a print job must stay whole comment lines, and what was read must write
// back and read again to the same table: the arrangement a user saved is
// the arrangement the next open shows. Writing must leave the document's
// pages where they were.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "analysis/doc_scan.h"
#include "defs/spot_defs.h"
#include "dsc/spot_dsc.h"
#include "fuzz/fuzz_plugin.h"
#include "fuzz/fuzz_support.h"
#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host_services/host_services.h"
#include "table/spot_table.h"
#include "tests/support/connect_plugin.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "fuzz_defs: %s %s\n", what, detail.c_str());
    std::abort();
}

// ---- The recipe -------------------------------------------------------------

// The input's bytes, taken from the front; zeros once they run out.
class Recipe {
public:
    Recipe(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    unsigned pick(unsigned n) { return byte() % n; }
    bool chance(unsigned inEight) { return pick(8) < inEight; }
    int32_t int32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        return static_cast<int32_t>(v);
    }
    std::string bytes(size_t n) {
        std::string s;
        while (n-- && p_ < end_) s += static_cast<char>(*p_++);
        return s;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// `raw` as a PDF name token: every byte that is not a plain regular
// character is written as #xx, so any byte, NUL included, may be asked for.
std::string nameToken(const std::string& raw) {
    static const char* delimiters = "()<>[]{}/%#";
    std::string s = "/";
    for (unsigned char c : raw) {
        if (c > 0x20 && c < 0x7f && !std::strchr(delimiters, c)) {
            s += static_cast<char>(c);
        } else {
            char esc[4];
            std::snprintf(esc, sizeof esc, "#%02X", c);
            s += esc;
        }
    }
    return s;
}

const char* const kWords[] = {
    "Gold",    "Teal",          "Cyan",    "Magenta", "Yellow",    "Black", "All",
    "None",    "PANTONE 871 C", "Varnish", "Process", "B",         "V1",    "Layer",
    "Opacity", "Overprint",     "Merged",  "SpotDef", "Not_Ready",
};
const char* const kLayerTexts[] = {
    "Process", "P",       "B",  "B0",     "B1",  "V",   "V1", "V2", "V0",   "V-1",
    "V32767",  "V32768",  "V7", "V99999", "5",   "X",   "",   "p",  "b",    "v3",
    "Base",    "Varnish", "-",  "V+1",    "V 1", "V1x", "7",  "P5", "Vnan", "V-32768",
};
const char* const kEntryKeys[] = {"Layer", "Opacity", "Overprint", "Merged", "SpotDef"};

struct Builder {
    explicit Builder(Recipe& recipe) : in(recipe) {}
    Recipe& in;
    std::vector<std::string> names;
    int pages = 1;
    int maxObject = 0;

    std::string colourName() {
        if (in.chance(4)) return kWords[in.pick(std::size(kWords))];
        return in.bytes(in.pick(72));
    }
    std::string key() {
        if (!names.empty() && in.chance(5)) return names[in.pick(names.size())];
        if (in.chance(4)) return kEntryKeys[in.pick(std::size(kEntryKeys))];
        return colourName();
    }
    std::string integer() {
        switch (in.pick(4)) {
            case 0:
                return std::to_string(static_cast<int>(in.pick(48)) - 4);
            case 1:
                return std::to_string(in.int32());
            case 2:
                return std::to_string(static_cast<int64_t>(in.int32()) * 65536 + in.int32());
            default:
                return std::to_string(32760 + static_cast<int>(in.pick(16)));
        }
    }
    std::string real() {
        switch (in.pick(4)) {
            case 0: {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%d.%04u", static_cast<int>(in.pick(4)) - 1,
                              static_cast<unsigned>(in.byte()) * 39);
                return buf;
            }
            case 1:
                return std::to_string(in.int32()) + "." + std::to_string(in.byte());
            case 2:
                return "." + std::to_string(in.int32() & 0x7fffffff);
            default:
                return std::to_string(in.int32()) + std::string(in.pick(24), '0') + ".5";
        }
    }
    std::string ref() { return std::to_string(in.pick(64)) + " 0 R"; }

    // Any value, a few levels deep.
    std::string value(int depth = 0) {
        switch (in.pick(depth > 2 ? 9 : 11)) {
            case 0:
                return "null";
            case 1:
                return in.chance(4) ? "true" : "false";
            case 2:
                return integer();
            case 3:
                return real();
            case 4: {
                std::string s = "(";
                for (char c : in.bytes(in.pick(16))) {
                    if (c == '(' || c == ')' || c == '\\') s += '\\';
                    s += c;
                }
                return s + ")";
            }
            case 5:
                return nameToken(colourName());
            case 6:
                return nameToken(kLayerTexts[in.pick(std::size(kLayerTexts))]);
            case 7:
            case 8:
                return ref();
            case 9: {
                std::string s = "[";
                for (unsigned i = in.pick(5); i > 0; --i) s += value(depth + 1) + " ";
                return s + "]";
            }
            default: {
                std::string s = "<<";
                for (unsigned i = in.pick(5); i > 0; --i)
                    s += nameToken(key()) + " " + value(depth + 1) + " ";
                return s + ">>";
            }
        }
    }

    // A stored entry: the five keys, mostly of the types written, and a few
    // others.
    std::string entry() {
        std::string s = "<<";
        const unsigned present = in.byte() | (in.chance(6) ? 0x0f : 0);
        if (present & 1) {
            s += " /Layer ";
            switch (in.pick(6)) {
                case 0:
                case 1:
                    s += integer();
                    break;
                case 2:
                case 3:
                    s += nameToken(kLayerTexts[in.pick(std::size(kLayerTexts))]);
                    break;
                case 4:
                    s += nameToken(in.bytes(in.pick(12)));
                    break;
                default:
                    s += value();
            }
        }
        if (present & 2) s += " /Opacity " + (in.chance(6) ? real() : value());
        if (present & 4)
            s += " /Overprint " + (in.chance(6) ? (in.chance(4) ? "true" : "false") : value());
        if (present & 8)
            s += " /Merged " +
                 (in.chance(6) ? std::string(in.chance(4) ? "true" : "false") : value());
        if (present & 16) s += " /SpotDef " + value();
        if (present & 32) s += " " + nameToken(key()) + " " + value();
        if (present & 64) s += " /Layer " + value();  // a second /Layer
        return s + " >>";
    }

    // The stored dictionary D: an entry for most of the names, under their
    // own or nearly their own key, indirect (objects 40 on) or direct.
    std::string stored() {
        std::string s = "<<";
        for (size_t i = 0; i < names.size(); ++i) {
            if (in.chance(1)) continue;
            std::string k = names[i];
            if (in.chance(1) && !k.empty()) k[in.pick(k.size())] = static_cast<char>(in.byte());
            s += " " + nameToken(k) + " ";
            switch (in.pick(8)) {
                case 0:
                    s += entry();
                    break;
                case 1:
                    s += value();
                    break;
                default:
                    s += std::to_string(40 + i) + " 0 R";
            }
        }
        for (unsigned i = in.pick(3); i > 0; --i) s += " " + nameToken(key()) + " " + value();
        return s + " >>";
    }

    std::string pdf() {
        for (unsigned n = 1 + in.pick(8); n > 0; --n) names.push_back(colourName());
        pages = 1 + static_cast<int>(in.pick(4));

        std::vector<std::string> objects(64);
        objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        std::string kids;
        for (int p = 0; p < pages; ++p) kids += std::to_string(3 + p) + " 0 R ";
        objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
        objects[20] = "stream";  // the shared empty content, written below

        // A Separation space per name (objects 10 on), some of them
        // DeviceN spaces over it and the next name.
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string tint = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0." +
                                     std::to_string(in.pick(10)) + " 0." +
                                     std::to_string(in.pick(10)) + " 0 0." +
                                     std::to_string(in.pick(10)) + "] /N 1 >>";
            if (in.chance(1) && i + 1 < names.size())
                objects[10 + i] = "[/DeviceN [" + nameToken(names[i]) + " " +
                                  nameToken(names[i + 1]) + "] /DeviceCMYK " + tint + "]";
            else
                objects[10 + i] =
                    "[/Separation " + nameToken(names[i]) + " /DeviceCMYK " + tint + "]";
        }

        objects[30] = in.chance(7) ? stored() : value();
        for (size_t i = 0; i < names.size(); ++i)
            objects[40 + i] = in.chance(7) ? entry() : value();
        for (int i = 50; i < 56; ++i)
            if (in.chance(2)) objects[i] = value();

        for (int p = 0; p < pages; ++p) {
            std::string spaces;
            const unsigned mask = in.byte() | (p == 0 ? 1 : 0);
            for (size_t i = 0; i < names.size(); ++i)
                if (mask & (1u << i))
                    spaces += "/CS" + std::to_string(i) + " " + std::to_string(10 + i) + " 0 R ";
            std::string page =
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 20 0 R "
                "/Resources << /ColorSpace << " +
                spaces + ">> >>";
            switch (in.pick(8)) {
                case 0:
                    break;  // no stored definitions on this page
                case 1:
                    page += " /TLVA_SpotColor " + stored();
                    break;
                case 2:
                    page += " /TLVA_SpotColor " + value();
                    break;
                default:
                    page += " /TLVA_SpotColor 30 0 R";
            }
            objects[3 + p] = page + " >>";
        }

        std::string out = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
        std::vector<size_t> offsets(objects.size(), 0);
        for (size_t i = 1; i < objects.size(); ++i) {
            if (objects[i].empty()) continue;
            offsets[i] = out.size();
            out += std::to_string(i) + " 0 obj\n";
            if (i == 20)
                out += "<< /Length 0 >>\nstream\n\nendstream";
            else
                out += objects[i];
            out += "\nendobj\n";
        }
        const size_t xref = out.size();
        out += "xref\n0 " + std::to_string(objects.size()) + "\n0000000000 65535 f \n";
        for (size_t i = 1; i < objects.size(); ++i) {
            char line[24];
            std::snprintf(line, sizeof line, "%010zu %05d %c \n", offsets[i],
                          offsets[i] ? 0 : 65535, offsets[i] ? 'n' : 'f');
            out += line;
        }
        out += "trailer\n<< /Root 1 0 R /Size " + std::to_string(objects.size()) +
               " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }
};

// ---- The checks ----------------------------------------------------------------

void checkLinks(const SpotList_t& list, const char* which) {
    const SpotNode_t* prev = nullptr;
    int n = 0;
    for (const SpotNode_t* p = list.head; p; prev = p, p = p->next) {
        if (p->prev != prev) fail(which, "list: broken prev link");
        if (++n > list.count) fail(which, "list: more nodes than its count");
    }
    if (n != list.count || list.tail != prev) fail(which, "list: count or tail wrong");
}

// The opacity as it is stored: in 16.16, rounded (a computed opacity comes
// back rounded so).
std::string storedOpacity(float opacity) {
    const double v = static_cast<double>(opacity) * 65536.0 + 0.5;
    if (std::isnan(v)) return "nan";
    if (v >= 2147483647.0 || v <= -2147483648.0) return "pinned";
    return std::to_string(static_cast<int32_t>(v));
}

std::string recordText(const SpotColor_t& r) {
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  " code %d number %d merged %d opacity %s overprint %d page %" PRId32, r.code,
                  r.number, r.merged, storedOpacity(r.opacity).c_str(), r.overprint, r.page);
    return std::string(r.name, strnlen(r.name, kSpotNameSize)) + buf;
}

// The table's documented invariants (table/spot_table.h, table/spot_color.h).
void checkTable() {
    checkLinks(sepList, "separation");
    checkLinks(processList, "process");

    std::unordered_set<std::string> sepNames;
    for (const SpotList_t* list : {&sepList, &processList}) {
        std::unordered_set<std::string> seen;
        for (const SpotNode_t* n = list->head; n; n = n->next) {
            if (!std::memchr(n->rec.name, '\0', kSpotNameSize)) fail("name not terminated");
            std::string name = n->rec.name;
            if (!seen.insert(name).second) fail("name twice in one list:", name);
            if (list == &sepList)
                sepNames.insert(name);
            else if (sepNames.count(name))
                fail("name in both lists:", name);
        }
    }
    for (const SpotNode_t* n = processList.head; n; n = n->next) {
        if (n->rec.code != spotCodeProcess || n->rec.number != 0 || spotIsProcessName(n->rec.name))
            fail("process list record:", recordText(n->rec));
    }

    // The separation list: parents, plates, varnishes, base; numbers from
    // the neighbours.
    enum { kPlates, kVarnishes, kBase } phase = kPlates;
    const SpotColor_t* above = nullptr;
    int plate = 0, varnish = 0, base = 0, index = 0, parentsSeen = 0;
    const bool parents = spotParentsShown();
    for (const SpotNode_t* n = sepList.head; n; n = n->next, ++index) {
        const SpotColor_t& r = n->rec;
        const std::string what = recordText(r) + " at " + std::to_string(index);
        // The parents head the list in their order, each on its own plate;
        // between them stand only the records merged into them.
        if (spotIsCmykParent(&r)) {
            static const char* const kParents[] = {"Cyan", "Magenta", "Yellow", "Black"};
            if (!parents || parentsSeen >= 4 || r.merged || r.number != parentsSeen + 1 ||
                std::strcmp(r.name, kParents[parentsSeen]) != 0 || (parentsSeen == 0 && index != 0))
                fail("parent:", what);
            ++parentsSeen;
        } else if (spotIsProcessName(r.name)) {
            fail("process colour in the list:", what);
        } else if (parents && parentsSeen < 4 && !r.merged) {
            fail("unmerged record among the parents:", what);
        }
        if (r.merged) {
            if (!above || above->code != r.code || above->number != r.number)
                fail("merged record not below its plate:", what);
        } else if (r.code == spotCodePlate) {
            if (phase != kPlates) fail("plate after varnish or base:", what);
            const int want = above ? plate + 1 : (spotIsCmykParent(&r) ? 1 : kSpotFirstSpotPlate);
            if (r.number != want) fail("plate number:", what);
            plate = r.number;
        } else if (r.code == spotCodeVarnish) {
            if (phase == kBase) fail("varnish after base:", what);
            phase = kVarnishes;
            if (r.number != ++varnish) fail("varnish number:", what);
        } else if (r.code == spotCodeBase) {
            if (phase == kBase || r.number != 0) fail("second or numbered base:", what);
            phase = kBase;
            base = 1;
        } else {
            fail("separation record of code", what);
        }
        if (r.merged && r.code == spotCodePlate && r.number <= kSpotProcessPlates && !parents)
            fail("merged into a hidden process plate:", what);
        above = &r;
    }
    if (plateCount != (plate > kSpotProcessPlates ? plate : kSpotProcessPlates) ||
        varnishCount != varnish || hasBase != base)
        fail("counters:", std::to_string(plateCount) + " " + std::to_string(varnishCount) + " " +
                              std::to_string(hasBase));
}

// Both lists, every field the stored definitions keep or the scan sets.
// The stored form keeps no order among the colours merged into one plate
// (they come back in the order the scan meets them), so each run of merged
// records is listed sorted.
std::string tableText() {
    std::string s;
    for (const SpotList_t* list : {&sepList, &processList}) {
        std::vector<std::string> run;
        auto endRun = [&] {
            std::sort(run.begin(), run.end());
            for (const std::string& line : run) s += line;
            run.clear();
        };
        for (const SpotNode_t* n = list->head; n; n = n->next) {
            if (!n->rec.merged) endRun();
            run.push_back(recordText(n->rec) + "\n");
        }
        endRun();
        s += "--\n";
    }
    return s;
}

void checkCommentBlock() {
    ASStm stm = host::streamHandle(host::callbackWriteStream([&](const char* p, size_t n) {
        std::string line(p, n);
        if (line.empty() || line.back() != '\r' || line.find_first_of("\r\n") != line.size() - 1 ||
            line[0] != '%')
            fail("comment line broken");
    }));
    spotWriteDsc(nullptr, stm);
    ASStmClose(stm);
}

// Scans into an empty table; false when the scan ended on a host error.
bool scan(AVDoc doc) {
    spotTableClear();
    try {
        spotScanDocument(doc);
    } catch (const HostError&) {
        checkTable();
        return false;
    }
    checkTable();
    checkCommentBlock();
    return true;
}

// Writes the table into the document; false when the write did not
// complete or raised.
bool write(PDDoc pd) {
    tableModified = true;
    try {
        spotDefsWrite(pd);
    } catch (const HostError&) {
        return false;
    }
    return !tableModified;
}

// Every page can still be had.
void checkPages(PDDoc pd, ASInt32 count) {
    if (PDDocGetNumPages(pd) != count) fail("page count changed by the write");
    for (ASInt32 i = 0; i < count; ++i) {
        try {
            PDPageRelease(PDDocAcquirePage(pd, i));
        } catch (const HostError&) {
            fail("page lost by the write:", std::to_string(i));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::prepareScan();

    std::string bytes;
    if (size >= 4 && std::memcmp(data, "%PDF", 4) == 0) {
        bytes.assign(reinterpret_cast<const char*>(data), size);
    } else {
        Recipe recipe(data, size);
        bytes = Builder(recipe).pdf();
    }
    // FUZZ_DEFS_PDF=path keeps the document a recipe made, to look at.
    if (const char* keep = std::getenv("FUZZ_DEFS_PDF")) {
        if (FILE* f = std::fopen(keep, "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    fuzz::MemFile file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    AVDoc doc = nullptr;
    try {
        doc = host::av::openDocument(file.path());
    } catch (const HostError&) {
        return 0;
    }
    PDDoc pd = AVDocGetPDDoc(doc);
    ASInt32 pages = 0;
    try {
        pages = PDDocGetNumPages(pd);
    } catch (const HostError&) {
    }

    // Read, write, read again: the second read shows what the first did.
    if (scan(doc)) {
        const std::string first = tableText();
        if (write(pd)) {
            checkPages(pd, pages);
            if (scan(doc) && tableText() != first)
                fail("read back differently after a write:\n", first + "then\n" + tableText());
        }
    }

    spotTableClear();
    spotDefsDict = CosNewNull();
    host::av::closeDocument(doc);
    return 0;
}
