// The full-screen editor of the command table: a list of the 15 entries
// with a bar, one-letter commands to edit, delete, inspect and save, and a
// question before changes that were not saved are left behind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/core/types.h"

// The whole editor; returns when the user leaves with Escape.
void EditCommandTable();
// The list box and the command line under it, straight onto the screen.
void DrawCommandList();
// Entries are numbered 1 to 15.
void EditCommandEntry(size_t k);
void ShowCommandInfo(size_t k);
// Empties the entry without a question and redraws the list.
void DeleteCommandEntry(size_t k);
// TableDate := Today, then the save; answers whether the file was written
// and shows that in a window.
bool SaveEditedTable();
void ShowSavedMessage();
void ShowSaveFailedMessage();

void BlockCopy(FarPtr destination, FarPtr source, uint16_t count);
// True when the count (at least 1) bytes of both blocks are equal.
bool BlockEqual(FarPtr first, FarPtr second, uint16_t count);
