// Whole processes timed from the benchmark: started, waited for, their
// standard output thrown away.
#pragma once

#include <string>
#include <vector>

// Seconds from the start of argv[0] (a path, or a name along the
// benchmark's PATH) to its end. Without an
// environment the child gets the benchmark's own. False in ok when it
// could not start or did not end with exit code 0.
double RunProcessSeconds(const std::vector<std::string>& argv, bool& ok,
                         const std::vector<std::string>* environment = nullptr);
