// Typed calls of the DOS services. Each goes through INT 21h, so vectors,
// tracing and fault injection apply; each names its function number once,
// in DosFunction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dos/core/interrupts.h"
#include "dos/core/types.h"
#include "dos/kernel/errors.h"

namespace dos {

enum class DosFunction : uint8_t {
  SelectDrive = 0x0E,
  SetDta = 0x1A,
  CurrentDrive = 0x19,
  SetVector = 0x25,
  ParseFcb = 0x29,
  GetDate = 0x2A,
  GetTime = 0x2C,
  GetDta = 0x2F,
  Version = 0x30,
  GetVector = 0x35,
  FreeSpace = 0x36,
  MakeDirectory = 0x39,
  RemoveDirectory = 0x3A,
  ChangeDirectory = 0x3B,
  Create = 0x3C,
  Open = 0x3D,
  Close = 0x3E,
  Read = 0x3F,
  Write = 0x40,
  Delete = 0x41,
  Seek = 0x42,
  Attributes = 0x43,
  Ioctl = 0x44,
  Duplicate = 0x45,
  ForceDuplicate = 0x46,
  CurrentDirectory = 0x47,
  Allocate = 0x48,
  Free = 0x49,
  Resize = 0x4A,
  Exec = 0x4B,
  Terminate = 0x4C,
  ReturnCode = 0x4D,
  FindFirst = 0x4E,
  FindNext = 0x4F,
  SetPsp = 0x50,
  GetPsp = 0x51,
  ListOfLists = 0x52,
  Rename = 0x56,
  ExtendedError = 0x59,
  CreateUnique = 0x5A,
  CreateNew = 0x5B,
  GetPspAlt = 0x62,
  Commit = 0x68,
  MarkTemporary = 0xE0,          // this personality's own: see DosMarkTemporary
  RemoveLostTemporaries = 0xE1,  // this personality's own: see DosRemoveLostTemporaries
  ConsoleKind = 0xE2,            // this personality's own: see DosConsoleHeadless
  OpenHostPath = 0xE3,           // this personality's own: see DosOpenHostPath
  CreateHostPath = 0xE4,         // this personality's own: see DosCreateHostPath
};

// Subfunctions, in AL, of the functions that have them.
enum class AttributesSubfunction : uint8_t { Get = 0x00, Set = 0x01 };
enum class IoctlSubfunction : uint8_t { DeviceInfo = 0x00, HandleRemote = 0x0A };
enum class ExecSubfunction : uint8_t { LoadAndRun = 0x00 };

// Open modes: access in bits 0-2, sharing in bits 4-6.
inline constexpr uint8_t AccessMask = 0x07, SharingMask = 0x70;
inline constexpr uint8_t OpenRead = 0x00, OpenWrite = 0x01, OpenReadWrite = 0x02;
inline constexpr uint8_t ShareCompat = 0x00, ShareDenyAll = 0x10, ShareDenyWrite = 0x20,
                         ShareDenyRead = 0x30, ShareDenyNone = 0x40;
// Bit 7 of the open mode: the handle is not inherited by a child.
inline constexpr uint8_t OpenNoInherit = 0x80;

// File attributes.
inline constexpr uint8_t AttrReadOnly = 0x01, AttrHidden = 0x02, AttrSystem = 0x04,
                         AttrVolume = 0x08, AttrDirectory = 0x10, AttrArchive = 0x20,
                         AttrDevice = 0x40;

// Seek origins.
inline constexpr uint8_t SeekStart = 0, SeekCurrent = 1, SeekEnd = 2;

// The device information word of 4400h: for a file its drive (0 = A:) and
// whether it was written since it was opened; for a device what it is.
inline constexpr uint16_t DeviceInfoDriveMask = 0x003F, DeviceInfoNotWritten = 0x0040,
                          DeviceInfoIsDevice = 0x0080, DeviceInfoNul = 0x0004;
// 440Ah: bit 15 of DX is set for a handle on a remote drive.
inline constexpr uint16_t HandleRemoteBit = 0x8000;

// The options of 29h (see DosParseFcb).
inline constexpr uint8_t FcbParseSkipSeparators = 0x01, FcbParseKeepDrive = 0x02,
                         FcbParseKeepName = 0x04, FcbParseKeepExtension = 0x08;

// The interrupt of the DOS services.
inline constexpr uint8_t DosVector = 0x21;

// The parts of an 8.3 name.
inline constexpr size_t BaseNameLength = 8, ExtensionLength = 3;
// Longest current directory DOS keeps: the text after "X:\".
inline constexpr size_t MaxDirectoryLength = 63;

// The record find first and find next leave in the disk transfer area.
struct FindData {
  uint8_t Reserved[21];  // the search state
  uint8_t Attributes;
  Word Time;
  Word Date;
  DWord Size;
  char Name[13];  // ASCIIZ, 8.3 with dot
};
static_assert(sizeof(FindData) == 43);

// The parameter block of EXEC 4B00h.
struct ExecParameterBlock {
  Word Environment;    // segment of the child's environment; 0 = a copy of the parent's
  FarPtr CommandTail;  // count byte, characters, carriage return
  FarPtr Fcb1;
  FarPtr Fcb2;
};
static_assert(sizeof(ExecParameterBlock) == 14);

struct DosDate {
  uint16_t Year;
  uint8_t Month, Day, DayOfWeek;
};

struct DosTime {
  uint8_t Hour, Minute, Second, Hundredths;
};

struct DiskFree {
  uint16_t SectorsPerCluster;  // 0xFFFF: invalid drive
  uint16_t FreeClusters;
  uint16_t BytesPerSector;
  uint16_t TotalClusters;
};

struct DosVersion {
  uint8_t Major, Minor;
};

// Names are ASCIIZ strings in simulated memory.
DosAnswer DosCreate(FarPtr name, uint16_t attributes);
DosAnswer DosCreateNew(FarPtr name, uint16_t attributes);
// The buffer holds a directory ending in '\'; DOS appends the name it chose.
DosAnswer DosCreateUnique(FarPtr pathBuffer, uint16_t attributes);
DosAnswer DosOpen(FarPtr name, uint8_t mode);
DosAnswer DosClose(uint16_t handle);
// The file's data and directory entry on the disk (68h).
DosAnswer DosCommit(uint16_t handle);
DosAnswer DosRead(uint16_t handle, FarPtr buffer, uint16_t count);
DosAnswer DosWrite(uint16_t handle, FarPtr buffer, uint16_t count);
// Answers the new position in position.
DosAnswer DosSeek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t& position);
DosAnswer DosDelete(FarPtr name);
DosAnswer DosRename(FarPtr from, FarPtr to);
// This personality's own function E0h: the file is removed should a signal
// end the process (and when the machine stops); deleting or renaming it
// through DOS ends the mark. For a file that holds memory a program gave up.
// The mark holds the file itself: while it lasts the name opens only as
// that very file (else 5), and a delete removes only that file.
DosAnswer DosMarkTemporary(FarPtr name);
// This personality's own function E1h: of the files the name matches
// (wildcards in its last part, as for find first), removes those of this
// user that were marked temporary by a process that has ended without
// removing them (a SIGKILL).
DosAnswer DosRemoveLostTemporaries(FarPtr pattern);
// This personality's own functions E3h and E4h: open (as 3Dh, mode in AL)
// and create (as 3Ch, attributes in CX) a file named by a host path, an
// ASCIIZ text in code page 437 beginning with '/', in its own spelling and
// of any length (up to MaxHostPathText) or depth. A path that no drive
// holds answers 3.
inline constexpr uint32_t MaxHostPathText = 4095;
DosAnswer DosOpenHostPath(FarPtr name, uint8_t mode);
DosAnswer DosCreateHostPath(FarPtr name, uint16_t attributes);
DosAnswer DosGetAttributes(FarPtr name);  // value = attributes
DosAnswer DosSetAttributes(FarPtr name, uint16_t attributes);
DosAnswer DosIoctlDeviceInfo(uint16_t handle);    // value = device information word
DosAnswer DosIoctlHandleRemote(uint16_t handle);  // value = DX (bit 15: remote)
DosAnswer DosDuplicate(uint16_t handle);
DosAnswer DosForceDuplicate(uint16_t handle, uint16_t onto);
DosAnswer DosMakeDirectory(FarPtr name);
DosAnswer DosRemoveDirectory(FarPtr name);
DosAnswer DosChangeDirectory(FarPtr name);
// drive: 0 = current, 1 = A:; buffer gets up to 64 bytes, no drive, no
// leading backslash.
DosAnswer DosGetCurrentDirectory(uint8_t drive, FarPtr buffer);
uint8_t DosGetCurrentDrive();           // 0 = A:
uint8_t DosSelectDrive(uint8_t drive);  // answers the number of drives
void DosSetDta(FarPtr dta);
FarPtr DosGetDta();
DosAnswer DosFindFirst(FarPtr pattern, uint16_t attributes);
DosAnswer DosFindNext();
DiskFree DosGetFreeSpace(uint8_t drive);  // 0 = current
DosDate DosGetDate();
DosTime DosGetTime();
// This personality's own function E2h: true when no terminal shows the
// screen (the headless console, or a terminal the console cannot draw on),
// so that what the screen says reaches nobody.
bool DosConsoleHeadless();
DosVersion DosGetVersion();
FarPtr DosGetVector(uint8_t number);
void DosSetVector(uint8_t number, FarPtr handler);
DosAnswer DosAllocate(uint16_t paragraphs);  // value = segment, or the largest block
DosAnswer DosFree(uint16_t segment);
DosAnswer DosResize(uint16_t segment, uint16_t paragraphs);  // error 8: value = largest
uint16_t DosGetPsp();
void DosSetPsp(uint16_t psp);
FarPtr DosGetListOfLists();
// Parse filename into an FCB (29h): answers AL and the position after the name.
uint8_t DosParseFcb(FarPtr& text, FarPtr fcb, uint8_t options);
// EXEC 4B00h: runs the program and returns when it ended; then
// DosGetReturnCode tells how (type 0 normal, 1 Ctrl-Break, 2 critical error).
DosAnswer DosExec(FarPtr program, FarPtr parameterBlock);
DosAnswer DosGetReturnCode();  // value = type << 8 | code
// The error of the last DOS call that failed (59h): a sharing conflict
// answers 5 and leaves 32 here.
uint16_t DosGetExtendedError();
[[noreturn]] void DosTerminate(uint8_t code);

// Host text placed as an ASCIIZ string in one of the DOS scratch slots
// (0-3), for callers whose text is not in simulated memory already.
FarPtr ScratchAsciiz(std::string_view text, unsigned slot = 0);

}  // namespace dos

// What the programs use of this header.
using dos::AccessMask;
using dos::AttrDevice;
using dos::AttrDirectory;
using dos::AttrHidden;
using dos::AttrReadOnly;
using dos::AttrSystem;
using dos::AttrVolume;
using dos::BaseNameLength;
using dos::DiskFree;
using dos::DosAllocate;
using dos::DosChangeDirectory;
using dos::DosClose;
using dos::DosCommit;
using dos::DosConsoleHeadless;
using dos::DosCreate;
using dos::DosCreateHostPath;
using dos::DosCreateNew;
using dos::DosCreateUnique;
using dos::DosDate;
using dos::DosDelete;
using dos::DosDuplicate;
using dos::DosExec;
using dos::DosFindFirst;
using dos::DosForceDuplicate;
using dos::DosFree;
using dos::DosGetAttributes;
using dos::DosGetCurrentDirectory;
using dos::DosGetCurrentDrive;
using dos::DosGetDate;
using dos::DosGetDta;
using dos::DosGetExtendedError;
using dos::DosGetFreeSpace;
using dos::DosGetListOfLists;
using dos::DosGetPsp;
using dos::DosGetReturnCode;
using dos::DosGetTime;
using dos::DosGetVector;
using dos::DosGetVersion;
using dos::DosIoctlHandleRemote;
using dos::DosMakeDirectory;
using dos::DosMarkTemporary;
using dos::DosOpen;
using dos::DosOpenHostPath;
using dos::DosParseFcb;
using dos::DosRead;
using dos::DosRemoveDirectory;
using dos::DosRemoveLostTemporaries;
using dos::DosRename;
using dos::DosResize;
using dos::DosSeek;
using dos::DosSelectDrive;
using dos::DosSetDta;
using dos::DosSetVector;
using dos::DosTerminate;
using dos::DosTime;
using dos::DosVersion;
using dos::DosWrite;
using dos::ExecParameterBlock;
using dos::ExtensionLength;
using dos::FcbParseSkipSeparators;
using dos::FindData;
using dos::HandleRemoteBit;
using dos::MaxDirectoryLength;
using dos::OpenRead;
using dos::OpenReadWrite;
using dos::OpenWrite;
using dos::SeekCurrent;
using dos::SeekEnd;
using dos::SeekStart;
using dos::ShareDenyNone;
using dos::ShareDenyWrite;
