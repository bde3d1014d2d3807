// Host errors and exception frames.
//
// The plug-in's exception frames are try/catch blocks around the host's
// push and pop; the code a handler reads is the one of the last raise,
// kept apart from the frames so that a handler may pop its frame before
// or after it reads the code.
#include <exception>
#include <new>
#include <string>

#include "host/core/host_core.h"

namespace host {

namespace {
// Records the code of a failure, throws it as a HostError, and turns codes into English text. Both
// ways of raising end in raise, which alone writes lastErrorCode here, so the stored code and the
// thrown one agree at the moment of the throw. The frame count is kept separately: raising and
// reading the code neither consult nor change it.
ASErrorCode lastErrorCode = hostErrNone;
int frameDepth = 0;
}  // namespace

void raise(ASErrorCode code) {
    // Stored before the throw, so destructors run by the unwinding and the handler itself already
    // read the new code.
    lastErrorCode = code;
    throw HostError{code};
}

// Meant to be called inside a catch block: it turns whatever is being handled into a HostError and
// never returns normally.
void raiseFromCurrentException(ASErrorCode fallback) {
    // With no exception in flight, the bare throw below would end the process through
    // std::terminate.
    if (!std::current_exception()) raise(fallback);
    try {
        // Rethrows only to let the clauses below sort the exception by type; what they raise
        // leaves this function, since sibling clauses don't catch it.
        throw;
    } catch (const HostError& e) {
        // Raising again restores lastErrorCode if another raise, caught in the meantime, had
        // overwritten it.
        raise(e.code);
    } catch (const std::bad_alloc&) {
        raise(hostErrNoMemory);
    } catch (...) {
        // Takes in exceptions of any other type, including ones not derived from std::exception.
        raise(fallback);
    }
}

std::string errorText(ASErrorCode code) {
    switch (code) {
        case hostErrNone:
            return "No error";
        case hostErrGeneral:
            return "General error";
        case hostErrNoMemory:
            return "Out of memory";
        case hostErrBadParm:
            return "Bad parameter";
        case hostErrNotAvailable:
            return "Operation not available";
        case hostErrAtomTableFull:
            return "Atom table full";
        case cosErrExpectedInteger:
            return "Expected an integer";
        case cosErrExpectedFixed:
            return "Expected a number";
        case cosErrExpectedBoolean:
            return "Expected a boolean";
        case cosErrExpectedName:
            return "Expected a name";
        case cosErrExpectedString:
            return "Expected a string";
        case cosErrExpectedDict:
            return "Expected a dictionary";
        case cosErrExpectedArray:
            return "Expected an array";
        case cosErrExpectedStream:
            return "Expected a stream";
        case cosErrArrayBounds:
            return "Array index out of range";
        case cosErrDocMismatch:
            return "Object belongs to another document";
        case cosErrStaleObject:
            return "Object of a closed document";
        case cosErrDirectDestroy:
            return "Only indirect objects can be destroyed";
        case cosErrBadStream:
            return "Stream cannot be decoded";
        case pdErrBadPageNumber:
            return "Page number out of range";
        case pdErrCannotOpen:
            return "File cannot be opened";
        case pdErrNotPDF:
            return "File is not a PDF";
        case pdErrDamaged:
            return "File is damaged beyond repair";
        case pdErrWriteFailed:
            return "File could not be written";
        case pdErrNoPages:
            return "Document has no pages";
        case pdErrReadOnly:
            return "File is read-only";
        case pdErrNotRegular:
            return "Not a regular file";
        case pdErrNeedsPassword:
            return "File is encrypted with a password";
        case pdErrFolderReadOnly:
            return "Folder is read-only";
        case pdErrLinkLoop:
            return "Symbolic links loop";
        case pdErrNoReader:
            return "No program reads from the FIFO";
        case stmErrClosed:
            return "Stream is closed";
        case stmErrNotWritable:
            return "Stream is not writable";
        case stmErrNotReadable:
            return "Stream is not readable";
        case stmErrIO:
            return "Stream input or output failed";
    }
    // Reached by codes without a case above; the number is kept in the text so the failure can
    // still be identified.
    return "Unknown error " + std::to_string(code);
}

void pushExceptionFrame() { ++frameDepth; }

void popExceptionFrame() {
    // A pop without a push leaves the depth at 0: push, pop, pop gives 1, 0, 0, so the next push
    // counts 1 again.
    if (frameDepth > 0) --frameDepth;
}

// Reading doesn't clear the code: it stays until the next raise, and is hostErrNone before the
// first.
ASErrorCode exceptionErrorCode() { return lastErrorCode; }

int exceptionFrameDepth() { return frameDepth; }

}  // namespace host
