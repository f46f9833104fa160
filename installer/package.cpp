/*
 * Compares a checksum over the package's data part with the trailer stored behind it. One handle
 * is read from front to back: the checksum pass has to leave the file at the trailer, since
 * ReadTrailer does not seek. The early failures after the open close the handle themselves.
 */
#include "installer/package.h"

#include "dos/core/memory.h"
#include "dos/runtime/pathsearch.h"
#include "dos/runtime/runtime.h"
#include "installer/checksum.h"
#include "installer/filelayer.h"
#include "installer/installer.h"

namespace {

constexpr size_t FoundPathCapacity = 80;
constexpr uint16_t BufferParagraphs = uint16_t(PackageBlockBytes / 16);
constexpr uint8_t AccessRead = 0, AccessReadWrite = 2;

// Reads the trailer into the name buffer, which the open is done with;
// a read that does not deliver all four bytes cannot match.
bool ReadTrailer(uint16_t handle, uint32_t& trailer) {
  // The empty name serves only to get the buffer's address.
  const FarPtr at = InstallerName({});
  uint16_t bytesRead = 0;
  ReadHandle(handle, at, uint16_t(PackageTrailerBytes), bytesRead);
  trailer = PeekDWord(at);
  return FileLayer->HandleError == 0 && bytesRead == PackageTrailerBytes;
}

}  // namespace

bool VerifyPackage(std::span<const uint8_t> name) {
  const CountedString<255> found = FindAlongPath(name, EnvValue("PATH").Text(), FoundPathCapacity);
  if (found.Empty()) return false;
  SetOpenMode(AccessRead);
  const uint16_t handle = OpenHandle(InstallerName(found.Text()));
  // Changes only the mode for later opens; HandleError still holds the result of the open above.
  SetOpenMode(AccessReadWrite);
  if (FileLayer->HandleError != 0) return false;
  // A file of 1,000 bytes has 996 bytes of data. One of 3 bytes gives -1 and is refused before the
  // length is made unsigned; a trailer alone gives 0 and goes on.
  const int32_t length = HandleFileSize(handle) - int32_t(PackageTrailerBytes);
  if (length < 0 || length > PackageDataLimit) {
    CloseHandle(handle);
    return false;
  }
  const FarPtr buffer = AllocBlock(BufferParagraphs);
  if (buffer.IsNil()) {
    CloseHandle(handle);
    return false;
  }
  const uint32_t sum = DataPartChecksum(uint32_t(length), MemoryBytesAt(buffer, PackageBlockBytes),
                                        [&](uint16_t count) {
                                          uint16_t bytesRead = 0;
                                          ReadHandle(handle, buffer, count, bytesRead);
                                        });
  FreeBlock(buffer);
  uint32_t trailer = 0;
  const bool trailerRead = ReadTrailer(handle, trailer);
  CloseHandle(handle);
  return trailerRead && trailer == sum;
}
