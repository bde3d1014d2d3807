// The scan's floor as a whole process, for the whole-process benchmark
// (bench/process_bench.py): QPDF alone reading every page's "ColorSpace"
// dictionary and decoding each tint transform, as BM_ScanFloor does. The
// file is read whole first and QPDF parses it from memory: QPDF reading a
// file itself moves about it a few bytes at a time through stdio, which the
// host avoids with its own 64 KiB blocks, so a floor reading that way
// would be slower than the job it stands under.
//   scan_floor FILE.pdf
// Prints the number of tint transforms read.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "bench/big_pdf.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scan_floor FILE.pdf\n");
        return 2;
    }
    long transforms = 0;
    size_t bytes = 0;
    try {
        std::ifstream in(argv[1], std::ios::binary);
        const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.good() && !in.eof()) throw std::runtime_error("cannot read the file");
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile(argv[1], file.data(), file.size());
        for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            QPDFObjectHandle cs = bench::qpdfColorSpaces(page.getObjectHandle());
            if (!cs.isDictionary()) continue;
            for (auto const& key : cs.getKeys()) {
                QPDFObjectHandle space = cs.getKey(key);
                if (!space.isArray() || space.getArrayNItems() < 4) continue;
                QPDFObjectHandle fn = space.getArrayItem(3);
                if (fn.isStream()) {
                    bytes += fn.getStreamData(qpdf_dl_generalized)->getSize();
                    ++transforms;
                } else if (fn.isDictionary()) {
                    bytes += static_cast<size_t>(fn.getKey("/C1").getArrayNItems());
                    ++transforms;
                }
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scan_floor: %s\n", e.what());
        return 1;
    }
    std::printf("%ld transforms, %zu bytes\n", transforms, bytes);
    return 0;
}
