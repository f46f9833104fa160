/*
 * Runs the tool on the process's own arguments and standard streams.
 */
#include <cstdio>

#include "tools/zyklosdat/zyklosdat.h"

int main(int argc, char** argv) { return RunZyklosdat(argc, argv, stdout, stderr); }
