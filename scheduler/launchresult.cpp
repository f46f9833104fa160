/*
 * Turns the result word of a launch that started no program into an English phrase.
 * LaunchFailureText first looks for the whole word in Failures and only then splits it: the high
 * byte picks a kind of failure, and the low byte holds a DOS error code that DosErrorWords puts
 * into words. A word that fits neither way counts as a cancelled run. Both tables are constant, so
 * the calls share no changing state.
 */
#include "scheduler/launchresult.h"

#include <string_view>

#include "dos/kernel/errors.h"
#include "launcher/launch.h"

namespace {

struct FailureText {
  uint16_t Result;
  std::string_view Text;
};
constexpr FailureText Failures[] = {
    {LaunchResult::NoMedium, "no swap medium could be prepared"},
    {LaunchResult::Layout, "the launcher lies in the resident area"},
    {LaunchResult::NotFound, "program not found"},
    {LaunchResult::NoCurrentDirectory, "no such drive"},
    {LaunchResult::NoSuchDirectory, "directory not found"},
    {LaunchResult::BadName, "bad program name (a wildcard, no name or bad dots)"},
    {LaunchResult::BadDrive, "drive letter not acceptable"},
    {LaunchResult::DirectoryTooLong, "directory part too long"},
    {LaunchResult::CriticalError, "drive not ready while the name was looked up"},
    {LaunchResult::NoCommandProcessor, "no command processor"},
    {LaunchResult::NoEnvironmentMemory, "no memory for the environment copy"},
    {LaunchResult::BlocksChanged, "memory blocks changed before the swap"},
    {LaunchResult::SwapWriteFailed, "the swap image could not be written"},
    {LaunchResult::RedirectionSyntax, "redirection without a file name, or twice"},
    {NoProgramName, "no program name (the command begins with a blank)"},
};

struct DosErrorText {
  DosError Error;
  std::string_view Text;
};
constexpr DosErrorText DosErrors[] = {
    {DosError::FileNotFound, "file not found"},
    {DosError::PathNotFound, "path not found"},
    {DosError::TooManyOpenFiles, "too many open files"},
    {DosError::AccessDenied, "access denied"},
    {DosError::NotEnoughMemory, "not enough memory"},
    {DosError::BadFormat, "invalid format"},
    {DosError::InvalidDrive, "invalid drive"},
    {DosError::NotReady, "drive not ready"},
    {DosError::SharingViolation, "file in use"},
    {DosError::HandleDiskFull, "disk full"},
};

// Searches the table in order; a code it lacks keeps its number, so 200 becomes "DOS error 200".
std::string DosErrorWords(uint8_t code) {
  for (const DosErrorText& known : DosErrors)
    if (Code(known.Error) == code) return std::string(known.Text);
  return "DOS error " + std::to_string(code);
}

}  // namespace

std::string LaunchFailureText(uint16_t result) {
  // The whole word has to be tried before the split by high byte: the bare RedirectionSyntax is a
  // mistake in the command, while with an error code in its low byte it is a file that DOS did not
  // open.
  for (const FailureText& known : Failures)
    if (known.Result == result) return std::string(known.Text);
  const uint8_t low = uint8_t(result);
  switch (result & 0xFF00) {
    case LaunchResult::ExecRefused: return "DOS refused the program: " + DosErrorWords(low);
    case LaunchResult::RedirectionSyntax:
      return "redirection file not opened: " + DosErrorWords(low);
    default: return "cancelled before the run";
  }
}

