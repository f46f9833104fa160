/*
 * Chooses one of two round counts, an empty ZYK_SOAK counting as unset.
 */
#include "tests/support/rounds.h"

#include <cstdlib>

unsigned StressRounds(unsigned usual, unsigned soak) {
  const char* wanted = std::getenv("ZYK_SOAK");
  return wanted && *wanted ? soak : usual;
}
