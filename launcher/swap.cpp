/*
 * Moves the program's memory to EMS, XMS or a file and back, so that a child gets the room.
 * PrepareSwap surveys the program's blocks and reserves a medium; WriteSwapImage checks that the
 * blocks are unchanged and writes them; FreeFurtherBlocks hands the blocks besides the own one to
 * DOS. Afterwards the reader from SwapReaderFor rebuilds those blocks in the memory chain and
 * loads their contents. The steps before the child share SwapState, while the reader works on the
 * state, descriptor and move structure in the resident area.
 */
#include "launcher/swap.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "dos/core/memory.h"
#include "dos/drivers/ems.h"
#include "dos/drivers/xms.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/mcb.h"
#include "dos/kernel/process.h"
#include "launcher/environment.h"
#include "launcher/filename.h"

Global<SwapStateRecord> SwapState;

namespace {

// The own block's saved data begins behind its header and the resident area.
constexpr uint16_t OwnDataOffset = 16 + ResidentParagraphs * 16;
// Tells Release that there is no handle to give back.
constexpr uint16_t NoHandle = 0xFFFF;
constexpr uint8_t EmsVersion3 = 0x30;
constexpr size_t NameTextLimit = 80;
// What function 5Ah appends: eight characters and the NUL.
constexpr size_t UniqueNameBytes = 9;
// File transfers: the rest when it is below 0900h paragraphs, else 32 KB.
constexpr uint32_t FileWholeRestBelow = 0x0900;
// Together the two limits keep a transfer within a 16-bit byte count: the longest piece is 08FFh
// paragraphs, or 36848 bytes.
constexpr uint32_t FilePieceParagraphs = 0x0800;
constexpr std::string_view SwapFilePattern = "$$AAAAAA.AAA";

// What the survey of PrepareSwap found; WriteSwapImage checks the blocks
// against it.
struct SwapPlanRecord {
  DWord ImageParagraphs;
};
Global<SwapPlanRecord> SwapPlan;

bool IsHeader(uint16_t header) {
  const uint8_t signature = McbAt(header).Signature;
  return signature == McbMiddle || signature == McbLast;
}

// A block's header stands one paragraph before its memory, so the own block's header plus one is
// the PSP, the value DOS writes as owner into the program's blocks.
uint16_t PspOf(const SwapStateRecord& state) { return uint16_t(state.OwnBlock + 1); }

// A block swapped besides the own block.
bool IsFurtherBlock(const SwapStateRecord& state, uint16_t header) {
  // KeptBlock is 0 when nothing is kept, which matches no header of the walk.
  return header != state.OwnBlock && header != state.KeptBlock &&
         McbAt(header).Owner == PspOf(state);
}

// Where the walk over the chain starts: the first header as the List of
// Lists names it, when that is a middle block; else the fallback.
uint16_t ChainStart(uint16_t fallback) {
  const FarPtr lists = DosGetListOfLists();
  if (lists.IsNil()) return fallback;
  // DOS keeps the segment of the first memory block header in the word just before the List of
  // Lists.
  const uint16_t first = PeekWord(FarPtr{lists.segment, uint16_t(lists.offset - 2)});
  return McbAt(first).Signature == McbMiddle ? first : fallback;
}

struct Survey {
  uint16_t FirstBlock = 0;
  uint16_t FurtherBlocks = 0;
  uint32_t ImageParagraphs = 0;
};

Survey SurveyBlocks(const SwapStateRecord& state) {
  Survey survey;
  for (uint16_t header = ChainStart(state.OwnBlock); header != 0; header = NextMcb(header)) {
    const MemoryControlBlock& block = McbAt(header);
    if (header == state.OwnBlock) {
      // The resident area stays in memory, so the own block counts with what lies beyond it; a
      // block no larger than that area adds nothing.
      survey.ImageParagraphs += block.Size - std::min<uint16_t>(block.Size, ResidentParagraphs);
    } else if (IsFurtherBlock(state, header)) {
      // Besides its contents a further block costs two paragraphs, one for its header and one for
      // the descriptor written ahead of it: a block of 100 takes 102.
      survey.ImageParagraphs += block.Size + 2u;
      ++survey.FurtherBlocks;
    } else {
      continue;
    }
    // The first block in chain order can lie below the own block, as an environment often does;
    // the later walks start from it.
    if (survey.FirstBlock == 0) survey.FirstBlock = header;
  }
  return survey;
}

FarPtr FileNameAddress(FarPtr state) {
  return state + uint16_t(offsetof(SwapStateRecord, FileName));
}

// Frees what the state names, once: a second call finds nothing to free.
void Release(SwapStateRecord& state, FarPtr stateAddress) {
  switch (state.SwapMedium) {
    case MediumEms:
      if (state.Handle != NoHandle) EmsDeallocatePages(state.Handle);
      break;
    case MediumXms:
      if (state.Handle != NoHandle) XmsFree(state.XmsEntry, state.Handle);
      break;
    case MediumFile:
      if (state.Handle != NoHandle) DosClose(state.Handle);
      // The name is tested apart from the handle, because CloseImage closes the file and clears
      // the handle while the file still has to be deleted later.
      if (state.FileName[0] != 0) DosDelete(FileNameAddress(stateAddress));
      state.FileName[0] = 0;
      break;
    default: break;
  }
  state.Handle = NoHandle;
}

enum class Direction { Out, In };

// The offset stays below 16, so a file piece of at most 36848 bytes cannot wrap around its
// segment: 12345h becomes 1234:0005.
FarPtr ConventionalAt(uint32_t linear) { return {uint16_t(linear >> 4), uint16_t(linear & 15)}; }

// The running position in the image on the prepared medium: locals of one
// write or one read, so that the reader keeps nothing in swapped memory.
// The chunks are the same both ways.
class ImageStream {
 public:
  ImageStream(const SwapStateRecord& state, int8_t medium, FarPtr move)
      : state_(state), medium_(medium), move_(move) {}

  // The image carries no lengths between its parts, so the reader has to ask for the same sequence
  // of paragraph counts as the writer did. False means that the transfer failed and the position
  // can no longer be used.
  bool Transfer(Direction direction, uint32_t linear, uint32_t paragraphs) {
    switch (medium_) {
      case MediumEms: return TransferEms(direction, linear, paragraphs);
      case MediumXms: return TransferXms(direction, linear, paragraphs);
      case MediumFile: return TransferFile(direction, linear, paragraphs);
      default: return false;
    }
  }

 private:
  bool TransferEms(Direction direction, uint32_t linear, uint32_t paragraphs) {
    while (paragraphs > 0) {
      // A page is mapped when there is something to move, not when the previous one fills up, so
      // no page behind the image's end is asked for. With pages of 1024 paragraphs, 1500 go as
      // 1024 and 476, and the next transfer goes on at paragraph 476 of the second page.
      if (paragraph_ == EmsPageParagraphs) {
        if (!EmsMapPage(0, page_, state_.Handle).Ok()) return false;
        paragraph_ = 0;
        ++page_;
      }
      const uint32_t chunk = std::min<uint32_t>(EmsPageParagraphs - paragraph_, paragraphs);
      const Linear frame = FarPtr{state_.PageFrame, uint16_t(paragraph_ * 16)}.ToLinear();
      const Linear memory = Linear(linear);
      const auto from = MemoryBytesAt(direction == Direction::Out ? memory : frame, chunk * 16);
      const auto to = MemoryBytesAt(direction == Direction::Out ? frame : memory, chunk * 16);
      std::memmove(to.data(), from.data(), from.size());
      paragraph_ = uint16_t(paragraph_ + chunk);
      linear += chunk * 16;
      paragraphs -= chunk;
    }
    return true;
  }

  bool TransferXms(Direction direction, uint32_t linear, uint32_t paragraphs) {
    // The driver reads the move structure through a far address, so it lies at a place the caller
    // chose and not in a local.
    XmsMove& move = View<XmsMove>(move_);
    const uint32_t length = paragraphs * 16;
    const uint32_t conventional = XmsConventional(ConventionalAt(linear));
    move.Length = length;
    const bool out = direction == Direction::Out;
    // Handle 0 stands for conventional memory, whose offset field then holds a segment and offset;
    // the other side is a byte offset into the extended block.
    move.SourceHandle = out ? 0 : uint16_t(state_.Handle);
    move.SourceOffset = out ? conventional : offset_;
    move.DestinationHandle = out ? uint16_t(state_.Handle) : 0;
    move.DestinationOffset = out ? offset_ : conventional;
    if (!XmsMoveBlock(state_.XmsEntry, move_).Ok()) return false;
    offset_ += length;
    return true;
  }

  bool TransferFile(Direction direction, uint32_t linear, uint32_t paragraphs) {
    while (paragraphs > 0) {
      // 5000 paragraphs go as 2048, 2048 and 904.
      const uint32_t piece = paragraphs < FileWholeRestBelow ? paragraphs : FilePieceParagraphs;
      const uint16_t bytes = uint16_t(piece * 16);
      const FarPtr at = ConventionalAt(linear);
      const DosAnswer answer = direction == Direction::Out ? DosWrite(state_.Handle, at, bytes)
                                                           : DosRead(state_.Handle, at, bytes);
      // DOS reports a full disk as a successful write of fewer bytes, so the count has to be
      // compared too.
      if (!answer.Ok() || answer.Value != bytes) return false;
      linear += piece * 16;
      paragraphs -= piece;
    }
    return true;
  }

  const SwapStateRecord& state_;
  int8_t medium_;
  FarPtr move_;
  uint16_t page_ = 0;
  uint16_t paragraph_ = EmsPageParagraphs;  // page 0 is mapped first
  uint32_t offset_ = 0;
};

uint32_t DataAddress(const BlockDescriptor& block) {
  // For a further block DataOffset is 0, so its header is moved along with its contents.
  return uint32_t(block.Header) * 16 + block.DataOffset;
}

// The writer's next descriptor and move structure lie in the resident
// area, which is not part of the image; what they cover is put back.
class ResidentScratch {
 public:
  explicit ResidentScratch(uint16_t psp) : at_{psp, ResidentDescriptorOffset} {
    const auto bytes = MemoryBytesAt(at_, sizeof saved_);
    std::copy(bytes.begin(), bytes.end(), saved_);
  }
  ~ResidentScratch() {
    std::copy(std::begin(saved_), std::end(saved_), MemoryBytesAt(at_, sizeof saved_).begin());
  }
  // A copy would put the saved bytes back a second time, perhaps over newer contents.
  ResidentScratch(const ResidentScratch&) = delete;
  ResidentScratch& operator=(const ResidentScratch&) = delete;

  FarPtr Descriptor() const { return at_; }
  FarPtr Move() const { return {at_.segment, ResidentMoveOffset}; }

 private:
  FarPtr at_;
  // Spans from the descriptor to the end of the move structure, including what lies between them.
  uint8_t saved_[ResidentMoveOffset - ResidentDescriptorOffset + sizeof(XmsMove)];
};

// The next further block from the search position on; false when the chain
// ends first. The search position becomes 0 behind the chain's last block.
bool FindNextBlock(const SwapStateRecord& state, uint16_t& search, uint16_t blocksAfter,
                   BlockDescriptor& next) {
  for (uint16_t header = search; header != 0; header = NextMcb(header)) {
    if (!IsFurtherBlock(state, header)) continue;
    const uint16_t size = McbAt(header).Size;
    next = BlockDescriptor{};
    next.Header = header;
    next.Size = size;
    next.DataOffset = 0;
    // One more than the size, because the data begins at the header itself.
    next.Paragraphs = uint16_t(size + 1);
    next.BlocksAfter = blocksAfter;
    // The search moves past the block found, so the next call cannot return it again.
    search = NextMcb(header);
    return true;
  }
  return false;
}

uint16_t CloseImage(SwapStateRecord& state) {
  if (state.SwapMedium == MediumEms) EmsMapPage(0, EmsUnmap, state.Handle);
  if (state.SwapMedium != MediumFile) return 0;
  // A failed close counts as a failed write, since data may not have reached the disk. The reader
  // opens the file again by its name.
  if (!DosClose(state.Handle).Ok()) {
    ReleaseMedium();
    return LaunchResult::SwapWriteFailed;
  }
  state.Handle = NoHandle;
  return 0;
}

bool PrepareEms(SwapStateRecord& state, uint32_t paragraphs) {
  // An EMS driver carries its device name at a fixed offset in the segment of its interrupt
  // vector. The name is compared before any EMS call, because without a driver the vector leads
  // elsewhere.
  const FarPtr driver{DosGetVector(EmsVector).segment, EmsDeviceNameOffset};
  const auto name = MemoryBytesAt(driver, sizeof EmsDeviceName);
  if (!std::equal(name.begin(), name.end(), std::begin(EmsDeviceName))) return false;
  if (!EmsGetStatus().Ok()) return false;
  const EmsAnswer version = EmsGetVersion();
  if (!version.Ok() || version.Value < EmsVersion3) return false;
  const EmsAnswer frame = EmsGetPageFrame();
  if (!frame.Ok()) return false;
  // Rounded up to whole pages: with 1024 paragraphs to a page, 1025 take two.
  const EmsAnswer handle =
      EmsAllocatePages(uint16_t((paragraphs + EmsPageParagraphs - 1) / EmsPageParagraphs));
  if (!handle.Ok()) return false;
  // The state is filled in once the pages are held, so a failure above leaves it fit for the next
  // medium.
  state.PageFrame = frame.Value;
  state.Handle = handle.Value;
  return true;
}

bool PrepareXms(SwapStateRecord& state, uint32_t paragraphs) {
  if (!XmsInstalled()) return false;
  const FarPtr entry = XmsDriverEntry();
  // XMS allocates in KB of 64 paragraphs, rounded up: 65 paragraphs take 2 KB.
  const XmsAnswer handle = XmsAllocate(entry, uint16_t((paragraphs + 63) / 64));
  if (!handle.Ok()) return false;
  state.XmsEntry = entry;
  state.Handle = handle.Value;
  return true;
}

// The file gets its full size now, so that a disk without room for the
// image fails here, before any memory is given up.
bool Preallocate(const SwapStateRecord& state, FarPtr anyByte, SwapOptions mode,
                 uint32_t paragraphs) {
  // On a remote file the size is not reserved; lack of room then shows when the image is written.
  if (mode & SwapCheckRemote) {
    const DosAnswer remote = DosIoctlHandleRemote(state.Handle);
    if (remote.Ok() && (remote.Value & HandleRemoteBit)) return true;
  }
  // Without this the last byte's position below would wrap around for an empty image.
  if (paragraphs == 0) return true;
  const uint32_t last = paragraphs * 16 - 1;
  uint32_t position = 0;
  if (!DosSeek(state.Handle, SeekStart, int32_t(last), position).Ok() || position != last)
    return false;
  // One byte written at the last position stretches the file to its full length: 10 paragraphs put
  // it at 159. Its value does not matter, as the image is written over it from position 0.
  const DosAnswer written = DosWrite(state.Handle, anyByte, 1);
  if (!written.Ok() || written.Value != 1) return false;
  return DosSeek(state.Handle, SeekStart, 0, position).Ok();
}

// The swap file is created hidden, which keeps it from other users, and
// marked temporary, so that a signal that ends the program removes it.
bool PrepareFile(SwapStateRecord& state, SwapOptions mode, SwapFileName& name,
                 uint32_t paragraphs) {
  const size_t length = std::min(name.Length(), NameTextLimit);
  // DOS appends the unique name inside this buffer, so the directory plus nine bytes must fit.
  if ((mode & SwapCreateUnique) && length + UniqueNameBytes > sizeof state.FileName) return false;
  std::fill(std::begin(state.FileName), std::end(state.FileName), 0);
  std::copy_n(name.chars, length, state.FileName);
  const FarPtr path = FileNameAddress(SwapState.Address());
  const DosAnswer created =
      (mode & SwapCreateUnique) ? DosCreateUnique(path, AttrHidden) : DosCreate(path, AttrHidden);
  if (!created.Ok()) {
    // An empty name keeps Release from deleting a file that was not created here.
    state.FileName[0] = 0;
    return false;
  }
  state.Handle = created.Value;
  // Set before the steps that can still fail, because Release chooses by the medium what to close
  // and delete.
  state.SwapMedium = MediumFile;
  // DOS may have appended a unique name to the path, so the length is measured again and the
  // caller gets the complete name.
  const size_t complete = std::find(std::begin(state.FileName), std::end(state.FileName), 0) -
                          std::begin(state.FileName);
  name.Assign(std::span<const uint8_t>(state.FileName, std::min(complete, NameTextLimit)));
  TerminateText(name);
  if (DosMarkTemporary(path).Ok() && Preallocate(state, path, mode, paragraphs)) return true;
  Release(state, SwapState.Address());
  return false;
}

// The reader's end after a failure: the image is lost, so is the program.
[[noreturn]] void LoseImage(SwapStateRecord& state, FarPtr stateAddress) {
  Release(state, stateAddress);
  DosTerminate(SwapLostExitCode);
}

// Each reader knows its medium; the state copy names the rest.
void ReadImage(uint16_t psp, int8_t medium) {
  const FarPtr stateAddress{psp, ResidentStateOffset};
  SwapStateRecord& state = View<SwapStateRecord>(stateAddress);
  const FarPtr blockAddress{psp, ResidentDescriptorOffset};
  // On entry this has to describe the own block: the image begins with that block's data and has
  // no descriptor in front of it. Later descriptors are read over it.
  BlockDescriptor& block = View<BlockDescriptor>(blockAddress);
  // The writer closed the file before the child ran, so it is opened again here, for reading.
  if (medium == MediumFile) {
    const DosAnswer opened = DosOpen(FileNameAddress(stateAddress), OpenRead);
    if (!opened.Ok()) LoseImage(state, stateAddress);
    state.Handle = opened.Value;
  }
  // The first block's header may have gone into a free block before it
  // while the child ran; the chain's start is a header for sure.
  state.FirstBlock = ChainStart(state.FirstBlock);
  ImageStream stream(state, medium, FarPtr{psp, ResidentMoveOffset});
  bool further = false;
  uint8_t placeSignature = McbLast;
  for (;;) {
    if (!stream.Transfer(Direction::In, DataAddress(block), block.Paragraphs))
      LoseImage(state, stateAddress);
    // The saved header says what followed the block then; the chain now
    // decides, so that a free rest cut off behind it stays in the chain.
    if (further) McbAt(block.Header).Signature = placeSignature;
    if (block.BlocksAfter == 0) break;
    // The next descriptor is loaded first, then its block is rebuilt in the chain, and the next
    // turn fills it. Loading before rebuilding would write over memory that may belong to another
    // block.
    if (!stream.Transfer(Direction::In, ToUnsigned(blockAddress.ToLinear()), 1) ||
        !RecreateBlock(state, block, placeSignature))
      LoseImage(state, stateAddress);
    further = true;
  }
  Release(state, stateAddress);
}

CountedString<255> FixedCandidate(std::string_view text) {
  CountedString<255> candidate;
  candidate.Assign(text);
  return candidate;
}

}  // namespace

void StartSwapEngine() {
  PlaceGlobal(SwapState);
  PlaceGlobal(SwapPlan);
  // A handle of zero would look to Release like one in use.
  SwapState->Handle = NoHandle;
}

// The names a swap file can have: those of function 5Ah, and the
// pattern's on older versions.
constexpr std::string_view SwapFileForms[] = {"????????", "$$??????.???"};

// The swap state's name buffer carries each form's pattern for the call.
void RemoveLostSwapFiles() {
  // Call this while no swap file is prepared: the name buffer is overwritten and left empty, after
  // which Release would not delete that file.
  SwapFileName directory;
  if (!FindSwapDirectory(directory)) return;
  SwapStateRecord& state = *SwapState;
  for (const std::string_view form : SwapFileForms) {
    if (directory.Length() + form.size() > NameTextLimit) continue;
    std::fill(std::begin(state.FileName), std::end(state.FileName), 0);
    std::copy_n(directory.chars, directory.Length(), state.FileName);
    std::copy(form.begin(), form.end(), state.FileName + directory.Length());
    DosRemoveLostTemporaries(FileNameAddress(SwapState.Address()));
  }
  // Leaves no wildcard pattern behind that Release could hand to a delete.
  state.FileName[0] = 0;
}

bool LayoutAllowsSwap() {
  const LoadedImage& image = ProgramImage();
  // Signed, so that a data segment below the code size gives a negative number and fails the test
  // instead of wrapping around.
  const int32_t code = int32_t(image.DataSegment) - LauncherCodeParagraphs;
  return code >= int32_t(DosGetPsp()) + ResidentParagraphs;
}

bool FindSwapDirectory(SwapFileName& name) {
  const CountedString<255> candidates[] = {GetEnvVar("TMP"), GetEnvVar("TEMP"),
                                           FixedCandidate(".\\"), FixedCandidate("\\")};
  // The first usable candidate wins: TMP, then TEMP, the current directory and the root.
  for (const CountedString<255>& candidate : candidates) {
    if (candidate.Empty()) continue;
    name.Assign(candidate.Text().first(std::min(candidate.Length(), NameTextLimit)));
    ParseBuffers& parse = *LauncherParse;
    const int16_t answer =
        ParseFileName(name, 0, parse.Drive, parse.Directory, parse.BaseName, parse.Extension, name);
    // The candidate must exist as a directory and not be read-only. The attributes stand in bits 8
    // to 14 of the answer, so they cannot turn it negative.
    if (answer <= 0 || !(answer & NameAttribute(AttrDirectory)) ||
        (answer & NameAttribute(AttrReadOnly)))
      continue;
    if (name.Empty() || name.At(name.Length()) != '\\') name.Append('\\');
    // A name that outgrew the limit through the parse or the added backslash passes the turn to
    // the next candidate.
    if (name.Length() > NameTextLimit) continue;
    TerminateText(name);
    return true;
  }
  name.Clear();
  TerminateText(name);
  return false;
}

bool MakeSwapFileName(SwapFileName& name) {
  const size_t directory = name.Length();
  name.Append(SwapFilePattern);
  const size_t limit = std::min(name.Length(), NameTextLimit);
  name.length = uint8_t(limit);
  // The first letter after "$$" is as far left as the count may go.
  const size_t firstLetter = directory + 3;
  // The directory left no room for a single letter to count with.
  if (limit < firstLetter) return false;
  size_t position = limit;
  // Counts up until a name is free. The last letter runs from A to Z and stays at Z while the one
  // to its left goes on, the dot being skipped: AAA to AAZ, then ABZ to AZZ. With all nine letters
  // in place that makes 226 names before it gives up.
  while (FileExists(name)) {
    if (name.At(position) >= 'Z') {
      --position;
      if (position >= firstLetter && name.At(position) == '.') --position;
      if (position < firstLetter) return false;
    }
    ++name.At(position);
  }
  return true;
}

int16_t PrepareSwap(SwapOptions mode, SwapFileName& name) {
  SwapStateRecord& state = *SwapState;
  const uint16_t psp = DosGetPsp();
  // This forgets the handle and file name of an earlier swap, so that swap has to be released
  // first.
  state = SwapStateRecord{};
  state.Handle = NoHandle;
  state.OwnBlock = uint16_t(psp - 1);
  state.FirstBlock = state.OwnBlock;
  state.EnvironmentBlock = uint16_t(View<ProgramSegmentPrefix>(FarPtr{psp, 0}).Environment - 1);
  state.KeptBlock = (mode & SwapKeepEnvironment) ? uint16_t(state.EnvironmentBlock) : uint16_t(0);
  // Tested before a medium is reserved, so this exit has nothing to release.
  if (!LayoutAllowsSwap()) {
    state.SwapMedium = MediumLayout;
    return MediumLayout;
  }
  const Survey survey = SurveyBlocks(state);
  state.FirstBlock = survey.FirstBlock;
  state.FurtherBlocks = survey.FurtherBlocks;
  SwapPlan->ImageParagraphs = survey.ImageParagraphs;
  const uint32_t paragraphs = survey.ImageParagraphs;
  int8_t medium = MediumUnavailable;
  // Media are tried in the order EMS, XMS, file. An attempt that fails holds nothing, so the next
  // can follow directly.
  if ((mode & SwapEms) && PrepareEms(state, paragraphs))
    medium = MediumEms;
  else if ((mode & SwapXms) && PrepareXms(state, paragraphs))
    medium = MediumXms;
  else if ((mode & SwapFile) && PrepareFile(state, mode, name, paragraphs))
    medium = MediumFile;
  state.SwapMedium = medium;
  return medium;
}

BlockDescriptor OwnBlockDescriptor() {
  const SwapStateRecord& state = *SwapState;
  const uint16_t size = McbAt(state.OwnBlock).Size;
  BlockDescriptor own{};
  own.Header = state.OwnBlock;
  own.Size = size;
  // Skips the block's header and the resident area, which stay in place while the child runs.
  own.DataOffset = OwnDataOffset;
  own.Paragraphs = uint16_t(size - std::min<uint16_t>(size, ResidentParagraphs));
  own.BlocksAfter = state.FurtherBlocks;
  return own;
}

uint16_t WriteSwapImage() {
  SwapStateRecord& state = *SwapState;
  // Blocks may have been allocated or freed since PrepareSwap, for instance by the hook. The
  // medium was sized for the old survey, so a difference ends the swap before anything is written.
  const Survey survey = SurveyBlocks(state);
  if (survey.FurtherBlocks != state.FurtherBlocks || survey.FirstBlock != state.FirstBlock ||
      survey.ImageParagraphs != SwapPlan->ImageParagraphs) {
    ReleaseMedium();
    return LaunchResult::BlocksChanged;
  }
  const ResidentScratch scratch(PspOf(state));
  // The descriptor is written to the medium like any other paragraph, so it needs an address in
  // conventional memory.
  BlockDescriptor& next = View<BlockDescriptor>(scratch.Descriptor());
  const uint32_t nextAddress = ToUnsigned(scratch.Descriptor().ToLinear());
  ImageStream stream(state, state.SwapMedium, scratch.Move());
  BlockDescriptor current = OwnBlockDescriptor();
  uint16_t search = state.FirstBlock;
  for (;;) {
    const bool follows = current.BlocksAfter > 0;
    if (follows && !FindNextBlock(state, search, uint16_t(current.BlocksAfter - 1), next)) {
      ReleaseMedium();
      return LaunchResult::BlocksChanged;
    }
    // The image alternates data and descriptors: the own block's data, the descriptor of the next
    // block, that block's data, and so on. The reader thus knows where data belongs before it
    // arrives.
    if (!stream.Transfer(Direction::Out, DataAddress(current), current.Paragraphs) ||
        (follows && !stream.Transfer(Direction::Out, nextAddress, 1))) {
      ReleaseMedium();
      return LaunchResult::SwapWriteFailed;
    }
    if (!follows) break;
    // Copied, because the next search writes over the descriptor in the resident area.
    current = next;
  }
  return CloseImage(state);
}

void FreeFurtherBlocks(const SwapStateRecord& state) {
  for (uint16_t header = state.FirstBlock; header != 0; header = NextMcb(header)) {
    if (!IsFurtherBlock(state, header)) continue;
    DosFree(uint16_t(header + 1));
    // The PSP must not point at an environment that has been freed; RecreateBlock sets the segment
    // again.
    if (header == state.EnvironmentBlock)
      View<ProgramSegmentPrefix>(FarPtr{PspOf(state), 0}).Environment = 0;
  }
}

void ReleaseMedium() { Release(*SwapState, SwapState.Address()); }

void ReadEmsImage(uint16_t psp) { ReadImage(psp, MediumEms); }
void ReadXmsImage(uint16_t psp) { ReadImage(psp, MediumXms); }
void ReadFileImage(uint16_t psp) { ReadImage(psp, MediumFile); }

SwapReader SwapReaderFor(int8_t medium) {
  switch (medium) {
    case MediumEms: return ReadEmsImage;
    case MediumXms: return ReadXmsImage;
    case MediumFile: return ReadFileImage;
    // No image exists for the other medium values, so a caller has to expect a null reader.
    default: return nullptr;
  }
}

bool RecreateBlock(SwapStateRecord& state, const BlockDescriptor& block, uint8_t& placeSignature) {
  const uint16_t place = block.Header;
  const uint16_t size = block.Size;
  // Blocks come back in rising order, so the walk can start at the last one rebuilt; a place below
  // it cannot be reached and fails.
  uint16_t header = state.FirstBlock;
  if (header > place || !IsHeader(header)) return false;
  // The block whose paragraphs hold the place, or the place itself.
  while (place >= uint32_t(header) + McbAt(header).Size + 1) {
    header = NextMcb(header);
    if (header == 0) return false;
  }
  if (header < place) {
    if (McbAt(header).Owner != McbFree) return false;
    // Cuts the free block so that a header falls exactly on the place: for a block at 2000h and
    // place 2010h the front part keeps 0Fh paragraphs.
    SplitMemoryBlock(header, uint16_t(place - header - 1));
  }
  MemoryControlBlock& free = McbAt(place);
  if (free.Owner != McbFree) return false;
  while (free.Size < size) {
    const uint16_t following = NextMcb(place);
    if (following == 0 || McbAt(following).Owner != McbFree) return false;
    const MemoryControlBlock& joined = McbAt(following);
    // Joining also gains the paragraph of the absorbed header: sizes 10h and 20h make 31h. The
    // signature is taken over because the absorbed block may have been the chain's last.
    free.Size = uint16_t(free.Size + joined.Size + 1);
    free.Signature = joined.Signature;
  }
  if (free.Size > size) SplitMemoryBlock(place, size);
  // Handed back because loading the block's data overwrites this header with the saved one, which
  // also brings back its owner; ReadImage then puts this signature in.
  placeSignature = free.Signature;
  state.FirstBlock = place;
  if (place == state.EnvironmentBlock)
    View<ProgramSegmentPrefix>(FarPtr{PspOf(state), 0}).Environment = uint16_t(place + 1);
  return true;
}
