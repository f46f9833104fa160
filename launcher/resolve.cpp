/*
 * Turns a typed program name into the full path of an existing file and its kind. ResolveProgram
 * parses the name, judges it where it points, and for a bare name repeats this for the PATH
 * entries; TryExtensions supplies a missing extension. FindCommandProcessor uses the same resolver
 * on COMSPEC and keeps path and arguments in the launcher record. The parse buffers are shared, so
 * their parts belong to the last name parsed.
 */
#include "launcher/resolve.h"

#include <algorithm>

#include "dos/runtime/pathsearch.h"
#include "launcher/environment.h"
#include "launcher/filename.h"

namespace {

constexpr size_t MostResolvedLength = 80;
constexpr size_t MostProcessorArgs = 128;

// The order decides between files of one base name: .COM wins over .EXE, and .EXE over .BAT.
constexpr std::string_view Extensions[] = {".COM", ".EXE", ".BAT"};

bool Has(NameFlags flags, NameFlags bit) { return (flags & bit) != 0; }

template <size_t N>
void CutTo(CountedString<N>& text, size_t length) {
  text.length = uint8_t(std::min(text.Length(), length));
}

template <size_t N>
void StripLeadingBlanks(CountedString<N>& text) {
  const auto first = std::find_if(text.Text().begin(), text.Text().end(), [](uint8_t c) {
    return BlankChars.find(char(c)) == std::string_view::npos;
  });
  CountedString<N> rest;
  rest.Assign(std::span<const uint8_t>(first, text.Text().end()));
  text = rest;
}

// Parses name into the full path, the parts staying in the parse buffers.
int16_t ParseIntoName(CountedString<255>& name) {
  ParseBuffers& parse = *LauncherParse;
  return ParseFileName(name, ParseDirectoryNotFound, parse.Drive, parse.Directory, parse.BaseName,
                       parse.Extension, name);
}

// A parsed name with a wanted kind is found when it names a file (a device
// is no program); without one (no extension) the extensions decide.
ProgramKind Judge(CountedString<255>& name, NameFlags flags, ProgramKind wanted) {
  if (wanted == KindNotFound) return TryExtensions(name);
  return NamesFile(flags) ? wanted : KindNotFound;
}

}  // namespace

size_t FirstOfChars(std::span<const uint8_t> text, std::string_view chars) {
  for (size_t i = 0; i < text.size(); ++i)
    if (chars.find(char(text[i])) != std::string_view::npos) return i + 1;
  return 0;
}

ProgramKind TryExtensions(CountedString<255>& name) {
  for (const std::string_view extension : Extensions) {
    // Work on a copy, so that a miss leaves the caller's name as it was for the next extension.
    CountedString<255> candidate = name;
    candidate.Append(extension);
    CutTo(candidate, MostResolvedLength);
    if (!FileExists(candidate)) continue;
    name = candidate;
    return extension == ".BAT" ? KindBatch : KindProgram;
  }
  return KindNotFound;
}

ProgramKind ResolveProgram(CountedString<255>& name) {
  if (name.Empty())
    return Launcher->CommandProcessorPath.Empty() ? KindNoCommandProcessor : KindCommandProcessor;
  const int16_t parsed = ParseIntoName(name);
  if (parsed < 0) return parsed;
  const auto flags = NameFlags(parsed);
  if (Has(flags, NameWildcard) || !Has(flags, NameBaseName)) return KindBadName;

  // Every PATH entry is tried with this same file name.
  CountedString<BaseNameLength + 1 + ExtensionLength> fileName;
  // Copied out now, because parsing a PATH candidate overwrites the parse buffers.
  fileName.Assign(LauncherParse->BaseName);
  ProgramKind wanted = KindNotFound;
  if (Has(flags, NameExtension)) {
    ExtensionOutput extension = LauncherParse->Extension;
    UpCaseText(extension);
    wanted = extension == ".BAT" ? KindBatch : KindProgram;
    fileName.Append(extension.Text());
  }
  ProgramKind found = Judge(name, flags, wanted);
  if (found != KindNotFound || Has(flags, NameDrive) || Has(flags, NameDirectory)) return found;

  // The entry must not be empty, as its last character is examined. Entry C:\DOS and file EDIT
  // give C:\DOS\EDIT, which goes through Judge like the typed name.
  const auto tryEntry = [&](std::span<const uint8_t> entry) {
    name.Assign(entry);
    if (entry.back() != '\\' && entry.back() != '/') name.Append('\\');
    name.Append(fileName.Text());
    const int16_t candidate = ParseIntoName(name);
    // An entry that cannot be parsed counts as a miss, not as an error of the whole search.
    if (candidate < 0) return false;
    found = Judge(name, NameFlags(candidate), wanted);
    return found != KindNotFound;
  };
  SearchPathEntries(GetEnvVar("PATH").Text(), tryEntry);
  return found;
}

void FindCommandProcessor() {
  LauncherRecord& launcher = *Launcher;
  CountedString<255>& path = launcher.CommandProcessorPath;
  CountedString<255>& args = launcher.CommandProcessorArgs;
  // A path that is set marks the work as done; while it is empty, a further call searches again.
  if (!path.Empty()) return;
  path = GetEnvVar("COMSPEC");
  args.Clear();
  ProgramKind kind = KindNotFound;
  if (!path.Empty()) {
    StripLeadingBlanks(path);
    // COMSPEC "C:\COMMAND.COM /E:512" has its first delimiter at 15: the path keeps 14 characters
    // and the arguments become "/E:512 ", their final blank parting them from what is appended
    // later. The arguments are taken before the path is cut.
    if (const size_t delimiter = FirstOfChars(path.Text(), DelimiterChars); delimiter != 0) {
      args.Assign(path.Text().subspan(delimiter - 1));
      CutTo(args, MostProcessorArgs);
      StripLeadingBlanks(args);
      if (!args.Empty()) args.Append(' ');
      CutTo(path, delimiter - 1);
    }
    kind = ResolveProgram(path);
  }
  if (kind > KindNotFound) return;
  path.Assign("COMMAND.COM");
  args.Clear();
  // A failed search can leave its last candidate in the path, so it is cleared to mean that there
  // is none.
  if (ResolveProgram(path) <= KindNotFound) path.Clear();
}
