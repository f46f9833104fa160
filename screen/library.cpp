#include "screen/library.h"

#include "dos/runtime/crt.h"
#include "screen/dialogs.h"
#include "screen/screen.h"

void StartScreenLibrary() {
  // A placed record is zero-filled: no windows, both stacks empty.
  PlaceGlobal(Screen);
  DetectVideo();
  Screen->ReadKeyHook = ReadKey;
  StartDialogs();
}
