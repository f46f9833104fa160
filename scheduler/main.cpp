#include "dos/entry.h"
#include "scheduler/startup.h"

int main(int argc, char** argv) { return RunDosProgram(argc, argv, ZyklosMain, ZyklosLayout); }
