// Processor time of the benchmark process, for the share of it a wait takes.
#pragma once

#include <sys/resource.h>

// User and system seconds used so far.
inline double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
