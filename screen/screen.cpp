/*
 * Defines the single global record that holds the library's state.
 */
#include "screen/screen.h"

Global<ScreenRecord> Screen;
