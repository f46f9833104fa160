// The swap engine: the swap directory and file name, the survey of the
// program's memory blocks, the choice of a medium (EMS, XMS or a swap
// file), the swap image written out before a child runs and read back
// after it, the re-creation of the blocks and the release of the medium.
//
// The image is one stream of paragraphs, the same on every medium: the own
// block from its byte 1,408 (PSP:0580h) to its end, then for each further
// block of the program, in chain order, its descriptor (one paragraph)
// followed by the block with its header. The own block's descriptor is not
// in the image; the resident part holds it.
//
// Use by the child run, in this order: PrepareSwap (LaunchProgram), then
// WriteSwapImage; on success copy SwapState (the whole record) to
// PSP:ResidentStateOffset and OwnBlockDescriptor() to
// PSP:ResidentDescriptorOffset; free the blocks (FreeFurtherBlocks), run
// the child, grow the own block back to the descriptor's size, and call
// the reader of SwapReaderFor(SwapState->SwapMedium) with the PSP segment.
// Any failure before the child runs: ReleaseMedium.
#pragma once

#include <cstdint>

#include "dos/core/types.h"
#include "dos/runtime/countedstring.h"
#include "dos/runtime/global.h"
#include "launcher/launchresult.h"

// The SwapOptions word of a launch.
using SwapOptions = uint16_t;
inline constexpr SwapOptions SwapEms = 0x0001;
inline constexpr SwapOptions SwapXms = 0x0002;
inline constexpr SwapOptions SwapFile = 0x0004;
inline constexpr SwapOptions SwapCreateUnique = 0x0080;  // DOS 3 or later: function 5Ah
inline constexpr SwapOptions SwapCheckRemote = 0x0200;   // no pre-allocation on a remote drive
inline constexpr SwapOptions SwapKeepEnvironment = 0x4000;

// Values of SwapMedium.
inline constexpr int8_t MediumNone = 0;  // the launch does not swap
inline constexpr int8_t MediumEms = 1;
inline constexpr int8_t MediumXms = 2;
inline constexpr int8_t MediumFile = 4;
inline constexpr int8_t MediumUnavailable = -1;  // no medium could be prepared
inline constexpr int8_t MediumLayout = -2;       // the launcher's code lies in the resident area

// What stays in memory while a child runs swapped: the PSP and the 1,152
// bytes after it.
inline constexpr uint16_t ResidentParagraphs = 88;
// Where the resident part keeps what the readers read (offsets from the
// PSP segment): the copy of the swap state, the current block descriptor
// and the XMS move structure.
inline constexpr uint16_t ResidentStateOffset = 0x028F;
inline constexpr uint16_t ResidentDescriptorOffset = 0x02F3;
inline constexpr uint16_t ResidentMoveOffset = 0x0303;

// Exit code of a process whose image could not be brought back.
inline constexpr uint8_t SwapLostExitCode = 255;

// A swap file name: the full path as text (at most 80 characters) with a
// NUL behind it.
using SwapFileName = CountedString<81>;

struct SwapStateRecord {
  FarPtr XmsEntry;        // the XMS driver's entry, when XMS was found
  Word FirstBlock;        // header where the walk over the blocks starts;
                          // while reading back, the block re-created last
  Word OwnBlock;          // PSP segment - 1
  Word EnvironmentBlock;  // environment segment of the PSP - 1
  Word KeptBlock;         // the environment block with SwapKeepEnvironment, else 0
  Word PageFrame;         // EMS page frame segment
  Word Handle;            // EMS, XMS or DOS file handle; 0xFFFF once the file is closed
  Word FurtherBlocks;     // blocks swapped besides the own block
  int8_t SwapMedium;      // a Medium... value; kept between launches
  uint8_t FileName[81];   // full path of the swap file, NUL-terminated
};
static_assert(sizeof(SwapStateRecord) == 100);

// One block of the image; the same 16 bytes in memory and in the image.
struct BlockDescriptor {
  Word Header;       // segment of the block's header
  Word Size;         // paragraphs, as in the header
  Word DataOffset;   // where the saved data begins, from the header segment
  Word Paragraphs;   // paragraphs saved
  Word BlocksAfter;  // blocks that still follow in the image
  uint8_t Unused[6];
};
static_assert(sizeof(BlockDescriptor) == 16);

extern Global<SwapStateRecord> SwapState;

// Places the swap state (SwapMedium 0); part of InitLauncher.
void StartSwapEngine();

// Removes the swap files of this user that a run ended without removing
// (killed while its child ran) from the swap directory; for a program
// that swaps, at its start after InitLauncher.
void RemoveLostSwapFiles();

// The launcher's code: the last paragraphs of the code stand-in, the
// resident code first, then the readers of EMS, XMS and file.
inline constexpr uint16_t LauncherCodeParagraphs = 0x0040;

// True when the launcher's code begins above PSP + 88 paragraphs, so that
// building the resident area cannot overwrite it.
bool LayoutAllowsSwap();

// The first of TMP, TEMP, ".\" and "\" that names a directory that is not
// read-only; name then holds its full path ending in '\'. False when none.
bool FindSwapDirectory(SwapFileName& name);
// For DOS versions before 3: appends $$AAAAAA.AAA to the directory in name
// and counts the name up (.AAB ... .AAZ, .ABZ ...) while a file of that
// name exists. False when every name up to $$ZZZZZZ.ZZZ is taken or the
// directory leaves no room for one; the name is then unusable.
bool MakeSwapFileName(SwapFileName& name);

// Fills the swap state, surveys the program's blocks and allocates the
// first medium of EMS, XMS and file that the mode allows and that works.
// name is the directory (SwapCreateUnique) or the full file name, with a
// NUL behind its text; with SwapCreateUnique DOS completes it in place.
// Answers MediumEms, MediumXms or MediumFile (also in SwapMedium), or
// MediumUnavailable or MediumLayout; nothing stays allocated then.
int16_t PrepareSwap(SwapOptions mode, SwapFileName& name);

// Writes the image to the prepared medium and closes it: 0, or
// LaunchResult::BlocksChanged when the blocks no longer match the survey,
// or LaunchResult::SwapWriteFailed; after a failure the medium is released. Leaves the
// resident area as it found it.
uint16_t WriteSwapImage();

// The own block's descriptor for the resident part (offset 0590h from its
// header, size - 88 paragraphs, the further blocks after it).
BlockDescriptor OwnBlockDescriptor();

// Frees the blocks the image holds besides the own block, from
// state.FirstBlock to the chain's end; the PSP's environment segment
// becomes 0 when the environment block is among them.
void FreeFurtherBlocks(const SwapStateRecord& state);

// Frees the prepared medium: EMS pages, the XMS block, or the swap file
// (closed when open, then deleted). SwapMedium stays as it was.
void ReleaseMedium();

// A reader reads the image back into memory: everything it needs comes
// from the resident area of the PSP segment it is given (the swap state
// copy and the own block's descriptor, already in place, and the own block
// already grown back to its size). On success it has released the medium;
// on any failure it releases it and ends the process with
// SwapLostExitCode, as the image is lost then.
using SwapReader = void (*)(uint16_t psp);
void ReadEmsImage(uint16_t psp);
void ReadXmsImage(uint16_t psp);
void ReadFileImage(uint16_t psp);
// The reader of a medium; nullptr for MediumNone and the failure values.
SwapReader SwapReaderFor(int8_t medium);

// Makes the place of a further block free again before it is read back:
// the block named by the descriptor must lie where free memory is now
// (cut out of a larger free block, joined from neighbouring free blocks).
// The walk starts at state.FirstBlock, which becomes the block's header;
// for the environment block the PSP's environment segment is set again.
// False when the place is in use or the chain is damaged. placeSignature
// is the signature the block's place in the chain calls for ('Z' only when
// nothing follows it).
bool RecreateBlock(SwapStateRecord& state, const BlockDescriptor& block, uint8_t& placeSignature);
