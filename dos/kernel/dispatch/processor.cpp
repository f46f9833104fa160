/*
 * Recognizes the machine's own command processor by a note in its ELF file, and works out what a
 * command tail asks for. For the first, IsOwnCommandProcessor walks the program headers and gives
 * the note segments to HoldsOwnNote. For the second, ProcessorCommandOf turns the tail into a
 * ProcessorCommand, from which ProcessorRun builds the argument list. No state is kept between
 * calls.
 */
#include "dos/kernel/dispatch/processor.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "dos/core/descriptor.h"
#include "dos/core/text.h"
#include "dos/kernel/dispatch/commandtail.h"

namespace dos {

namespace {

// Program headers and a note segment beyond these are no processor's.
constexpr uint16_t MostProgramHeaders = 64;
// Also bounds the buffer allocated from a size that the file itself states.
constexpr uint64_t MostNoteBytes = 4096;

constexpr std::string_view Blanks = " \t";

// A short read counts as failure, so a truncated file never leaves a half-filled structure in use.
bool ReadAt(int fd, void* into, size_t size, uint64_t offset) {
  return pread(fd, into, size, off_t(offset)) == ssize_t(size);
}

// Rounds up to a multiple: 7 with alignment 4 gives 8. The alignment must not be 0.
uint64_t Aligned(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// The notes of one segment, each padded to the segment's alignment.
bool HoldsOwnNote(const std::vector<uint8_t>& notes, uint64_t alignment) {
  const uint64_t pad = alignment == 8 ? 8 : 4;
  for (uint64_t at = 0; at + 12 <= notes.size();) {
    uint32_t sizes[3];
    std::memcpy(sizes, notes.data() + at, sizeof sizes);
    // The sums are 64-bit, so 32-bit sizes from the file cannot wrap. For the own note at 0, the
    // name starts at 12, the description at 20 and the next note at 24.
    const uint64_t name = at + 12, description = name + Aligned(sizes[0], pad);
    const uint64_t next = description + Aligned(sizes[1], pad);
    // Must precede the comparisons, which would otherwise read past the buffer.
    if (next > notes.size()) return false;
    // The sizes are compared first, as they are the lengths given to memcmp. A note with another
    // hand-over version does not match.
    if (sizes[0] == OwnProcessorNote.NameSize && sizes[1] == OwnProcessorNote.DescriptionSize &&
        sizes[2] == OwnProcessorNote.Type &&
        std::memcmp(notes.data() + name, OwnProcessorNote.Name, sizes[0]) == 0 &&
        std::memcmp(notes.data() + description, &OwnProcessorNote.HandOverVersion, sizes[1]) == 0)
      return true;
    at = next;
  }
  return false;
}

}  // namespace

bool IsOwnCommandProcessor(const std::string& hostPath) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; O_CLOEXEC keeps the
  // descriptor out of programs started meanwhile.
  const UniqueDescriptor fd(open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  Elf64_Ehdr header;
  if (!fd || !ReadAt(fd.Get(), &header, sizeof header, 0) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum > MostProgramHeaders)
    return false;
  for (uint16_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    if (!ReadAt(fd.Get(), &segment, sizeof segment, header.e_phoff + i * sizeof segment))
      return false;
    // An oversized note segment is passed over, and the search goes on with the next header.
    if (segment.p_type != PT_NOTE || segment.p_filesz > MostNoteBytes) continue;
    std::vector<uint8_t> notes(segment.p_filesz);
    if (ReadAt(fd.Get(), notes.data(), notes.size(), segment.p_offset) &&
        HoldsOwnNote(notes, segment.p_align))
      return true;
  }
  return false;
}

std::vector<std::string> ProcessorRun(const ProcessorCommand& command,
                                      const std::string& scriptPath, const std::string& shell) {
  switch (command.Action) {
    case ProcessorAction::Interactive: return {shell.empty() ? HostShell : shell};
    case ProcessorAction::Nothing: return {};
    case ProcessorAction::Script: {
      std::vector<std::string> run{HostShell, scriptPath};
      // The words follow the script path, so the shell sees them as $1, $2 and so on.
      run.insert(run.end(), command.Arguments.begin(), command.Arguments.end());
      return run;
    }
    // The line stays one argument; the shell does the splitting and quoting.
    case ProcessorAction::Line: return {HostShell, "-c", command.Line};
  }
  return {};
}

bool IsBatchName(std::string_view word) {
  // The name needs a character before the extension, so ".BAT" alone is none.
  return word.size() > 4 && UpCaseString(word.substr(word.size() - 4)) == ".BAT";
}

bool IsRunSwitch(std::string_view word) {
  return word.size() >= 2 && word[0] == '/' && (word[1] == 'C' || word[1] == 'c');
}

// For "/E:512 /C run.bat a" the first word is skipped, Line becomes "run.bat a", Script "run.bat"
// and Arguments holds "a". A tail without /C runs through the loop and stays Interactive.
ProcessorCommand ProcessorCommandOf(std::string_view tail) {
  ProcessorCommand command;
  for (size_t at = tail.find_first_not_of(Blanks); at != std::string_view::npos;
       at = tail.find_first_not_of(Blanks, at)) {
    // The last word has no blank behind it; min turns npos into the tail's end.
    const size_t end = std::min(tail.find_first_of(Blanks, at), tail.size());
    if (!IsRunSwitch(tail.substr(at, end - at))) {
      at = end;
      continue;
    }
    // Starting right behind the two characters of the switch lets "/Cdir" give the line "dir".
    const size_t line = tail.find_first_not_of(Blanks, at + 2);
    if (line == std::string_view::npos) {
      command.Action = ProcessorAction::Nothing;
      return command;
    }
    command.Line = tail.substr(line);
    std::vector<std::string> words = SplitCommandTail(command.Line);
    if (!IsBatchName(words.front())) {
      command.Action = ProcessorAction::Line;
      return command;
    }
    command.Action = ProcessorAction::Script;
    command.Script = words.front();
    command.Arguments.assign(words.begin() + 1, words.end());
    return command;
  }
  return command;
}

}  // namespace dos
