// The start of the screen library, as each program runs it once: video
// detection, an empty window stack, both stacks empty, ReadKeyHook, and the
// dialogs' options and character set at their start values.
#pragma once

void StartScreenLibrary();
