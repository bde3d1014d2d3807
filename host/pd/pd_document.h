// The host's side of a PD document: what host code (the page content
// model, the views) needs beyond the handles of host_pd.h. Plug-ins never
// see this.
//
// A document owns its Cos document and its pages. The page count is the one
// the page tree's root gives (/Count), as readers that trust the tree take
// it, and each page is looked up in the tree by the /Count of its nodes when
// first asked for, so that an open reads no page; a root without a count
// that can stand is walked whole by QPDF at open instead (which repairs
// what it can). Nothing in the host adds or removes pages, so the pages
// found stay valid for the document's life; a plug-in that rewrote the page
// tree through the "Cos" table would be seen only after the document is
// opened again.
//
// In reading mode (host/cos/cos_doc.h) pages are looked up the same way
// through the file reader, and the page objects and resources the "PDModel"
// table gives are the reader's: a scan makes QPDF read no page. A page
// QPDF reads only when host code asks for its handle (page()). Anything
// unusual on the way to a page (a page that is not an indirect dictionary,
// a node the reader refuses) ends reading mode, and QPDF looks it up.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/cos/cos_doc.h"
#include "host/pd/host_pd.h"

namespace host::pd {

// What tells one state of a file from another: a file replaced, or
// rewritten in place, differs in at least one of these.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    // Spelt out: this header is also built as C++17 (QPDF's headers under clang).
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
// The stamp of the file at `path` now (symlinks followed); none when it
// is not a regular file that can be looked at.
std::optional<FileStamp> stampOf(const std::string& path);

class Document {
public:
    // `pages` holds pageCount() entries: the pages found so far, and
    // uninitialized handles for those to be looked up in the page tree.
    Document(cos::Document& cos, std::string path, std::vector<QPDFObjectHandle> pages);

    cos::Document& cos() { return cos_; }
    const std::string& path() const { return path_; }
    void setPath(std::string path) { path_ = std::move(path); }
    int pageCount() const { return static_cast<int>(pages_.size()); }
    // REQUIRES: 0 <= n < pageCount(). A null object where a damaged tree
    // has no page at n.
    QPDFObjectHandle page(int n) const;
    // The page's object and its resources (inheritedResources) as CosObj
    // values: through the reader in reading mode.
    CosObj pageObject(int n) const;
    CosObj pageResources(int n) const;

    // Reading mode: the pages found through the reader at open (each
    // entry a reference, object number 0 where not looked up yet), and the
    // file QPDF reads.
    void setPageRefs(std::vector<cos::FileReader::Ref> refs) { pageRefs_ = std::move(refs); }
    void setFile(std::weak_ptr<void> file) { file_ = std::move(file); }
    const std::weak_ptr<void>& file() const { return file_; }

    // PDDocNeedsSave is set while a change made through the "Cos" table
    // since the last save or clear has not been written.
    ASInt32 flags() const;
    void setFlags(ASInt32 flags) { flags_ |= flags; }
    void clearFlags(ASInt32 flags);

    // The file at path() held the document as it is now when it had this
    // stamp (set at open and after each save).
    void setFileStamp(std::optional<FileStamp> stamp) { fileStamp_ = stamp; }
    const std::optional<FileStamp>& fileStamp() const { return fileStamp_; }

    // Opened with a password: readers other than QPDF cannot read the file,
    // nor bytes encrypted as it is.
    void setLocked(bool locked) { locked_ = locked; }
    bool locked() const { return locked_; }

private:
    cos::Document& cos_;
    std::string path_;
    mutable std::vector<QPDFObjectHandle> pages_;  // uninitialized: not looked up yet
    mutable std::vector<cos::FileReader::Ref> pageRefs_;
    std::weak_ptr<void> file_;

    // The reference of page n found through the reader; none when the
    // document never was in reading mode, or is no longer and the page was
    // not found before (a failed lookup ends reading mode).
    std::optional<cos::FileReader::Ref> pageRef(int n) const;
    ASInt32 flags_ = 0;
    std::uint64_t cleanRevision_ = 0;  // the Cos revision at the last save or clear
    std::optional<FileStamp> fileStamp_;
    bool locked_ = false;
};

// A page handle names its document by id and the page by number, so a
// handle of a closed document is refused instead of followed.
PDPage pageHandle(Document& doc, int n);
struct PageRef {
    Document* doc;
    int number;
};
// Raises hostErrBadParm for a null or unknown handle, or one whose
// document is closed.
PageRef pageFromHandle(PDPage page);

// The page's resource dictionary: its own, or the nearest one up the page
// tree; an uninitialized handle when there is none.
QPDFObjectHandle inheritedResources(QPDFObjectHandle page);

// Whether documents opened from now on may get a file reader (reading
// mode); on unless the environment variable PDFHOST_FILE_READER is "off"
// at the first open. For tests that compare both ways.
void setFileReaderEnabled(bool on);
// Whether the document is in reading mode now.
bool inReadingMode(Document* doc);
// Whether QPDF has read the document's file (it does not until first asked
// for, in reading mode).
bool qpdfOpened(Document* doc);
// How many reads QPDF has made from the document's file so far (each read
// of bytes, whatever its size; 0 once QPDF has let go of the file).
std::uint64_t qpdfFileReads(Document* doc);

// Writes the document to `target` atomically (host/pd/pd_save.cc). Raises
// pdErrWriteFailed; `target` is untouched on failure.
void writeAtomically(QPDF& qpdf, const std::string& target);

}  // namespace host::pd
