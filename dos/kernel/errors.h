// DOS error codes as the services answer them in AX with carry set.
#pragma once

#include <cstdint>

namespace dos {

enum class DosError : uint16_t {
  None = 0,
  InvalidFunction = 1,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  ArenaTrashed = 7,
  NotEnoughMemory = 8,
  InvalidBlock = 9,
  BadEnvironment = 10,
  BadFormat = 11,
  InvalidAccess = 12,
  InvalidData = 13,
  InvalidDrive = 15,
  CurrentDirectory = 16,
  NotSameDevice = 17,
  NoMoreFiles = 18,
  WriteProtect = 19,
  UnknownUnit = 20,
  NotReady = 21,
  BadCommand = 22,
  CrcError = 23,
  SeekError = 25,
  WriteFault = 29,
  ReadFault = 30,
  GeneralFailure = 31,
  SharingViolation = 32,
  LockViolation = 33,
  HandleDiskFull = 39,
  FileExists = 80,
  CannotMake = 82,
  FailOnInt24 = 83,
};

constexpr uint16_t Code(DosError e) { return uint16_t(e); }

// Answer of a service: the error (None on success) and the value it
// returned (a handle, a count, a segment; for allocation errors the largest
// block).
struct DosAnswer {
  DosError Error = DosError::None;
  uint16_t Value = 0;
  bool Ok() const { return Error == DosError::None; }
};

}  // namespace dos

// What the programs use of this header.
using dos::Code;
using dos::DosAnswer;
using dos::DosError;
