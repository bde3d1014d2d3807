/*
 * Opens a PDF from a path or from memory in a MuPDF context of its own, and turns MuPDF's longjmp
 * errors into C++ exceptions or a zero page count.
 */
#include "host/sep/mupdf_document.h"

#include "host/sep/separations.h"

namespace host::sep {
namespace {

// MuPDF's own cache of decoded fonts and images, per document.
constexpr size_t kStoreBytes = 64u << 20;

void quiet(void*, const char*) {}

}  // namespace

MuDocument::MuDocument(const std::string& path, const std::string* bytes) {
    ctx = fz_new_context(nullptr, nullptr, kStoreBytes);
    if (!ctx) throw Error("MuPDF could not start");
    fz_set_warning_callback(ctx, quiet, nullptr);
    fz_set_error_callback(ctx, quiet, nullptr);
    // What fz_try changes and fz_always or fz_catch reads is volatile
    // (the error unwinds by longjmp).
    pdf_document* volatile opened = nullptr;
    fz_buffer* volatile buf = nullptr;
    fz_stream* volatile stm = nullptr;
    volatile bool failed = false;
    fz_try(ctx) {
        if (bytes) {
            // The buffer borrows the bytes and makes no copy.
            buf = fz_new_buffer_from_shared_data(
                ctx, reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
            stm = fz_open_buffer(ctx, buf);
            opened = pdf_open_document_with_stream(ctx, stm);
        } else {
            opened = pdf_open_document(ctx, path.c_str());
        }
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stm);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) { failed = true; }
    // Thrown only after the fz_try block has ended. The destructor does not run for a constructor
    // that throws, so the context is dropped here.
    if (failed) {
        fz_drop_context(ctx);
        throw Error("MuPDF cannot read the document");
    }
    doc = opened;
}

MuDocument::~MuDocument() {
    // The document goes first, because dropping it needs a live context.
    pdf_drop_document(ctx, doc);
    fz_drop_context(ctx);
}

int MuDocument::pageCount() const {
    volatile int n = 0;
    fz_try(ctx) { n = pdf_count_pages(ctx, doc); }
    fz_catch(ctx) { n = 0; }
    return n;
}

}  // namespace host::sep
