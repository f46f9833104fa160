// The system file table and the handle tables. Every handle call goes
// through the current PSP's job file table (count at 32h, far pointer at
// 34h; entries are system file table numbers, 0xFF free), so a program
// that edits that table sees DOS behaviour. System file table entries hold
// host descriptors with a reference count: one per table entry naming them.
//
// At start the entries 0-4 exist, each with one reference for the program
// the loader builds: 0-2 standard input, output and error (the host's, or
// the CON device when the console owns the terminal), 3 AUX and 4 PRN,
// both acting like NUL. The loader's job file table therefore holds
// JFT[i] = i for i < 5 and 0xFF for the other 15 entries.
//
// Devices (dos/kernel/fs/devices.h) open by name in any existing directory.
// Sharing modes (dos/kernel/fs/sharing.h) hold between the handles of this
// machine and against other host processes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "dos/core/descriptor.h"
#include "dos/kernel/calls.h"

namespace dos {

inline constexpr uint8_t StandardHandleCount = 5;

void StartFileTable();
// Closes every host descriptor of the table.
void StopFileTable();

// Functions 3Ch (an existing file is emptied) and 5Bh (mustBeNew: an
// existing file answers 80). A read-only file answers 5. The read-only
// attribute makes the new file read-only; the handle may still write.
// Names ending in .EXE or .COM get the host's execute bits; the hidden
// attribute makes the host file owner-only.
DosAnswer CreateFile(std::string_view name, uint16_t attributes, bool mustBeNew);
// Function 5Ah: appends eight decimal digits to the directory in path (a
// '\' first when it does not end in one), created exclusively, owner-only.
DosAnswer CreateUniqueFile(std::string& path, uint16_t attributes);
// Function 3Dh: access in bits 0-2, sharing in bits 4-6, bit 7 no-inherit.
// A directory, or a name that is no file to DOS (FIFO, device node, a
// symlink that dangles or leaves the drive), answers 5, a read-only file
// opened for writing 5, a bad mode 12.
DosAnswer OpenFile(std::string_view name, uint8_t mode);
// This personality's own functions E3h and E4h: 3Dh and 3Ch (not 5Bh) for
// a host path (UTF-8) as written, found by LocateHostPath, with the same
// rules and answers; 3 when no drive holds the path.
DosAnswer OpenHostPathFile(std::string_view hostPath, uint8_t mode);
DosAnswer CreateHostPathFile(std::string_view hostPath, uint16_t attributes);
DosError CloseHandle(uint16_t handle);
// Functions 3Fh and 40h: the value is the count transferred. A write that
// the drive has no room for (a quota, a full host disk) writes fewer bytes;
// a write of 0 bytes cuts or extends the file at the position.
DosAnswer ReadHandle(uint16_t handle, std::span<uint8_t> buffer);
DosAnswer WriteHandle(uint16_t handle, std::span<const uint8_t> data);
// Function 42h: offset is CX:DX; from the position and the end it counts
// signed. A position before the start of the file answers 25.
DosError SeekHandle(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t& position);
// Function 68h: a file's data and its directory entry reach the disk
// (the host's fsync of both); devices answer at once.
DosError CommitHandle(uint16_t handle);
DosAnswer DuplicateHandle(uint16_t handle);
// Function 46h: an open handle onto is closed first.
DosError ForceDuplicateHandle(uint16_t handle, uint16_t onto);
// IOCTL 4400h: DX as DOS gives it (files: drive number, bit 6 until written;
// devices: bit 7 and their bits).
DosAnswer HandleDeviceInfo(uint16_t handle);
// IOCTL 440Ah: bit 15 for a file on a remote drive.
DosAnswer HandleRemoteInfo(uint16_t handle);

// EXEC's handles. InheritHandles fills the job file table of a child's PSP
// with the current program's first 20 handles, except those opened with
// the no-inherit bit, each entry counted once more; CloseProgramHandles
// closes every handle of the current program (the child at its end).
void InheritHandles(uint16_t childPsp);
void CloseProgramHandles();
// A host descriptor that stands for the handle in a host child: the file's
// or stream's own (its position shared, as DOS shares an SFT entry), the
// terminal for CON, the host's null device for NUL, AUX and PRN; none for
// a handle that is not open.
UniqueDescriptor HostDescriptorOfHandle(uint16_t handle);

// True when a handle of this machine, or an open of another process, has
// the host file open.
bool HostFileIsOpen(const std::string& hostPath);

}  // namespace dos
