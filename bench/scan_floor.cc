// The scan's floor as a whole process, for the whole-process benchmark
// (bench/process_bench.py): QPDF alone reading every page's "ColorSpace"
// dictionary and decoding each tint transform, as BM_ScanFloor does, from
// the file read whole (bench::qpdfProcessWhole).
//   scan_floor FILE.pdf
// Prints the number of tint transforms read.
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdio>
#include <exception>

#include "bench/big_pdf.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scan_floor FILE.pdf\n");
        return 2;
    }
    long transforms = 0;
    size_t decoded = 0;
    try {
        bench::qpdfForEachColorSpace(argv[1], [&](QPDFObjectHandle space) {
            if (!space.isArray() || space.getArrayNItems() < 4) return;
            QPDFObjectHandle fn = space.getArrayItem(3);
            if (fn.isStream()) {
                decoded += fn.getStreamData(qpdf_dl_generalized)->getSize();
                ++transforms;
            } else if (fn.isDictionary()) {
                decoded += static_cast<size_t>(fn.getKey("/C1").getArrayNItems());
                ++transforms;
            }
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scan_floor: %s\n", e.what());
        return 1;
    }
    std::printf("%ld transforms, %zu bytes\n", transforms, decoded);
    return 0;
}
