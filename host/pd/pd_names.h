// Names as QPDF's writer needs them. The writer of some QPDF releases
// writes the byte '#' of a name as it is, although in a file '#' starts an
// escape: the name whose bytes are "A#B 41" goes out as "/A#B#2041" and
// reads back as another name. Where the writer has that fault, a
// WritableNames spells every '#' of the names the writer will write as the
// three bytes "#23" for as long as it lives, which the writer passes
// through and a reader turns back into '#'; then it puts every name back.
#pragma once

#include <qpdf/QPDF.hh>

#include <functional>
#include <vector>

namespace host::pd {

// Lives across one QPDFWriter::write() of `qpdf`; nothing else may read or
// change the document meanwhile. Where the writer escapes '#' itself it does
// nothing. Otherwise construction walks the objects reachable from the
// trailer once, and destruction leaves every container holding the very
// name objects and keys it held before (handles into the document stay
// valid). It raises what QPDF raises while reading objects, with the
// document as it was.
class WritableNames {
public:
    explicit WritableNames(QPDF& qpdf);
    ~WritableNames();
    WritableNames(const WritableNames&) = delete;
    WritableNames& operator=(const WritableNames&) = delete;

private:
    void escapeAll();
    void escapeDict(QPDFObjectHandle dict, std::vector<QPDFObjectHandle>& todo);
    void escapeArray(QPDFObjectHandle array, std::vector<QPDFObjectHandle>& todo);
    void escapeIndirectName(QPDFObjectHandle name);
    void restore();

    QPDF& qpdf_;
    std::vector<std::function<void()>> undo_;  // run last to first
};

}  // namespace host::pd
