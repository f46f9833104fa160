// The launcher's start, once at program start before any other launcher
// operation: its record, the parse buffers, the path search's buffer, the
// swap state, the child run's save area, and the snapshot of every
// environment string.
#pragma once

void InitLauncher();
