/*
 * Generates PDF files full of Separation colour spaces and offers the QPDF-only steps that read
 * such files back. A caller asks for a file by name; on the first request a forked child builds
 * and writes it, and the parent remembers the path in a map that lives as long as the process. On
 * the reading side, a file is loaded whole into a caller's buffer and parsed there, after which
 * each page's colour spaces are looked up through the page tree.
 */
#include "bench/big_pdf.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace bench {
namespace {

// The variant picks both the function type (even: type 2, odd: type 4) and the ink mix, which
// repeats after 210 variants. Variant 3 gives a type 4 function with c = 0.6, m = 0 and y = 3/7.
QPDFObjectHandle separation(QPDF& pdf, const std::string& name, int variant) {
    double c = (variant % 5) / 5.0, m = (variant % 3) / 3.0, y = (variant % 7) / 7.0;
    QPDFObjectHandle fn;
    if (variant % 2 == 0) {
        fn = QPDFObjectHandle::parse("<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0 0] /C1 [" +
                                     std::to_string(c) + " " + std::to_string(m) + " " +
                                     std::to_string(y) + " 0.1] >>");
    } else {
        // Each dup/mul/exch round leaves one scaled ink below the untouched tint, and the last mul
        // consumes the tint itself. Input t thus ends as t*c, t*m, t*y, t*0.2, the four outputs
        // /Range declares.
        std::string program = "{dup " + std::to_string(c) + " mul exch dup " + std::to_string(m) +
                              " mul exch dup " + std::to_string(y) + " mul exch 0.2 mul}";
        fn = pdf.newStream(program);
        fn.replaceDict(QPDFObjectHandle::parse(
            "<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] >>"));
        // The replaced dictionary has no /Length, so it is set again here.
        fn.getDict().replaceKey("/Length", QPDFObjectHandle::newInteger(program.size()));
    }
    QPDFObjectHandle cs = QPDFObjectHandle::newArray();
    cs.appendItem(QPDFObjectHandle::newName("/Separation"));
    cs.appendItem(QPDFObjectHandle::newName("/" + name));
    cs.appendItem(QPDFObjectHandle::newName("/DeviceCMYK"));
    cs.appendItem(variant % 2 == 0 ? fn : pdf.makeIndirectObject(fn));
    // Being indirect, a shared space is stored once and the pages only refer to it.
    return pdf.makeIndirectObject(cs);
}

}  // namespace

void writeBigPdf(const std::string& path, const BigPdfSpec& spec) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);
    // An odd count rounds down: 5 spaces per page give 2 shared and 3 own.
    int shared = spec.spacesPerPage / 2;
    std::vector<QPDFObjectHandle> sharedSpaces;
    QPDFObjectHandle font;  // one font, made at the first page of text
    constexpr int kTextLines = 60;
    for (int i = 0; i < shared; ++i)
        sharedSpaces.push_back(separation(pdf, "Shared" + std::to_string(i), i));
    for (int p = 0; p < spec.pages; ++p) {
        QPDFObjectHandle colorSpaces = QPDFObjectHandle::newDictionary();
        for (int i = 0; i < spec.spacesPerPage; ++i) {
            std::string key = "/CS" + std::to_string(i);
            colorSpaces.replaceKey(
                key, i < shared
                         ? sharedSpaces[i]
                         : separation(pdf, "Page" + std::to_string(p) + "Spot" + std::to_string(i),
                                      p + i));
        }
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/ColorSpace", colorSpaces);
        // The content paints with CS0, so spacesPerPage must be at least 1.
        std::string content = "/CS0 cs 1 scn 0 0 100 100 re f\n";
        if (spec.text) {
            if (!font.isInitialized())
                font = pdf.makeIndirectObject(
                    QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                            "/Encoding /WinAnsiEncoding >>"));
            resources.replaceKey("/Font", QPDFObjectHandle::parse("<< >>"));
            resources.getKey("/Font").replaceKey("/F1", font);
            content += "0 g BT /F1 10 Tf 12 TL 56 740 Td\n";
            // The ' operator moves down 12 points before showing its string, so the baselines run
            // from 728 to 20, inside the 792-point page.
            for (int line = 0; line < kTextLines; ++line)
                content += "(Page " + std::to_string(p + 1) + ", line " + std::to_string(line + 1) +
                           ": the quick brown fox jumps over the lazy dog, " +
                           std::to_string((p * 31 + line * 7) % 1000) + " times.) '\n";
            content += "ET\n";
        }
        QPDFObjectHandle page =
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.newStream(content));
        pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    QPDFWriter w(pdf, path.c_str());
    if (spec.objectStreams) w.setObjectStreamMode(qpdf_o_generate);
    w.write();
}

// Only the name is the key: a repeated name returns the first file whatever the spec, so different
// specs need different names.
std::string bigPdfPath(const std::string& name, const BigPdfSpec& spec) {
    static std::map<std::string, std::string> made;
    auto it = made.find(name);
    if (it != made.end()) return it->second;
    std::string path =
        (std::filesystem::temp_directory_path() / ("pdfhost-bench-" + name + ".pdf")).string();
    // Written by a child process, so that building the document does not
    // count in the benchmark's own peak memory.
    pid_t child = fork();
    if (child == 0) {
        int status = 0;
        try {
            writeBigPdf(path, spec);
        } catch (...) {
            // An exception must not leave the child, which would otherwise carry on running the
            // caller's code as a second process.
            status = 1;
        }
        // _exit skips the exit handlers and stdio buffers inherited from the parent.
        _exit(status);
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        throw std::runtime_error("cannot write " + path);
    // Recorded only after success, so a failed write is tried again on the next call.
    made[name] = path;
    return path;
}

void qpdfProcessWhole(QPDF& pdf, const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that did not open has failbit set without eofbit and throws here.
    if (!in.good() && !in.eof()) throw std::runtime_error("cannot read " + path);
    pdf.processMemoryFile(path.c_str(), bytes.data(), bytes.size());
}

QPDFObjectHandle qpdfColorSpaces(QPDFObjectHandle node) {
    constexpr int kMaxTreeDepth = 64;
    QPDFObjectHandle res = node.getKey("/Resources");
    // The nearest /Resources dictionary wins, and the depth limit ends the climb when /Parent
    // links form a loop.
    for (int depth = 0; !res.isDictionary() && depth < kMaxTreeDepth; ++depth) {
        node = node.getKey("/Parent");
        if (!node.isDictionary()) break;
        res = node.getKey("/Resources");
    }
    return res.isDictionary() ? res.getKey("/ColorSpace") : QPDFObjectHandle::newNull();
}

}  // namespace bench
