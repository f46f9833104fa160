#include "launcher/filename.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>

#include "dos/kernel/critical.h"
#include "dos/core/interrupts.h"
#include "dos/core/memory.h"

Global<ParseBuffers> LauncherParse;

void StartFileNameParser() { PlaceGlobal(LauncherParse); }

namespace {

constexpr uint8_t SearchAttributes = AttrHidden | AttrSystem | AttrDirectory;

using Text = std::span<const uint8_t>;

bool CriticalErrorRaised() { return LauncherParse->criticalError != 0; }

void NoteCriticalError(Regs& regs) {
  LauncherParse->criticalError = 1;
  regs.set_al(uint8_t(CriticalAnswer::Ignore));  // the call that raised it fails
}

// Our handler for the duration of one call; the previous vector comes back
// on every way out.
class CriticalErrorCatch {
 public:
  CriticalErrorCatch() : previous_(DosGetVector(CriticalVector)) {
    LauncherParse->criticalError = 0;
    DosSetVector(CriticalVector, HostEntry(NoteCriticalError));
  }
  ~CriticalErrorCatch() { DosSetVector(CriticalVector, previous_); }
  CriticalErrorCatch(const CriticalErrorCatch&) = delete;
  CriticalErrorCatch& operator=(const CriticalErrorCatch&) = delete;

  bool Raised() const { return CriticalErrorRaised(); }

 private:
  FarPtr previous_;
};

// A call that raised a critical error counts as failed, whatever it answered.
bool Succeeded(const DosAnswer& answer) {
  return answer.Ok() && !CriticalErrorRaised();
}

FarPtr FieldAddress(size_t offset) { return LauncherParse.Address() + uint16_t(offset); }
FarPtr DosNameAddress() { return FieldAddress(offsetof(ParseBuffers, dosName)); }
FarPtr SavedDirectoryAddress() { return FieldAddress(offsetof(ParseBuffers, savedDirectory)); }

// The parts, joined, as the ASCIIZ name DOS gets.
FarPtr DosName(std::initializer_list<Text> parts) {
  uint8_t* const name = LauncherParse->dosName;
  constexpr size_t room = sizeof(ParseBuffers::dosName) - 1;
  size_t length = 0;
  for (Text part : parts) {
    const size_t n = std::min(part.size(), room - length);
    std::copy_n(part.begin(), n, name + length);
    length += n;
  }
  name[length] = 0;
  return DosNameAddress();
}

// The text of an ASCIIZ buffer, bounded by its size.
Text AsciizText(const uint8_t* bytes, size_t size) {
  return {bytes, size_t(std::find(bytes, bytes + size, 0) - bytes)};
}

bool IsSeparator(uint8_t c) { return c == '\\' || c == '/'; }
bool IsWildcard(uint8_t c) { return c == '?' || c == '*'; }
bool HasWildcard(Text text) { return std::any_of(text.begin(), text.end(), IsWildcard); }

Text WithoutTrailingSeparator(Text directory) {
  return directory.size() > 1 ? directory.first(directory.size() - 1) : directory;
}

// One call of ParseFileName: the outputs and what is left of the name.
struct NameParse {
  Text rest;
  uint16_t mode;
  NameFlags flags;
  uint8_t driveNumber;  // 1 = A:
  DriveOutput& drive;
  DirectoryOutput& directory;
  BaseNameOutput& baseName;
  ExtensionOutput& extension;
};

void SetAttributes(NameParse& p, uint8_t dosAttributes) {
  p.flags = NameFlags((p.flags & 0x00FF) | NameAttribute(dosAttributes));
}

int16_t TakeDrive(NameParse& p) {
  uint8_t letter;
  if (p.rest.size() >= 2 && p.rest[1] == ':') {
    letter = uint8_t(p.rest[0] & ~0x20);
    if (letter < 0x41 || letter > 0x60) return ParseBadDrive;
    p.flags |= NameDrive;
    p.rest = p.rest.subspan(2);
  } else {
    letter = uint8_t('A' + DosGetCurrentDrive());
  }
  p.driveNumber = letter & 0x1F;
  p.drive.Clear();
  p.drive.Append(letter);
  p.drive.Append(':');
  return 0;
}

// Keeps "X:\" and the drive's current directory, to return there.
bool SaveCurrentDirectory(const NameParse& p) {
  uint8_t* const saved = LauncherParse->savedDirectory;
  saved[0] = p.drive.At(1);
  saved[1] = ':';
  saved[2] = '\\';
  const bool read = Succeeded(DosGetCurrentDirectory(p.driveNumber, SavedDirectoryAddress() + 3));
  saved[3 + MaxDirectoryLength] = 0;
  return read;
}

Text SavedCurrentDirectory() {
  return AsciizText(LauncherParse->savedDirectory + 3, MaxDirectoryLength + 1);
}

// "\", the DOS answer, and a closing "\" unless it ends in one already.
void SetAbsoluteDirectory(DirectoryOutput& directory, Text dosAnswer) {
  directory.Assign("\\");
  directory.Append(dosAnswer);
  if (!IsSeparator(directory.At(directory.Length()))) directory.Append('\\');
}

int16_t TakeDirectoryPart(NameParse& p) {
  const auto last = std::find_if(p.rest.rbegin(), p.rest.rend(), IsSeparator);
  if (last == p.rest.rend()) return 0;
  const size_t length = size_t(p.rest.rend() - last);
  if (length > MaxDirectoryPart) return ParseDirectoryTooLong;
  p.directory.Assign(p.rest.first(length));
  p.flags |= NameDirectory;
  p.rest = p.rest.subspan(length);
  return 0;
}

// A name made only of dots names a directory: "." and ".." as they are,
// each further dot one level up. Answers 1 when it took the dots.
int16_t TakeDots(NameParse& p) {
  const Text rest = p.rest;
  if (rest.empty() || rest[0] != '.' || (rest.size() > 1 && rest[1] != '.')) return 0;
  const size_t dots = size_t(std::find_if(rest.begin(), rest.end(), [](uint8_t c) { return c != '.'; }) -
                             rest.begin());
  if (dots < rest.size()) return ParseBadDots;
  const size_t added = dots <= 2 ? dots : 2 + 3 * (dots - 2);
  if (p.directory.Length() + added + 1 > MaxDirectoryPart) return ParseDirectoryTooLong;
  p.directory.Append(rest.first(std::min<size_t>(dots, 2)));
  for (size_t i = 2; i < dots; ++i) p.directory.Append("\\..");
  p.directory.Append('\\');
  p.flags |= NameDirectory;
  p.rest = {};
  return 1;
}

void TakeBaseName(NameParse& p) {
  const size_t length = size_t(std::find(p.rest.begin(), p.rest.end(), '.') - p.rest.begin());
  const Text stored = p.rest.first(std::min(length, BaseNameLength));
  p.baseName.Assign(stored);
  if (!stored.empty()) p.flags |= NameBaseName;
  if (HasWildcard(stored)) p.flags |= NameWildcard;
  p.rest = p.rest.subspan(length);
}

void TakeExtension(NameParse& p) {
  if (p.rest.empty()) return;  // else it starts with the dot
  p.flags |= NameExtension;
  const Text stored = p.rest.first(std::min(p.rest.size(), 1 + ExtensionLength));
  p.extension.Assign(stored);
  if (HasWildcard(stored)) p.flags |= NameWildcard;
  p.rest = {};
}

// Lets DOS resolve the directory from the drive's current one, reads back
// where that led, and always returns to the saved directory.
int16_t MakeDirectoryCanonical(NameParse& p) {
  bool resolved =
      Succeeded(DosChangeDirectory(DosName({p.drive.Text(), WithoutTrailingSeparator(p.directory.Text())})));
  if (resolved) {
    resolved = Succeeded(DosGetCurrentDirectory(p.driveNumber, DosNameAddress()));
    LauncherParse->dosName[MaxDirectoryLength] = 0;
  }
  if (resolved) SetAbsoluteDirectory(p.directory, AsciizText(LauncherParse->dosName, MaxDirectoryLength + 1));
  DosChangeDirectory(SavedDirectoryAddress());
  return resolved ? 0 : ParseNoSuchDirectory;
}

// A name without base name and extension: the directory itself.
int16_t CheckDirectory(NameParse& p) {
  p.flags |= NameAttribute(AttrDirectory);
  if (p.directory.Length() == 1) {
    // A root has no attributes of its own, but asking finds a drive that is
    // not ready, which would otherwise pass for an existing directory.
    DosGetAttributes(DosName({p.drive.Text(), p.directory.Text()}));
    return 0;
  }
  const DosAnswer attributes =
      DosGetAttributes(DosName({p.drive.Text(), WithoutTrailingSeparator(p.directory.Text())}));
  if (!Succeeded(attributes)) return ParseNoSuchDirectory;
  SetAttributes(p, uint8_t(attributes.value));
  return 0;
}

int16_t TakeFoundEntry(NameParse& p) {
  const FindData& found = LauncherParse->found;
  if (!(found.attributes & AttrDirectory)) {
    p.flags |= NameExists;
    SetAttributes(p, found.attributes);
    return 0;
  }
  if (p.mode & ParseDirectoryNotFound) return 0;
  const Text name = AsciizText(reinterpret_cast<const uint8_t*>(found.name), sizeof found.name - 1);
  // A cut directory would name another place.
  if (p.directory.Length() + name.size() + 1 > MaxDirectoryPart) return ParseDirectoryTooLong;
  p.directory.Append(name);
  p.directory.Append('\\');
  p.baseName.Clear();
  p.extension.Clear();
  p.flags = NameFlags((p.flags & ~(NameExtension | NameBaseName)) | NameDirectory);
  SetAttributes(p, found.attributes);
  return 0;
}

int16_t FindEntry(NameParse& p) {
  const FarPtr previousDta = DosGetDta();
  DosSetDta(FieldAddress(offsetof(ParseBuffers, found)));
  const DosAnswer search = DosFindFirst(
      DosName({p.drive.Text(), p.directory.Text(), p.baseName.Text(), p.extension.Text()}),
      SearchAttributes);
  const int16_t answer = Succeeded(search) ? TakeFoundEntry(p) : 0;
  DosSetDta(previousDta);
  return answer;
}

int16_t SplitAndCheck(NameParse& p) {
  if (const int16_t error = TakeDrive(p); error < 0) return error;
  if (!SaveCurrentDirectory(p)) return ParseNoCurrentDirectory;
  SetAbsoluteDirectory(p.directory, SavedCurrentDirectory());
  if (!p.rest.empty()) {
    if (const int16_t error = TakeDirectoryPart(p); error < 0) return error;
    const int16_t dots = TakeDots(p);
    if (dots < 0) return dots;
    if (dots == 0) {
      TakeBaseName(p);
      TakeExtension(p);
    }
    if (p.flags & NameDirectory) {
      if (const int16_t error = MakeDirectoryCanonical(p); error < 0) return error;
    }
  }
  if (p.flags & NameWildcard) return 0;
  return p.flags & (NameBaseName | NameExtension) ? FindEntry(p) : CheckDirectory(p);
}

Text SkipBlanks(Text text) {
  const auto first = std::find_if(text.begin(), text.end(), [](uint8_t c) { return c != ' ' && c != '\t'; });
  return text.subspan(size_t(first - text.begin()));
}

}  // namespace

int16_t ParseFileNameText(std::span<const uint8_t> name, uint16_t mode, DriveOutput& drive,
                          DirectoryOutput& directory, BaseNameOutput& baseName,
                          ExtensionOutput& extension, CountedString<MaxFullPathLength>& fullPath) {
  CountedString<255> text;  // the name may share its buffer with an output
  text.Assign(AsciizText(name.data(), name.size()));
  const CriticalErrorCatch critical;
  drive.Clear();
  directory.Clear();
  baseName.Clear();
  extension.Clear();
  NameParse p{SkipBlanks(text.Text()), mode, 0, 0, drive, directory, baseName, extension};
  const int16_t error = SplitAndCheck(p);
  int16_t answer = error < 0 ? error : int16_t(p.flags);
  if (critical.Raised()) answer = ParseCriticalError;
  fullPath.Clear();
  if (answer >= 0) {
    fullPath.Append(drive.Text());
    fullPath.Append(directory.Text());
    fullPath.Append(baseName.Text());
    fullPath.Append(extension.Text());
  }
  TerminateText(drive);
  TerminateText(directory);
  TerminateText(baseName);
  TerminateText(extension);
  return answer;
}

bool FileExistsText(std::span<const uint8_t> name) {
  const CriticalErrorCatch critical;
  const DosAnswer attributes = DosGetAttributes(DosName({name}));
  return Succeeded(attributes) && !(attributes.value & AttrDirectory);
}
