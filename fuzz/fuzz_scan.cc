// Scans arbitrary bytes, opened as a PDF through the host, into the spot
// table; stores the table into the document and scans it again, so that
// the stored definitions are read back from hostile and from our own
// dictionaries; and after each scan writes the comment block of a print
// job, which must stay a sequence of whole comment lines: each ended by one
// CR, no other CR or LF anywhere, whatever bytes the names hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

[[noreturn]] void fail(const char* what, const std::string& line) {
    std::fprintf(stderr, "fuzz_scan: %s in line of %zu bytes:\n", what, line.size());
    for (unsigned char c : line) std::fprintf(stderr, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

void checkCommentBlock() {
    ASStm stm = host::streamHandle(host::callbackWriteStream([&](const char* p, size_t n) {
        std::string line(p, n);
        if (line.empty() || line.back() != '\r') fail("no CR at the end", line);
        if (line.find_first_of("\r\n") != line.size() - 1) fail("CR or LF inside", line);
        if (line[0] != '%') fail("not a comment", line);
    }));
    spotWriteDsc(nullptr, stm);
    ASStmClose(stm);
}

void scanAndCheck(AVDoc doc) {
    try {
        spotScanDocument(doc);
    } catch (const HostError&) {
        // The scan leaves a host error to the host; the table keeps what the
        // earlier pages gave.
    }
    checkCommentBlock();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::prepareScan();

    fuzz::MemFile file(data, size);
    AVDoc doc = nullptr;
    try {
        doc = host::av::openDocument(file.path());
    } catch (const HostError&) {
        return 0;
    }
    scanAndCheck(doc);
    try {
        spotDefsWrite(AVDocGetPDDoc(doc));
    } catch (const HostError&) {
        // Taking the first page failed; nothing was written.
    }
    spotTableClear();
    scanAndCheck(doc);

    spotTableClear();
    spotDefsDict = CosNewNull();
    host::av::closeDocument(doc);
    return 0;
}
