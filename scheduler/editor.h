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
// How a save of the editor went: Saved; Merged, when the file no longer
// held what the editor loaded and the two were merged; HeldElsewhere,
// when another program (a pass) holds the file beyond the wait; NotSaved,
// when the file cannot be written or the load left it alone.
enum class EditedSave : uint8_t { Saved, Merged, HeldElsewhere, NotSaved };

// The save that never undoes another program's: with the file held
// deny-write it is read again and, where it no longer holds the snapshot
// (the table as loaded or last saved), merged with the table in memory
// (MergeEditedTable); TableDate := Today; then saved, and the outcome is
// shown in a window. Saved or merged, the table and the snapshot are
// what was written; otherwise both are as before, so a later save can
// store the edits.
EditedSave SaveEditedTable(FarPtr snapshot);
void ShowSavedMessage();
void ShowSaveFailedMessage();
void ShowMergedMessage();
void ShowPassRunningMessage();
// Opening the editor while a pass holds the table.
void ShowNoEditingMessage();

void BlockCopy(FarPtr destination, FarPtr source, uint16_t count);
// True when the count (at least 1) bytes of both blocks are equal.
bool BlockEqual(FarPtr first, FarPtr second, uint16_t count);
