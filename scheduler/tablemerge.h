// The editor's table merged with the file's as it is at the save, so that
// a save never undoes what another program wrote since the editor loaded
// the table (a pass that recorded its runs, another editor's save).
#pragma once

#include "scheduler/commandtable.h"

// An entry as the editor saves it, from the editor's own (edited), the
// one the editor loaded (loaded) and the file's at the save (file):
// - not changed by the editor (nor an empty one emptied again): the file's;
// - emptied by the editor: the editor's, empty;
// - otherwise the editor's command, interval and switches with the file's
//   LastRun and RunCount, unless the editor changed those (cleared the
//   counter, or typed a new command into an entry it emptied): its own.
CommandEntry MergedEntry(const CommandEntry& edited, const CommandEntry& loaded,
                         const CommandEntry& file);

// Each entry of table, which holds the file's table, becomes MergedEntry
// of it; TableDate stays the file's.
void MergeEditedTable(CommandTableRecord& table, const CommandTableRecord& edited,
                      const CommandTableRecord& loaded);
