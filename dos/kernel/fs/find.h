// Find first and find next over the disk transfer area. As in DOS, the
// search state lives in the first 21 bytes of the DTA (drive, the pattern
// in FCB form, the attribute mask, the position of the next entry and the
// directory searched), so a program may keep several searches in several
// areas. Entries come in the order of the directory listing of dosnames.h,
// "." and ".." first outside a root.
//
// The mask: plain files always match; hidden, system and directory entries
// only when their bit is in the mask; a mask of only the volume-label bit
// finds nothing, as the drives have no label. Find first that matches
// nothing in an existing directory answers 18, as find next at the end.
// The devices (NUL, CON, AUX, PRN) are found by name in any existing
// directory, with attribute 40h and the current date and time.
#pragma once

#include <cstdint>
#include <string_view>

#include "dos/core/types.h"
#include "dos/kernel/errors.h"

namespace dos {

// Without a DTA of its own a program has the one at PSP:80h.
void StartFindFile();
void SetDta(FarPtr dta);
FarPtr GetDta();

DosError FindFirst(std::string_view pattern, uint16_t attributes);
DosError FindNext();

}  // namespace dos
