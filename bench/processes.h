// Whole processes timed from the benchmark: started, waited for, their
// standard output thrown away (or kept in a file).
#pragma once

#include <string>
#include <vector>

struct ProcessOptions {
  const std::vector<std::string>* Environment = nullptr;  // null: the benchmark's own
  std::string Directory;             // its current directory; empty: the benchmark's
  std::string Output = "/dev/null";  // where its standard output and error go
};

// Seconds from the start of argv[0] (a path, or a name along the
// benchmark's PATH) to its end. False in ok when it could not start or did
// not end with exit code 0.
double RunProcessSeconds(const std::vector<std::string>& argv, bool& ok,
                         const ProcessOptions& options = {});
