// Writes one of the benchmarks' large documents, for the whole-process
// benchmark (bench/process_bench.py):
//   make_big_pdf PAGES OUT.pdf [--object-streams]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "bench/big_pdf.h"

// Turns the arguments into a BigPdfSpec for bench::writeBigPdf; exit status 2 means bad arguments,
// 1 a std::exception while writing.
int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--object-streams") != 0)) {
        std::fprintf(stderr, "usage: make_big_pdf PAGES OUT.pdf [--object-streams]\n");
        return 2;
    }
    bench::BigPdfSpec spec;
    // Text without a leading number, such as "abc", gives 0 and is refused below.
    spec.pages = std::atoi(argv[1]);
    // The count suffices: a fourth argument got past the usage check only by being
    // --object-streams.
    spec.objectStreams = argc == 4;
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
