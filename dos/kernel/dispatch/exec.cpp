#include "dos/kernel/dispatch/exec.h"

#include <algorithm>

#include "dos/core/cp437.h"
#include "dos/core/memory.h"
#include "dos/core/pump.h"
#include "dos/core/text.h"
#include "dos/core/trace.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/dispatch/commandtail.h"
#include "dos/kernel/dispatch/hostenvironment.h"
#include "dos/kernel/dispatch/hostprocess.h"
#include "dos/kernel/dispatch/processor.h"
#include "dos/kernel/fs/drives.h"
#include "dos/kernel/fs/handles.h"
#include "dos/kernel/fs/paths.h"
#include "dos/kernel/loader.h"
#include "dos/kernel/mcb.h"
#include "dos/kernel/process.h"

namespace dos {

namespace {

struct ExecState {
  uint16_t MinimumParagraphs = 0;
};
ExecState Exec;

constexpr uint16_t PspParagraphs = 16;
constexpr uint8_t TypeNormal = 0, TypeBreak = 1, TypeCritical = 2;

// The strings of an environment block, up to the empty one; false when the
// block has no end within the limit.
bool ReadEnvironmentStrings(uint16_t segment, std::vector<std::string>& strings) {
  const Linear start = FarPtr{segment, 0}.ToLinear();
  const auto block =
      MemoryBytesAt(start, std::min<uint32_t>(EnvironmentLimit, MemoryBytes - ToUnsigned(start)));
  for (size_t at = 0; at < block.size();) {
    const auto end = std::find(block.begin() + ptrdiff_t(at), block.end(), 0);
    if (end == block.end()) return false;
    if (end == block.begin() + ptrdiff_t(at)) return true;
    strings.emplace_back(block.begin() + ptrdiff_t(at), end);
    at = size_t(end - block.begin()) + 1;
  }
  return false;
}

// count characters, cut at a carriage return that comes first.
bool ReadCommandTail(FarPtr tail, std::string& text) {
  if (!InMemory(tail, 1)) return false;
  const uint8_t count = PeekByte(tail);
  if (!InMemory(tail + 1, count)) return false;
  const auto bytes = MemoryBytesAt(tail + 1, count);
  text.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), '\r'));
  return true;
}

struct ChildBlocks {
  uint16_t Environment = 0;  // data segments
  uint16_t Program = 0;
};

DosError AllocateChildBlocks(uint32_t environmentBytes, ChildBlocks& blocks) {
  // The parent holds both blocks until the child's PSP exists.
  const DosAnswer environment =
      McbAllocate(uint16_t(ParagraphsFor(environmentBytes)), CurrentPsp());
  if (!environment.Ok()) return environment.Error;
  DosAnswer program = McbAllocate(0xFFFF, 0);
  if (program.Error == DosError::NotEnoughMemory && program.Value >= Exec.MinimumParagraphs)
    program = McbAllocate(program.Value, CurrentPsp());
  if (!program.Ok()) {
    McbFreeBlock(environment.Value);
    JoinFreeBlocks();
    return program.Error == DosError::ArenaTrashed ? program.Error : DosError::NotEnoughMemory;
  }
  blocks = {environment.Value, program.Value};
  McbAt(uint16_t(blocks.Environment - 1)).Owner = blocks.Program;
  McbAt(uint16_t(blocks.Program - 1)).Owner = blocks.Program;
  return DosError::None;
}

// What the child leaves behind is not what was there: the blocks are
// overwritten, then freed.
void ReleaseChildBlock(uint16_t segment) {
  const uint32_t size = uint32_t(McbAt(uint16_t(segment - 1)).Size) * 16;
  const auto bytes = MemoryBytesAt(FarPtr{segment, 0}, size);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(0xE5 ^ (i * 29));
  McbFreeBlock(segment);
}

void BuildChildPrefix(const ChildBlocks& blocks, std::string_view tail,
                      const ExecParameterBlock& parameters, std::string_view dosPath) {
  const uint16_t paragraphs = McbAt(uint16_t(blocks.Program - 1)).Size;
  BuildProgramPrefix(blocks.Program, paragraphs, blocks.Environment, CurrentPsp(), AsBytes(tail));
  NameProgramBlock(blocks.Program, dosPath);
  if (InMemory(parameters.Fcb1, 16)) CopyMemory(FarPtr{blocks.Program, 0x5C}, parameters.Fcb1, 16);
  if (InMemory(parameters.Fcb2, 16)) CopyMemory(FarPtr{blocks.Program, 0x6C}, parameters.Fcb2, 16);
  InheritHandles(blocks.Program);
}

// The host file a batch file's DOS name stands for on this machine, from
// its current directory; the name itself where it names no file, for the
// shell to say so.
std::string ScriptHostPath(const std::string& name) {
  DosPath path;
  HostTarget target;
  const bool found =
      LocateName(Utf8ToCp437(name), false, DiskAccess::Read, path, target) == DosError::None &&
      target.Kind == EntryKind::File;
  return found ? target.HostPath : name;
}

// Our own command processor only starts the host program its command
// names (processor.h): EXEC starts that program itself, which saves the
// processor's exec, with the same arguments, environment and directory.
// Every other program gets the words of the tail.
std::vector<std::string> ArgumentsFor(const std::string& program, std::string_view tail,
                                      const std::vector<std::string>& environment) {
  if (IsOwnCommandProcessor(program)) {
    const ProcessorCommand command = ProcessorCommandOf(Cp437ToUtf8(tail));
    const std::string script =
        command.Action == ProcessorAction::Script ? ScriptHostPath(command.Script) : std::string();
    return ProcessorRun(command, script, HostEnvironmentValue(environment, "SHELL"));
  }
  std::vector<std::string> arguments{program};
  for (const std::string& argument : SplitCommandTail(tail))
    arguments.push_back(Cp437ToUtf8(argument));
  return arguments;
}

HostChildRequest RequestFor(const HostTarget& target, std::string_view tail,
                            const std::vector<std::string>& environment) {
  HostChildRequest request;
  request.Environment = HostEnvironmentOf(environment);
  for (std::string& setting : HostMachineSettings())
    request.Environment.push_back(std::move(setting));
  request.Arguments = ArgumentsFor(target.OpenPath, tail, request.Environment);
  // No program: a command that runs nothing.
  if (!request.Arguments.empty()) request.Program = request.Arguments.front();
  if (!DosToHostPath(".", request.Directory)) request.Directory.clear();
  return request;
}

// The child's standard descriptors come from its own handle table.
DosError RunAsChild(const ChildBlocks& blocks, HostChildRequest& request) {
  const uint16_t parent = CurrentPsp();
  SetCurrentPsp(blocks.Program);
  for (uint16_t handle = 0; handle < request.Standard.size(); ++handle)
    request.Standard[handle] = HostDescriptorOfHandle(handle);
  ConsoleSuspendForChild();
  const HostChildOutcome outcome =
      request.Program.empty() ? HostChildOutcome{} : RunHostChild(request);
  ConsoleResumeAfterChild();
  CloseProgramHandles();
  SetCurrentPsp(parent);
  if (outcome.Error != DosError::None) return outcome.Error;
  const uint8_t type = outcome.End == HostChildEnd::Exited        ? TypeNormal
                       : outcome.End == HostChildEnd::Interrupted ? TypeBreak
                                                                  : TypeCritical;
  SetChildReturnCode(type, outcome.Code);
  return DosError::None;
}

// For the trace: the child's PSP, the drive and name of its FCBs, and the
// memory chain as the child finds it.
std::string ExecNote(uint16_t childPsp) {
  const ProgramSegmentPrefix& child = View<ProgramSegmentPrefix>(FarPtr{childPsp, 0});
  std::string note = "exec psp ";
  AppendHexByte(note, uint8_t(childPsp >> 8));
  AppendHexByte(note, uint8_t(childPsp));
  for (const uint8_t* fcb : {child.Fcb1, child.Fcb2}) {
    note += fcb == child.Fcb1 ? " fcb1 " : " fcb2 ";
    for (size_t i = 0; i < 12; ++i) AppendHexByte(note, fcb[i]);
  }
  return note + " chain " + DescribeMemoryChain();
}

std::string CanonicalDosPath(const DosPath& path) {
  return std::string(1, char('A' + path.Drive)) + ":\\" + DirectoryText(path.Names);
}

}  // namespace

void StartExec(const MachineConfig& config) {
  Exec = ExecState{};
  Exec.MinimumParagraphs =
      uint16_t(std::max<uint32_t>(PspParagraphs, uint32_t(config.ChildMemoryKb) * 64));
}

DosError ExecProgram(std::string_view name, FarPtr parameterBlock) {
  DosPath path;
  HostTarget target;
  if (const DosError error = LocateName(name, false, DiskAccess::Read, path, target);
      error != DosError::None)
    return error;
  if (target.Kind == EntryKind::Missing) return DosError::FileNotFound;
  if (target.Kind != EntryKind::File || !HostMayExecute(target.OpenPath))
    return DosError::AccessDenied;
  if (!InMemory(parameterBlock, sizeof(ExecParameterBlock))) return DosError::PathNotFound;
  const ExecParameterBlock parameters = View<ExecParameterBlock>(parameterBlock);
  std::string tail;
  if (!ReadCommandTail(parameters.CommandTail, tail)) return DosError::PathNotFound;

  const uint16_t source =
      parameters.Environment != 0 ? uint16_t(parameters.Environment) : uint16_t(Psp().Environment);
  std::vector<std::string> environment;
  const std::string dosPath = CanonicalDosPath(path);
  // A program without an environment block passes an empty one on.
  if ((source != 0 && !ReadEnvironmentStrings(source, environment)) ||
      EnvironmentBlockBytes(environment, dosPath) > EnvironmentLimit)
    return DosError::BadEnvironment;

  ChildBlocks blocks;
  if (const DosError error =
          AllocateChildBlocks(EnvironmentBlockBytes(environment, dosPath), blocks);
      error != DosError::None)
    return error;
  WriteEnvironmentBlock(blocks.Environment, environment, dosPath);
  BuildChildPrefix(blocks, tail, parameters, dosPath);
  if (TraceActive()) RecordNote(ExecNote(blocks.Program));

  HostChildRequest request = RequestFor(target, tail, environment);
  const DosError error = RunAsChild(blocks, request);
  ReleaseChildBlock(blocks.Program);
  ReleaseChildBlock(blocks.Environment);
  JoinFreeBlocks();
  return error;
}

}  // namespace dos
