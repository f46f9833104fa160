// The launcher's file name parser: splits a name as a user typed it into
// drive, directory, base name and extension, makes the directory absolute by
// asking DOS, and reports what exists on disk. Critical errors during a parse
// never reach a prompt; they become an error answer.
#pragma once

#include <cstdint>
#include <span>

#include "dos/kernel/calls.h"
#include "dos/runtime/countedstring.h"
#include "dos/runtime/global.h"

inline constexpr size_t MaxDirectoryPart = 66;

// The outputs hold a NUL behind their text; the capacities count it.
using DriveOutput = CountedString<3>;
using DirectoryOutput = CountedString<MaxDirectoryPart + 1>;
using BaseNameOutput = CountedString<BaseNameLength + 1>;
using ExtensionOutput = CountedString<1 + ExtensionLength + 1>;  // with the dot

// Drive, directory, base name and extension at their longest.
inline constexpr size_t MaxFullPathLength =
    2 + MaxDirectoryPart + BaseNameLength + 1 + ExtensionLength;

struct ParseBuffers {
  DriveOutput Drive;
  DirectoryOutput Directory;
  BaseNameOutput BaseName;
  ExtensionOutput Extension;
  uint8_t CriticalError;  // set by the handler installed during a parse
  uint8_t SavedDirectory[3 + MaxDirectoryLength +
                         1];  // "X:\" and the drive's current directory, ASCIIZ
  uint8_t DosName[256];       // ASCIIZ names handed to DOS
  FindData Found;             // the disk transfer area of a search
};
static_assert(sizeof(ParseBuffers) == 4 + 68 + 10 + 6 + 1 + 67 + 256 + 43);

extern Global<ParseBuffers> LauncherParse;

// Places the parse buffers in the data segment; once, at the launcher's start.
void StartFileNameParser();

// The answer of ParseFileName when it is not negative.
using NameFlags = uint16_t;
inline constexpr NameFlags NameWildcard = 0x0001;
inline constexpr NameFlags NameExtension = 0x0002;
inline constexpr NameFlags NameBaseName = 0x0004;
inline constexpr NameFlags NameDirectory = 0x0008;
inline constexpr NameFlags NameDrive = 0x0010;
inline constexpr NameFlags NameExists = 0x0020;
// The DOS attributes of the entry found stand in bits 8-14.
constexpr NameFlags NameAttribute(uint8_t dosAttributes) {
  return NameFlags((dosAttributes & 0x7F) << 8);
}

// A parse found a file of the name, not a directory and not a device.
constexpr bool NamesFile(NameFlags flags) {
  return (flags & NameExists) && !(flags & NameAttribute(AttrDevice));
}

// Error answers.
inline constexpr int16_t ParseNoCurrentDirectory = -1;
inline constexpr int16_t ParseNoSuchDirectory = -2;
inline constexpr int16_t ParseBadDots = -3;
inline constexpr int16_t ParseBadDrive = -4;
inline constexpr int16_t ParseDirectoryTooLong = -5;
inline constexpr int16_t ParseCriticalError = -6;

// Mode bit 0: a name that turns out to be a directory counts as not found;
// clear, it is moved into the directory output.
inline constexpr uint16_t ParseDirectoryNotFound = 0x0001;

// A NUL behind the text, where the capacity leaves room for it.
template <size_t N>
void TerminateText(CountedString<N>& text) {
  if (text.Length() < N) text.chars[text.Length()] = 0;
}

// The parse itself, on the name's characters (up to a NUL among them);
// answers as ParseFileName.
int16_t ParseFileNameText(std::span<const uint8_t> name, uint16_t mode, DriveOutput& drive,
                          DirectoryOutput& directory, BaseNameOutput& baseName,
                          ExtensionOutput& extension, CountedString<MaxFullPathLength>& fullPath);

// Answers NameFlags, or one of the errors above when negative; the full path
// (empty after an error) may be the name's own buffer.
template <size_t N, size_t M>
int16_t ParseFileName(CountedString<N>& name, uint16_t mode, DriveOutput& drive,
                      DirectoryOutput& directory, BaseNameOutput& baseName,
                      ExtensionOutput& extension, CountedString<M>& fullPath) {
  static_assert(M >= MaxFullPathLength, "the full path needs room for the longest result");
  TerminateText(name);
  CountedString<MaxFullPathLength> path;
  const int16_t answer =
      ParseFileNameText(name.Text(), mode, drive, directory, baseName, extension, path);
  fullPath.Assign(path);
  TerminateText(fullPath);
  return answer;
}

// The check itself, on the name's characters (up to a NUL among them).
bool FileExistsText(std::span<const uint8_t> name);

// True when a file (not a directory, not a device) of that name exists; a critical error
// answers false without a prompt. The name's text gets a NUL behind it.
template <size_t N>
bool FileExists(CountedString<N>& name) {
  TerminateText(name);
  return FileExistsText(name.Text());
}
