/*
 * Forks a child that opens a DOS file, answers y or n through one pipe and then blocks on another
 * until the destructor closes it and reaps the child.
 */
#include "tests/support/otherprogram.h"

#include <sys/wait.h>
#include <unistd.h>

#include "dos/kernel/calls.h"

using namespace dos;

OtherProgramHolding::OtherProgramHolding(std::string_view dosName, uint8_t mode) {
  int ready[2], done[2];
  if (pipe(ready) != 0) return;
  if (pipe(done) != 0) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  child_ = fork();
  if (child_ == 0) {
    close(ready[0]);
    // With its own copy of this end open, the child's read would never see the pipe close.
    close(done[1]);
    const char answer = DosOpen(ScratchAsciiz(dosName), mode).Ok() ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(1);
    char byte;
    (void)!read(done[0], &byte, 1);
    _exit(0);
  }
  close(ready[1]);
  close(done[0]);
  char answer = 'n';
  holds_ = child_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
  close(ready[0]);
  release_ = done[1];
}

OtherProgramHolding::~OtherProgramHolding() {
  if (release_ >= 0) close(release_);
  if (child_ > 0) waitpid(child_, nullptr, 0);
}
