/*
 * Gives the package check its own DOS handle and memory calls. The handle functions share the open
 * mode and the error field in FileLayer, so StartFileLayer must run before them. HandleError is
 * overwritten by the next handle operation and has to be looked at before it; the memory calls
 * leave it alone.
 */
#include "installer/filelayer.h"

#include "dos/kernel/calls.h"

Global<FileLayerRecord> FileLayer;

namespace {

void Record(DosError error) { FileLayer->HandleError = Code(error); }

}  // namespace

void StartFileLayer() {
  PlaceGlobal(FileLayer);
  FileLayer->OpenMode = OpenReadWrite | ShareDenyNone;
  FileLayer->HandleError = 0;
}

void SetOpenMode(uint8_t accessCode) { FileLayer->OpenMode = uint8_t(accessCode + ShareDenyNone); }

uint16_t OpenHandle(FarPtr path) {
  const DosAnswer opened = DosOpen(path, FileLayer->OpenMode);
  Record(opened.Error);
  // Callers tell failure by HandleError, as VerifyPackage does.
  return opened.Ok() ? opened.Value : 0;
}

void ReadHandle(uint16_t handle, FarPtr buffer, uint16_t count, uint16_t& bytesRead) {
  const DosAnswer read = DosRead(handle, buffer, count);
  Record(read.Error);
  // On an error bytesRead keeps the caller's value, so callers set it to 0 first.
  if (read.Ok()) bytesRead = read.Value;
}

int32_t HandleFileSize(uint16_t handle) {
  uint32_t position = 0, size = 0, back = 0;
  // Finding the end moves the file position, so it is saved first and restored last. The first
  // failing seek skips the rest, and its error is the one recorded.
  DosAnswer answer = DosSeek(handle, SeekCurrent, 0, position);
  if (answer.Ok()) answer = DosSeek(handle, SeekEnd, 0, size);
  if (answer.Ok()) answer = DosSeek(handle, SeekStart, int32_t(position), back);
  Record(answer.Error);
  return int32_t(size);
}

void CloseHandle(uint16_t handle) { Record(DosClose(handle).Error); }

FarPtr AllocBlock(uint16_t paragraphs) {
  const DosAnswer block = DosAllocate(uint16_t(paragraphs + 1));
  return block.Ok() ? FarPtr{block.Value, 0} : NilPtr;
}

void FreeBlock(FarPtr block) { DosFree(block.segment); }
