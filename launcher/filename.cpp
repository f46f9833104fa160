#include "launcher/filename.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>

#include "dos/core/interrupts.h"
#include "dos/core/memory.h"
#include "dos/kernel/critical.h"

Global<ParseBuffers> LauncherParse;

void StartFileNameParser() { PlaceGlobal(LauncherParse); }

namespace {

constexpr uint8_t SearchAttributes = AttrHidden | AttrSystem | AttrDirectory;

using Text = std::span<const uint8_t>;

bool CriticalErrorRaised() { return LauncherParse->CriticalError != 0; }

void NoteCriticalError(Regs& regs) {
  LauncherParse->CriticalError = 1;
  regs.set_al(uint8_t(CriticalAnswer::Ignore));  // the call that raised it fails
}

// Our handler for the duration of one call; the previous vector comes back
// on every way out.
class CriticalErrorCatch {
 public:
  CriticalErrorCatch() : previous_(DosGetVector(CriticalVector)) {
    LauncherParse->CriticalError = 0;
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
bool Succeeded(const DosAnswer& answer) { return answer.Ok() && !CriticalErrorRaised(); }

FarPtr FieldAddress(size_t offset) { return LauncherParse.Address() + uint16_t(offset); }
FarPtr DosNameAddress() { return FieldAddress(offsetof(ParseBuffers, DosName)); }
FarPtr SavedDirectoryAddress() { return FieldAddress(offsetof(ParseBuffers, SavedDirectory)); }

// The parts, joined, as the ASCIIZ name DOS gets.
FarPtr DosName(std::initializer_list<Text> parts) {
  uint8_t* const name = LauncherParse->DosName;
  constexpr size_t room = sizeof(ParseBuffers::DosName) - 1;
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
  Text Rest;
  uint16_t Mode;
  NameFlags Flags;
  uint8_t DriveNumber;  // 1 = A:
  DriveOutput& Drive;
  DirectoryOutput& Directory;
  BaseNameOutput& BaseName;
  ExtensionOutput& Extension;
};

void SetAttributes(NameParse& p, uint8_t dosAttributes) {
  p.Flags = NameFlags((p.Flags & 0x00FF) | NameAttribute(dosAttributes));
}

int16_t TakeDrive(NameParse& p) {
  uint8_t letter;
  if (p.Rest.size() >= 2 && p.Rest[1] == ':') {
    letter = uint8_t(p.Rest[0] & ~0x20);
    if (letter < 0x41 || letter > 0x60) return ParseBadDrive;
    p.Flags |= NameDrive;
    p.Rest = p.Rest.subspan(2);
  } else {
    letter = uint8_t('A' + DosGetCurrentDrive());
  }
  p.DriveNumber = letter & 0x1F;
  p.Drive.Clear();
  p.Drive.Append(letter);
  p.Drive.Append(':');
  return 0;
}

// Keeps "X:\" and the drive's current directory, to return there.
bool SaveCurrentDirectory(const NameParse& p) {
  uint8_t* const saved = LauncherParse->SavedDirectory;
  saved[0] = p.Drive.At(1);
  saved[1] = ':';
  saved[2] = '\\';
  const bool read = Succeeded(DosGetCurrentDirectory(p.DriveNumber, SavedDirectoryAddress() + 3));
  saved[3 + MaxDirectoryLength] = 0;
  return read;
}

Text SavedCurrentDirectory() {
  return AsciizText(LauncherParse->SavedDirectory + 3, MaxDirectoryLength + 1);
}

// "\", the DOS answer, and a closing "\" unless it ends in one already.
void SetAbsoluteDirectory(DirectoryOutput& directory, Text dosAnswer) {
  directory.Assign("\\");
  directory.Append(dosAnswer);
  if (!IsSeparator(directory.At(directory.Length()))) directory.Append('\\');
}

int16_t TakeDirectoryPart(NameParse& p) {
  const auto last = std::find_if(p.Rest.rbegin(), p.Rest.rend(), IsSeparator);
  if (last == p.Rest.rend()) return 0;
  const size_t length = size_t(p.Rest.rend() - last);
  if (length > MaxDirectoryPart) return ParseDirectoryTooLong;
  p.Directory.Assign(p.Rest.first(length));
  p.Flags |= NameDirectory;
  p.Rest = p.Rest.subspan(length);
  return 0;
}

// A name made only of dots names a directory: "." and ".." as they are,
// each further dot one level up. Answers 1 when it took the dots.
int16_t TakeDots(NameParse& p) {
  const Text rest = p.Rest;
  if (rest.empty() || rest[0] != '.' || (rest.size() > 1 && rest[1] != '.')) return 0;
  const size_t dots = size_t(
      std::find_if(rest.begin(), rest.end(), [](uint8_t c) { return c != '.'; }) - rest.begin());
  if (dots < rest.size()) return ParseBadDots;
  const size_t added = dots <= 2 ? dots : 2 + 3 * (dots - 2);
  if (p.Directory.Length() + added + 1 > MaxDirectoryPart) return ParseDirectoryTooLong;
  p.Directory.Append(rest.first(std::min<size_t>(dots, 2)));
  for (size_t i = 2; i < dots; ++i) p.Directory.Append("\\..");
  p.Directory.Append('\\');
  p.Flags |= NameDirectory;
  p.Rest = {};
  return 1;
}

void TakeBaseName(NameParse& p) {
  const size_t length = size_t(std::find(p.Rest.begin(), p.Rest.end(), '.') - p.Rest.begin());
  const Text stored = p.Rest.first(std::min(length, BaseNameLength));
  p.BaseName.Assign(stored);
  if (!stored.empty()) p.Flags |= NameBaseName;
  if (HasWildcard(stored)) p.Flags |= NameWildcard;
  p.Rest = p.Rest.subspan(length);
}

void TakeExtension(NameParse& p) {
  if (p.Rest.empty()) return;  // else it starts with the dot
  p.Flags |= NameExtension;
  const Text stored = p.Rest.first(std::min(p.Rest.size(), 1 + ExtensionLength));
  p.Extension.Assign(stored);
  if (HasWildcard(stored)) p.Flags |= NameWildcard;
  p.Rest = {};
}

// Lets DOS resolve the directory from the drive's current one, reads back
// where that led, and always returns to the saved directory.
int16_t MakeDirectoryCanonical(NameParse& p) {
  bool resolved = Succeeded(
      DosChangeDirectory(DosName({p.Drive.Text(), WithoutTrailingSeparator(p.Directory.Text())})));
  if (resolved) {
    resolved = Succeeded(DosGetCurrentDirectory(p.DriveNumber, DosNameAddress()));
    LauncherParse->DosName[MaxDirectoryLength] = 0;
  }
  if (resolved)
    SetAbsoluteDirectory(p.Directory, AsciizText(LauncherParse->DosName, MaxDirectoryLength + 1));
  DosChangeDirectory(SavedDirectoryAddress());
  return resolved ? 0 : ParseNoSuchDirectory;
}

// A name without base name and extension: the directory itself.
int16_t CheckDirectory(NameParse& p) {
  p.Flags |= NameAttribute(AttrDirectory);
  if (p.Directory.Length() == 1) {
    // A root has no attributes of its own, but asking finds a drive that is
    // not ready, which would otherwise pass for an existing directory.
    DosGetAttributes(DosName({p.Drive.Text(), p.Directory.Text()}));
    return 0;
  }
  const DosAnswer attributes =
      DosGetAttributes(DosName({p.Drive.Text(), WithoutTrailingSeparator(p.Directory.Text())}));
  if (!Succeeded(attributes)) return ParseNoSuchDirectory;
  SetAttributes(p, uint8_t(attributes.Value));
  return 0;
}

int16_t TakeFoundEntry(NameParse& p) {
  const FindData& found = LauncherParse->Found;
  if (!(found.Attributes & AttrDirectory)) {
    p.Flags |= NameExists;
    SetAttributes(p, found.Attributes);
    return 0;
  }
  if (p.Mode & ParseDirectoryNotFound) return 0;
  const Text name = AsciizText(reinterpret_cast<const uint8_t*>(found.Name), sizeof found.Name - 1);
  // A cut directory would name another place.
  if (p.Directory.Length() + name.size() + 1 > MaxDirectoryPart) return ParseDirectoryTooLong;
  p.Directory.Append(name);
  p.Directory.Append('\\');
  p.BaseName.Clear();
  p.Extension.Clear();
  p.Flags = NameFlags((p.Flags & ~(NameExtension | NameBaseName)) | NameDirectory);
  SetAttributes(p, found.Attributes);
  return 0;
}

// The first entry a search finds lands in Found; the caller's disk
// transfer area comes back.
DosAnswer FindIntoParseBuffers(FarPtr pattern) {
  const FarPtr previousDta = DosGetDta();
  DosSetDta(FieldAddress(offsetof(ParseBuffers, Found)));
  const DosAnswer search = DosFindFirst(pattern, SearchAttributes);
  DosSetDta(previousDta);
  return search;
}

int16_t FindEntry(NameParse& p) {
  const DosAnswer search = FindIntoParseBuffers(
      DosName({p.Drive.Text(), p.Directory.Text(), p.BaseName.Text(), p.Extension.Text()}));
  return Succeeded(search) ? TakeFoundEntry(p) : 0;
}

int16_t SplitAndCheck(NameParse& p) {
  if (const int16_t error = TakeDrive(p); error < 0) return error;
  if (!SaveCurrentDirectory(p)) return ParseNoCurrentDirectory;
  SetAbsoluteDirectory(p.Directory, SavedCurrentDirectory());
  if (!p.Rest.empty()) {
    if (const int16_t error = TakeDirectoryPart(p); error < 0) return error;
    const int16_t dots = TakeDots(p);
    if (dots < 0) return dots;
    if (dots == 0) {
      TakeBaseName(p);
      TakeExtension(p);
    }
    if (p.Flags & NameDirectory) {
      if (const int16_t error = MakeDirectoryCanonical(p); error < 0) return error;
    }
  }
  if (p.Flags & NameWildcard) return 0;
  return p.Flags & (NameBaseName | NameExtension) ? FindEntry(p) : CheckDirectory(p);
}

Text SkipBlanks(Text text) {
  const auto first =
      std::find_if(text.begin(), text.end(), [](uint8_t c) { return c != ' ' && c != '\t'; });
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
  int16_t answer = error < 0 ? error : int16_t(p.Flags);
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

// DOS answers the attributes of a device as those of a file (CON, NUL.EXE
// in any directory): the search tells the two apart.
bool FileExistsText(std::span<const uint8_t> name) {
  const CriticalErrorCatch critical;
  const DosAnswer attributes = DosGetAttributes(DosName({name}));
  if (!Succeeded(attributes) || (attributes.Value & AttrDirectory)) return false;
  return !(Succeeded(FindIntoParseBuffers(DosName({name}))) &&
           (LauncherParse->Found.Attributes & AttrDevice));
}
