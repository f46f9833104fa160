/*
 * Gives AnswerHostOption the first look at the arguments and ends with 0 when it returns true;
 * otherwise hands them to RunDosProgram with ZyklosMain and ZyklosLayout, whose result becomes the
 * exit status.
 */
#include "dos/entry.h"
#include "dos/hostoptions.h"
#include "scheduler/startup.h"

namespace {

constexpr std::string_view Usage =
    "usage: zyklos [/AUTO]\n"
    "The start-up command scheduler, on a DOS machine of its own. Without an\n"
    "argument it shows its menu with the editor of the command table ZYKLOS.DAT\n"
    "beside the program; with /AUTO it runs every command that is due, records\n"
    "each in ZYKLOS.LOG and ends. DOS_* variables set the machine; see zyklos(1).\n";

}  // namespace

int main(int argc, char** argv) {
  if (AnswerHostOption(argc, argv, "zyklos", Usage)) return 0;
  return RunDosProgram(argc, argv, ZyklosMain, ZyklosLayout);
}
