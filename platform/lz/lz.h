#pragma once
// The LZ expansion library of the platform (LZexpand.dll): LZOpenFile, LZCopy
// and LZClose over the emulated machine, and the same expansion and
// compression on host paths for the tools.
//
// A source that starts with the SZDD signature is expanded; any other file is
// copied unchanged. The codec itself is platform/lz/szdd.h; this layer only opens
// files, keeps the handle table and turns statuses into LZERROR_* codes. The
// calls never throw: a path the machine refuses is a negative value.

#include "platform/base/result.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <span>

namespace corv {

inline constexpr int OF_READ = 0x0000;
inline constexpr int OF_CREATE = 0x1000;

inline constexpr int LZERROR_BADINHANDLE = -1;
inline constexpr int LZERROR_BADOUTHANDLE = -2;
inline constexpr int LZERROR_READ = -3;
inline constexpr int LZERROR_WRITE = -4;
inline constexpr int LZERROR_GLOBALLOC = -5;
inline constexpr int LZERROR_BADVALUE = -7;
inline constexpr int LZERROR_UNKNOWNALG = -8;

// The platform's open-file record; filled by LZOpenFile, read by no caller.
struct OFSTRUCT {
    std::uint8_t cBytes = sizeof(OFSTRUCT);
    std::uint8_t fFixedDisk = 0;
    std::uint16_t nErrCode = 0;
    std::uint16_t reserved1 = 0;
    std::uint16_t reserved2 = 0;
    char szPathName[128] = {};
};
static_assert(sizeof(OFSTRUCT) == 136);

// Opens a Windows path: OF_READ an existing file, OF_CREATE a new or emptied
// one. Returns a handle >= 0, or LZERROR_BADINHANDLE (source cannot be
// opened), LZERROR_BADOUTHANDLE (destination cannot be created),
// LZERROR_BADVALUE (another style).
int LZOpenFile(const QString& windowsPath, OFSTRUCT& of, int style);

// Expands or copies the rest of source into destination. Returns the number
// of bytes written, or LZERROR_BADINHANDLE / LZERROR_BADOUTHANDLE for handles
// not open for reading / creating, LZERROR_READ for a read error or damaged
// compressed data, LZERROR_WRITE, LZERROR_UNKNOWNALG for an unknown mode.
// Beyond the old library: `observe`, when given, sees every byte written, in
// order (the installation record hashes them so, without reading the file
// back).
using LzObserver = std::function<void(std::span<const std::uint8_t>)>;
long LZCopy(int source, int destination, const LzObserver& observe = {});

// Closes a handle; a negative or unknown value touches nothing.
void LZClose(int handle);

// Beyond the old library: a new file for windowsPath, written under no name
// of its own (see platform/machine/replacefile.h) and put in place only by
// LZCommitReplacement; LZClose without a commit drops it. Returns a handle,
// or LZERROR_BADOUTHANDLE with the reason in `error`. With `mustBeNew`, the
// file only ever takes a name that is free when it is committed.
int LZCreateReplacement(const QString& windowsPath, OFSTRUCT& of, QString& error, bool mustBeNew = false);
// Puts the file in place over windowsPath and closes the handle. False, with
// the reason, when it cannot; the old file is then as it was. A new file
// whose name another file took meanwhile leaves that file alone, and
// `appeared` (when given) says so.
bool LZCommitReplacement(int handle, QString& error, bool* appeared = nullptr);

// The same on host paths, for the tools. The output is written to a temporary
// file beside it and renamed into place only when complete, so a failure
// leaves no partial file (and an existing one untouched). The value is the
// number of bytes written; a failure names the path.
// Expands an SZDD file, or copies any other file unchanged.
Result<std::uint64_t> expandHostFile(const QString& hostIn, const QString& hostOut);
// Compresses into an SZDD file; missingChar is the header's lost character.
Result<std::uint64_t> compressFile(const QString& hostIn, const QString& hostOut, char missingChar);

// The same between open descriptors, which stay open; `inName` names the
// input in a failure. compressStream reads exactly `length` bytes.
Result<std::uint64_t> expandStream(int inFd, int outFd, const QString& inName);
Result<std::uint64_t> compressStream(int inFd, std::uint64_t length, int outFd, char missingChar,
                                     const QString& inName);

// The character that a compressed name "NAME.EX_" lost: the last character of
// the uncompressed name when it has an extension, else 0.
char missingCharFor(const QString& uncompressedName);

} // namespace corv
