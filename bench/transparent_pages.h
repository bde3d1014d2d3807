// The corpus pages with transparency that the separation benchmarks
// (flatten_bench, sep_preview_bench) measure: a small page, a slide and an
// A2 specimen. They come from ../shared/corpus (PDFHOST_CORPUS_DIR); a
// benchmark of a missing file is skipped with its name.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace bench {

struct TransparentPage {
    const char* file;  // below the corpus folder
    int page;          // 1-based
};

inline constexpr TransparentPage kTransparentPages[] = {
    {"public/pymupdf__test_4466.pdf", 1},
    {"debian/texlive-publishers-doc__beamerthemeuantwerpenuserguide.pdf", 35},
    {"debian/texlive-fonts-extra-doc__BIA_AtkinsonHyerlegible-Specimen_200210.pdf", 2},
};

inline std::string corpusPath(const TransparentPage& c) {
    return std::string(PDFHOST_CORPUS_DIR) + "/" + c.file;
}

// Whether the page's file is there; skips the benchmark when it is not.
inline bool present(benchmark::State& state, const TransparentPage& c) {
    if (std::filesystem::exists(corpusPath(c))) return true;
    state.SkipWithError(("no " + corpusPath(c)).c_str());
    return false;
}

}  // namespace bench
