// The installer's small layers for the package check: DOS file handles
// with one open mode and the error of the last operation, and DOS memory
// blocks taken from free memory outside the program's own heap.
#pragma once

#include <cstdint>

#include "dos/core/types.h"
#include "dos/runtime/global.h"

struct FileLayerRecord {
  uint8_t OpenMode;  // DOS open mode of OpenHandle: access code + deny-none
  Word HandleError;  // 0, or the DOS error of the last file-layer operation
};
static_assert(sizeof(FileLayerRecord) == 3);

extern Global<FileLayerRecord> FileLayer;

// Places the record; open mode read and write with deny-none, no error.
void StartFileLayer();

// Access code 0 read, 1 write, 2 read and write; the sharing mode is deny-none.
void SetOpenMode(uint8_t accessCode);
// path: zero-terminated in memory; answers the handle, or 0 on failure.
uint16_t OpenHandle(FarPtr path);
// Reads up to count bytes; stores the number read only on success.
void ReadHandle(uint16_t handle, FarPtr buffer, uint16_t count, uint16_t& bytesRead);
// Size from a seek to the end and back to where the file stood.
int32_t HandleFileSize(uint16_t handle);
void CloseHandle(uint16_t handle);

// A DOS memory block of paragraphs (+1) paragraphs, its start; nil when DOS refuses.
FarPtr AllocBlock(uint16_t paragraphs);
void FreeBlock(FarPtr block);
