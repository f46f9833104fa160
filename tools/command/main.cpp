// COMMAND.COM of the machine: the command processor that COMSPEC names.
// It takes /E:n (ignored), and /C or /c with a command line, which the host
// shell runs; a .BAT named first is run by the host shell as a script with the rest of the line
// as its arguments. The line's exit status (or the signal that ended it) is the processor's.
// Without /C it starts an interactive host shell. EXEC of this machine runs what this program would
// run itself (processor.h), with the line exactly as written; a host caller may hand it the tail
// unsplit too, or the words it split (a word that holds blanks stays one word).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/core/cp437.h"
#include "dos/core/text.h"
#include "dos/hostoptions.h"
#include "dos/kernel/dispatch/processor.h"
#include "dos/kernel/fs/paths.h"
#include "dos/machine.h"
#include "dos/settings.h"

using namespace dos;

extern char** environ;

namespace {

constexpr int ExitCannotRun = 127;

constexpr std::string_view Usage =
    "usage: COMMAND.COM [/E:n] [/C LINE]\n"
    "The command processor of the DOS machine: /C (or /c) runs LINE through\n"
    "/bin/sh, a .BAT file named first as a shell script with the rest of the\n"
    "line as its arguments; without /C it starts your shell. /E:n is taken and\n"
    "ignored. See COMMAND.COM(1).\n";

// What EXEC knows this program by, to do its work itself.
[[gnu::used, gnu::section(".note.zyklos.processor"),
  gnu::aligned(4)]] const ProcessorNote ProcessorIdentity = OwnProcessorNote;

// The host file a DOS name of the batch file stands for, found on the
// machine's drives as the programs see them; the name itself when it names
// no file there.
std::string HostScriptPath(const std::string& name) {
  std::vector<std::string> errors;
  MachineConfig config = ConfigFromEnvironment(environ, errors);
  // A quiet machine of its own: the caller's screen, keys, trace and
  // speaker stay the caller's, and relative names start where this runs.
  config.Console = ConsoleKind::Headless;
  config.Keys.clear();
  config.KeyFile.clear();
  config.ScreenDump.clear();
  config.TracePath.clear();
  config.SpeakerWav.clear();
  config.Failures.clear();
  config.StartDirectory.clear();
  BootMachine(config);
  DosPath path;
  HostTarget target;
  const bool found =
      LocateName(Utf8ToCp437(name), false, DiskAccess::Read, path, target) == DosError::None &&
      target.Kind == EntryKind::File;
  ShutdownMachine();
  return found ? target.HostPath : name;
}

[[noreturn]] void Run(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  std::fprintf(stderr, "COMMAND.COM: cannot start %s: %s\n", argv[0], std::strerror(errno));
  std::exit(ExitCannotRun);
}

// A word that held blanks was quoted by the host caller; it stays one
// word for the shell.
std::string ShellWord(const std::string& word) {
  if (word.find_first_of(" \t") == std::string::npos) return word;
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string UserShell() {
  const char* shell = std::getenv("SHELL");
  return shell ? shell : "";
}

// The command of words a host caller gave: what stands behind /C, word by
// word.
ProcessorCommand CommandOfWords(int argc, char** argv) {
  ProcessorCommand command;
  std::vector<std::string> words;
  bool runLine = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (runLine) {
      words.emplace_back(argument);
    } else if (IsRunSwitch(argument)) {
      runLine = true;
      if (argument.size() > 2) words.emplace_back(argument.substr(2));
    }
    // Before /C: /E:n and whatever else a processor of the era took; none
    // of it matters here.
  }
  if (!runLine) return command;
  if (words.empty()) {
    command.Action = ProcessorAction::Nothing;
  } else if (IsBatchName(words.front())) {
    command.Action = ProcessorAction::Script;
    command.Script = words.front();
    command.Arguments.assign(words.begin() + 1, words.end());
  } else {
    command.Action = ProcessorAction::Line;
    for (const std::string& word : words)
      command.Line += (command.Line.empty() ? "" : " ") + ShellWord(word);
  }
  return command;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswerHostOption(argc, argv, "COMMAND.COM", Usage)) return 0;
  const ProcessorCommand command = argc == 3 && argv[1] == UnsplitTailSwitch
                                       ? ProcessorCommandOf(argv[2])
                                       : CommandOfWords(argc, argv);
  const std::string script =
      command.Action == ProcessorAction::Script ? HostScriptPath(command.Script) : std::string();
  const std::vector<std::string> run = ProcessorRun(command, script, UserShell());
  if (run.empty()) return 0;
  Run(run);
}

