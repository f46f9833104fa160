#include "screen/screen.h"

#include "dos/crt.h"
#include "screen/dialogs.h"

Global<ScreenRecord> Screen;

void StartScreenLibrary() {
  // A placed record is zero-filled: no windows, both stacks empty.
  PlaceGlobal(Screen);
  DetectVideo();
  Screen->ReadKeyHook = ReadKey;
  StartDialogs();
}
