// The scan's lighter floor as a whole process, for the whole-process
// benchmark (bench/process_bench.py): the walk of bench/scan_floor.cc, for
// every ink a document prints, done with MuPDF's object reader instead of
// QPDF. For each page: its "ColorSpace" resources (inherited through the
// page tree), then what its resources reach (form XObjects through their
// own resources, images' colour spaces, tiling patterns' resources, shading
// patterns' and shadings' colour spaces, soft masks' group forms), then the
// normal appearances of its annotations that print. A Separation space
// gives its colorant, a DeviceN space the colorants of its "Colorants"
// dictionary or its own names; Indexed and Pattern spaces their base. Each
// colour's tint transform is read whole (a stream's data decoded, a
// stitching function's parts, an exponential's entries). Each object is
// visited once, as the scan visits it. MuPDF keeps the objects it has
// loaded for the document's life, as QPDF does; its objects are smaller.
//   scan_floor_mupdf FILE.pdf
// Prints the number of colours found and of tint transforms read, as
// bench/scan_floor does (the benchmark checks that the two agree).
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdio>
#include <set>
#include <string>
#include <unordered_set>

namespace {

constexpr int kMaxDepth = 32;

// Process colours and the two special names are no spot colours.
bool isSpot(const char* name) {
    for (const char* other : {"Cyan", "Magenta", "Yellow", "Black", "All", "None"})
        if (std::string(name) == other) return false;
    return true;
}

struct Walk {
    explicit Walk(fz_context* c) : ctx(c) {}
    fz_context* ctx;
    std::set<std::pair<int, int>> visited;
    std::unordered_set<std::string> colours;
    long transforms = 0;
    size_t decoded = 0;

    // False when `obj` (an indirect object) was met before.
    bool first(pdf_obj* obj) {
        return !pdf_is_indirect(ctx, obj) ||
               visited.insert({pdf_to_num(ctx, obj), pdf_to_gen(ctx, obj)}).second;
    }

    pdf_obj* get(pdf_obj* dict, const char* key) { return pdf_dict_gets(ctx, dict, key); }

    void function(pdf_obj* fn, int depth) {
        if (depth > kMaxDepth) return;
        if (pdf_is_array(ctx, fn)) {
            for (int i = 0, n = pdf_array_len(ctx, fn); i < n; ++i)
                function(pdf_array_get(ctx, fn, i), depth + 1);
            return;
        }
        ++transforms;
        if (pdf_is_stream(ctx, fn)) {
            fz_buffer* data = pdf_load_stream(ctx, fn);
            decoded += data->len;
            fz_drop_buffer(ctx, data);
            return;
        }
        if (!pdf_is_dict(ctx, fn)) return;
        for (const char* key : {"Domain", "Range", "C0", "C1", "N", "Bounds", "Encode"})
            if (get(fn, key)) ++decoded;
        pdf_obj* parts = get(fn, "Functions");
        if (pdf_is_array(ctx, parts))
            for (int i = 0, n = pdf_array_len(ctx, parts); i < n; ++i)
                function(pdf_array_get(ctx, parts, i), depth + 1);
    }

    void addName(pdf_obj* name) {
        if (pdf_is_name(ctx, name) && isSpot(pdf_to_name(ctx, name)))
            colours.insert(pdf_to_name(ctx, name));
    }

    void space(pdf_obj* cs, int depth) {
        if (!pdf_is_array(ctx, cs) || pdf_array_len(ctx, cs) < 2 || depth > kMaxDepth) return;
        pdf_obj* family = pdf_array_get(ctx, cs, 0);
        if (!pdf_is_name(ctx, family)) return;
        const std::string f = pdf_to_name(ctx, family);
        const int n = pdf_array_len(ctx, cs);
        if (f == "Separation" && n >= 4) {
            if (!first(cs)) return;  // a space shared by many pages, decoded once
            addName(pdf_array_get(ctx, cs, 1));
            function(pdf_array_get(ctx, cs, 3), 0);
        } else if (f == "DeviceN" && n >= 4) {
            pdf_obj* attributes = pdf_array_get(ctx, cs, 4);
            pdf_obj* colorants =
                pdf_is_dict(ctx, attributes) ? get(attributes, "Colorants") : attributes;
            if (pdf_is_dict(ctx, colorants) && first(cs)) {
                for (int i = 0, m = pdf_dict_len(ctx, colorants); i < m; ++i)
                    space(pdf_dict_get_val(ctx, colorants, i), depth + 1);
            } else if (pdf_is_array(ctx, pdf_array_get(ctx, cs, 1)) && first(cs)) {
                pdf_obj* names = pdf_array_get(ctx, cs, 1);
                for (int i = 0, m = pdf_array_len(ctx, names); i < m; ++i)
                    addName(pdf_array_get(ctx, names, i));
                function(pdf_array_get(ctx, cs, 3), 0);
            }
        } else if (f == "Indexed" || f == "Pattern") {
            if (depth == 0) space(pdf_array_get(ctx, cs, 1), depth + 1);
        }
    }

    void spaces(pdf_obj* dict) {
        if (!pdf_is_dict(ctx, dict)) return;
        for (int i = 0, n = pdf_dict_len(ctx, dict); i < n; ++i)
            space(pdf_dict_get_val(ctx, dict, i), 0);
    }

    void content(pdf_obj* stream, int depth) {
        if (depth > kMaxDepth || !first(stream)) return;
        resources(get(stream, "Resources"), depth + 1, true);
    }

    void shading(pdf_obj* sh) {
        if (pdf_is_dict(ctx, sh) && first(sh)) space(get(sh, "ColorSpace"), 0);
    }

    bool isInt(pdf_obj* obj, int value) {
        return pdf_is_int(ctx, obj) && pdf_to_int(ctx, obj) == value;
    }

    void resources(pdf_obj* res, int depth, bool withSpaces) {
        if (!pdf_is_dict(ctx, res) || depth > kMaxDepth) return;
        if (withSpaces) spaces(get(res, "ColorSpace"));
        pdf_obj* xobjects = get(res, "XObject");
        if (pdf_is_dict(ctx, xobjects))
            for (int i = 0, n = pdf_dict_len(ctx, xobjects); i < n; ++i) {
                pdf_obj* x = pdf_dict_get_val(ctx, xobjects, i);
                if (!pdf_is_stream(ctx, x)) continue;
                pdf_obj* subtype = get(x, "Subtype");
                if (pdf_name_eq(ctx, subtype, PDF_NAME(Form)))
                    content(x, depth);
                else if (pdf_name_eq(ctx, subtype, PDF_NAME(Image)) && first(x))
                    space(get(x, "ColorSpace"), 0);
            }
        pdf_obj* patterns = get(res, "Pattern");
        if (pdf_is_dict(ctx, patterns))
            for (int i = 0, n = pdf_dict_len(ctx, patterns); i < n; ++i) {
                pdf_obj* pattern = pdf_dict_get_val(ctx, patterns, i);
                if (!pdf_is_dict(ctx, pattern)) continue;
                pdf_obj* type = get(pattern, "PatternType");
                if (isInt(type, 1) && pdf_is_stream(ctx, pattern))
                    content(pattern, depth);
                else if (isInt(type, 2))
                    shading(get(pattern, "Shading"));
            }
        pdf_obj* shadings = get(res, "Shading");
        if (pdf_is_dict(ctx, shadings))
            for (int i = 0, n = pdf_dict_len(ctx, shadings); i < n; ++i)
                shading(pdf_dict_get_val(ctx, shadings, i));
        pdf_obj* states = get(res, "ExtGState");
        if (pdf_is_dict(ctx, states))
            for (int i = 0, n = pdf_dict_len(ctx, states); i < n; ++i) {
                pdf_obj* gs = pdf_dict_get_val(ctx, states, i);
                if (!pdf_is_dict(ctx, gs)) continue;
                pdf_obj* mask = get(gs, "SMask");
                if (pdf_is_dict(ctx, mask) && pdf_is_stream(ctx, get(mask, "G")))
                    content(get(mask, "G"), depth);
            }
    }

    void annotations(pdf_obj* page) {
        pdf_obj* annots = get(page, "Annots");
        if (!pdf_is_array(ctx, annots)) return;
        for (int i = 0, n = pdf_array_len(ctx, annots); i < n; ++i) {
            pdf_obj* annot = pdf_array_get(ctx, annots, i);
            if (!pdf_is_dict(ctx, annot)) continue;
            pdf_obj* flags = get(annot, "F");
            if (!pdf_is_int(ctx, flags) || !(pdf_to_int(ctx, flags) & 4) ||
                (pdf_to_int(ctx, flags) & 2))
                continue;
            pdf_obj* ap = get(annot, "AP");
            pdf_obj* normal = pdf_is_dict(ctx, ap) ? get(ap, "N") : ap;
            if (pdf_is_stream(ctx, normal))
                content(normal, 0);
            else if (pdf_is_dict(ctx, normal))
                for (int j = 0, m = pdf_dict_len(ctx, normal); j < m; ++j)
                    if (pdf_is_stream(ctx, pdf_dict_get_val(ctx, normal, j)))
                        content(pdf_dict_get_val(ctx, normal, j), 0);
        }
    }

    void page(pdf_obj* page) {
        pdf_obj* res = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
        if (pdf_is_dict(ctx, res)) {
            spaces(get(res, "ColorSpace"));
            if (first(res)) resources(res, 0, false);
        }
        annotations(page);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scan_floor_mupdf FILE.pdf\n");
        return 2;
    }
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) return 1;
    Walk walk(ctx);
    pdf_document* doc = nullptr;
    int status = 0;
    fz_var(doc);
    fz_try(ctx) {
        doc = pdf_open_document(ctx, argv[1]);
        // The page tree's map, so that finding page N is not a walk of the
        // kids before it (MuPDF drops it with the document).
        pdf_load_page_tree(ctx, doc);
        for (int p = 0, n = pdf_count_pages(ctx, doc); p < n; ++p)
            walk.page(pdf_lookup_page_obj(ctx, doc, p));
        pdf_drop_page_tree(ctx, doc);
    }
    fz_always(ctx) { pdf_drop_document(ctx, doc); }
    fz_catch(ctx) {
        std::fprintf(stderr, "scan_floor_mupdf: %s\n", fz_caught_message(ctx));
        status = 1;
    }
    fz_drop_context(ctx);
    if (status == 0)
        std::printf("%zu colours, %ld transforms, %zu bytes\n", walk.colours.size(),
                    walk.transforms, walk.decoded);
    return status;
}
