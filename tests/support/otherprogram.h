// Another program holding a file open: a copy of the test process, forked
// with its copy of the machine, that opens the file through DOS and keeps
// it open until the holder goes. Its sharing mode holds against this
// process as another program's would.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>

class OtherProgramHolding {
 public:
  OtherProgramHolding(std::string_view dosName, uint8_t mode);
  ~OtherProgramHolding();
  OtherProgramHolding(const OtherProgramHolding&) = delete;
  OtherProgramHolding& operator=(const OtherProgramHolding&) = delete;
  // True when its open succeeded.
  bool Holds() const { return holds_; }

 private:
  pid_t child_ = -1;
  int release_ = -1;  // closed: the child ends
  bool holds_ = false;
};
