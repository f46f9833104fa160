// How long the stress tests run. By default few enough rounds that the
// whole suite fits a small machine busy with other work (CI may get two
// cores); with ZYK_SOAK set in the environment (make soak) the long runs.
#pragma once

unsigned StressRounds(unsigned usual, unsigned soak);
