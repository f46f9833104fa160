// The table file ZYKLOS.DAT beside the program file: where it lies, the
// load that fills the table from it, the save that writes the table over
// it, and the hold that keeps other programs out meanwhile. A save never
// leaves half a table: it goes through a journal and temporary files
// beside the table file.
#pragma once

#include <cstdint>
#include <span>

#include "dos/runtime/countedstring.h"
#include "dos/runtime/global.h"

extern Global<CountedString<80>> DataFileName;

// Places the file name and the file's state in the data segment.
void StartTableFile();

// DataFileName := directory of the program file + ZYKLOS.DAT.
void LocateDataFile();
// The DOS path of a file of that name beside the table.
CountedString<255> PathBesideTable(std::span<const uint8_t> name);

// Fills the table from the file, converting an older layout or writing the
// defaults as a new file; always leaves a usable table. openMode
// (OpenRead or OpenReadWrite) applies to the opens for reading.
//
// The file is never lost: only a file that is not there is created; a
// file that cannot be opened or read (no access, busy beyond the wait, a
// read error, a name that is no file to DOS) is left untouched, the table
// keeps its defaults and SaveCommandTable leaves the file alone for the
// rest of the run. A short file still moves on to the older layouts.
//
// A load writes the file in these cases only, each a save of the table
// it loaded: it finishes an interrupted save from its journal
// (ZYKLOS.$$$), so that the load finds the table of before that save or
// the one it wrote, never a mix; it converts an older layout to the
// current one; it replaces a file too short for every layout with the
// defaults; and it makes a missing file. A load that may write also
// clears away the temporary files of a save that stopped before its
// journal.
void LoadCommandTable(uint8_t openMode);
// Replaces the file's content with the table; answers whether it was
// written. A file that cannot be written (read-only, a directory that
// refuses it, no file to DOS, or one the load could not read) is left as
// it is and the answer is false; a failed write stops the program
// (runtime error) and the next load finds the previous table or the new
// one.
//
// The new content goes first to a temporary file of a unique name (5Ah,
// owner-only), is committed and renamed to the journal ZYKLOS.$$$, then
// written over ZYKLOS.DAT in place, which keeps a symlinked file a link,
// its mode, its owner and its hard links; then the journal goes. A file
// that is not there is written whole to a temporary file made as any new
// file is (5Bh) and renamed to its name, so it has the mode of a new file.
// Where the directory takes no new file the table is written in place
// without the journal. The save needs room for one more file of 1,295
// bytes while it runs.
bool SaveCommandTable();

// Loads and saves hold ZYKLOS.DAT open with a deny-write sharing mode, so
// that the programs that use the same table, in this process or another,
// take their turns; a program that finds the file busy waits for it a
// while.
//
// LockCommandTable holds the file open (read-write, deny-write) until
// UnlockCommandTable, for work that must not meet another program's load
// or save, such as a whole automatic pass: call it after the load at
// start, then ResetCommandTable and LoadCommandTable(OpenReadWrite) again
// so that the table is the file's as held; every load and save meanwhile
// goes through the held handle. False (nothing held) when the file cannot
// be opened: missing, held by another program beyond the wait, no access.
bool LockCommandTable();
void UnlockCommandTable();

// Whether the last LoadCommandTable left the file alone (see there): the
// table then has its defaults and SaveCommandTable writes nothing.
bool TableLeftAlone();
// After a load that left the file alone or a LockCommandTable that
// answered false: whether another program held the file beyond the wait,
// as a pass does from its load to its end.
bool TableHeldElsewhere();

// The steps of the load, each reading through an open handle of the file
// from its start.
enum class LayoutRead : uint8_t {
  Filled,    // the table holds the file's content
  TooShort,  // the file is shorter than the layout; the table is as before
  Failed,    // a read error; the table may be partly filled
};
LayoutRead ReadCurrentLayout(uint16_t handle);
LayoutRead ReadLayout960(uint16_t handle);
LayoutRead ReadLayout945(uint16_t handle);
LayoutRead ReadLayout930(uint16_t handle);
