// Writes one of the benchmarks' large documents, for the whole-process
// benchmark (bench/process_bench.py):
//   make_big_pdf PAGES OUT.pdf [--object-streams] [--text]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "bench/big_pdf.h"

// Checks the options and then the page count before bench::writeBigPdf is called, so a bad command
// line exits with 2 and writes nothing, while an exception from the writer exits with 1.
int main(int argc, char** argv) {
    bench::BigPdfSpec spec;
    bool usage = argc < 3;
    // Options follow the two positional arguments; an unknown one sets usage, which also ends the
    // loop.
    for (int i = 3; i < argc && !usage; ++i) {
        if (std::strcmp(argv[i], "--object-streams") == 0)
            spec.objectStreams = true;
        else if (std::strcmp(argv[i], "--text") == 0)
            spec.text = true;
        else
            usage = true;
    }
    if (usage) {
        std::fprintf(stderr, "usage: make_big_pdf PAGES OUT.pdf [--object-streams] [--text]\n");
        return 2;
    }
    // atoi gives 0 for text without leading digits, so "abc" fails the check below.
    spec.pages = std::atoi(argv[1]);
    if (spec.pages < 1) {
        std::fprintf(stderr, "make_big_pdf: PAGES must be at least 1\n");
        return 2;
    }
    try {
        bench::writeBigPdf(argv[2], spec);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_big_pdf: %s\n", e.what());
        return 1;
    }
    return 0;
}
