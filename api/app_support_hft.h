// The "AppSupport" table: error texts, fixed-number text and byte streams.
#pragma once

#include "pi_types.h"

#define APP_SUPPORT_HFT_NAME "AppSupport"

struct AppSupportHFT {
    size_t size;

    // Writes the message text of `code` into `buffer` (at most bufSize - 1
    // bytes and a NUL) and returns `buffer`. An unknown code gives a text
    // that names the number. REQUIRES: bufSize > 0.
    char* (*ASGetErrorString)(ASErrorCode code, char* buffer, ASInt32 bufSize);

    // Writes `f` as decimal text with at most `precision` digits after the
    // point (trailing zeros dropped) into `buffer` of bufSize bytes.
    void (*ASFixedToCString)(ASFixed f, char* buffer, ASInt32 bufSize, ASInt16 precision);

    // Byte streams. Read and write move itemSize * nItems bytes at most and
    // answer the number of whole items moved (0 at the end of a stream).
    // Raises stmErrClosed on a closed stream, stmErrNotReadable or
    // stmErrNotWritable on the wrong direction, stmErrIO when a file fails.
    size_t (*ASStmRead)(char* ptr, size_t itemSize, size_t nItems, ASStm stm);
    size_t (*ASStmWrite)(const char* ptr, size_t itemSize, size_t nItems, ASStm stm);
    // Closes and frees the stream; null is ignored.
    void (*ASStmClose)(ASStm stm);

    // A read stream over a copy of `len` bytes at `data`.
    ASStm (*ASMemStmRdOpen)(const char* data, size_t len);
    // A read stream over the file at `path`; raises pdErrCannotOpen.
    ASStm (*ASFileStmRdOpen)(const char* path);
    // A write stream that creates or truncates the file at `path`.
    ASStm (*ASFileStmWrOpen)(const char* path);
};
