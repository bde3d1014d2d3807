// The file operations under the preferences: where the file lives, and
// open, read, write, position and close with numeric result codes.
//
// Each operation answers one of the codes below and never raises or stops
// the program. After a failed FileOpen no file stays open. Everything runs
// on the host's user-interface thread.
#pragma once

#include <cstddef>

#include "api/pi_types.h"

enum : ASInt16 {
    fileOk = 0,
    fileErrRead = -19,   // read failed, or fewer bytes than asked
    fileErrWrite = -20,  // write failed
    fileErrOpen = -23,   // open failed
    fileErrTell = -36,   // position or size not readable
    fileErrSeek = -39,   // position not settable
};

// A folder path with its separator and terminator.
constexpr size_t kFileFolderSize = 256;
// A file name with its terminator.
constexpr size_t kFileNameSize = 63;

// Where a file lives: its path is folder followed by fileName.
struct FileSpec_t {
    char folder[kFileFolderSize];  // ends in '/'
    char fileName[kFileNameSize];
};

// FileOpen modes.
enum : ASInt16 {
    fileModeRead = 1,    // an existing regular file, for reading
    fileModeCreate = 3,  // a new file, for reading and writing; fails when one exists
};

// An open file; fileNoHandle after a failed open.
typedef int FileHandle_t;
constexpr FileHandle_t fileNoHandle = -1;

// The preferences file: "<config>/Telva/ZuruDivuPrefs.ini", where <config>
// is $XDG_CONFIG_HOME when it holds an absolute path, else ~/.config.
// Returns fileOk, or fileErrOpen (*where emptied) when there is no home
// folder or the folder path would not fit in FileSpec_t::folder: then the
// preferences are neither read nor written.
ASInt16 FileSpecMake(FileSpec_t* where);

// Opens the file at `where` in `mode` for this process's exclusive use (an advisory
// lock; a file that another holder has locked is refused). Opening never
// blocks: a path that is not a regular file is refused. Returns fileOk with
// *handle set, or fileErrOpen with *handle = fileNoHandle.
ASInt16 FileOpen(const FileSpec_t* where, ASInt16 mode, FileHandle_t* handle);

// Creates a new file of a unique name in `where`'s folder, open as by
// fileModeCreate; *temp gets its location. The way to replace the file at `where`
// without ever leaving it half written: write the temporary file, FileSync,
// FileClose, then FileReplace. Returns fileOk or fileErrOpen.
ASInt16 FileOpenTemp(const FileSpec_t* where, FileSpec_t* temp, FileHandle_t* handle);

// Deletes the file at `where`. Always fileOk.
ASInt16 FileDelete(const FileSpec_t* where);

// Creates `where`'s folder and any missing folder above it (readable by the
// user only). An existing folder, or a failure, is not reported: the next
// open fails instead. Always fileOk.
ASInt16 FileCreateFolder(const FileSpec_t* where);

// Writes *count bytes; *count becomes the number written. Returns fileOk
// when all were written, else fileErrWrite.
ASInt16 FileWrite(FileHandle_t handle, size_t* count, const char* bytes);

// Reads *count bytes into buffer; *count becomes the number read. Returns
// fileOk when exactly *count bytes were read, else fileErrRead.
ASInt16 FileRead(FileHandle_t handle, size_t* count, char* buffer);

// Sets the position; origin 0 counts from the start of the file. Returns
// fileOk or fileErrSeek.
ASInt16 FileSeek(FileHandle_t handle, ASInt16 origin, long offset);

// The current position. Returns fileOk or fileErrTell.
ASInt16 FileTell(FileHandle_t handle, long* position);

// The size, as the position of the end of the file; the position is set
// back to where it was. Returns fileOk or fileErrTell.
ASInt16 FileGetSize(FileHandle_t handle, long* size);

// Makes what was written to the file durable. Returns fileOk or
// fileErrWrite.
ASInt16 FileSync(FileHandle_t handle);

// Puts the closed file `from` in the place of `to` in one step, in the same
// folder, and makes the change durable: `to` is then either its old self
// or, whole, the new file. Returns fileOk or fileErrWrite (`to` untouched).
ASInt16 FileReplace(const FileSpec_t* from, const FileSpec_t* to);

// Closes the file; fileNoHandle is ignored. Always fileOk.
ASInt16 FileClose(FileHandle_t handle);
