// Run-time support of the programs: heap, arguments, environment strings,
// the vectors the run time takes over, and the program end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dos/core/types.h"
#include "dos/kernel/errors.h"
#include "dos/kernel/loader.h"
#include "dos/runtime/countedstring.h"

namespace dos {

// Heap inside the program's own block: first fit over a free list kept in
// the heap itself; sizes are rounded up to 8 bytes.
FarPtr GetMem(uint16_t size);  // nil when no block is large enough
void FreeMem(FarPtr block, uint16_t size);
uint32_t MaxAvail();  // largest free block in bytes
uint32_t MemAvail();  // all free bytes
// GetMem that stops the program with runtime error 203 when memory is short.
FarPtr NewMem(uint16_t size);

// Argument 0 is the program's full DOS path.
CountedString<255> ParamStr(uint16_t index);
uint16_t ParamCount();
// Environment strings of the program's environment block, 1-based.
uint16_t EnvCount();
CountedString<255> EnvStr(uint16_t index);
// The text after the first '=' of an environment string NAME=value whose
// name equals name without regard to letter case; nothing for another name.
std::optional<std::span<const uint8_t>> EnvEntryValue(std::span<const uint8_t> entry,
                                                      std::string_view name);
// The value of the first environment string of that name (as EnvStr holds
// it); empty when there is none.
CountedString<255> EnvValue(std::string_view name);

// Exchanges the vectors the run time took over at start with the ones that
// were in place before; used around a child run.
void SwapVectors();

// Ends the program with the code: the vectors handed back, the console
// presented; does not return. Inside one process it unwinds to
// RunProgramEntry (dos/kernel/process.h).
[[noreturn]] void Halt(uint8_t code);
// The fatal stop: "Runtime error NNN" through DOS standard output, exit code NNN.
[[noreturn]] void RunError(uint8_t code);

// Run-time error numbers beyond the DOS error codes.
inline constexpr uint8_t RunErrorDiskWrite = 101;
inline constexpr uint8_t RunErrorDivisionByZero = 200;
inline constexpr uint8_t RunErrorHeapOverflow = 203;
inline constexpr uint8_t RunErrorInvalidPointer = 204;

// Stops the program when an unchecked I/O operation failed.
void CheckIo(DosError error);

// Loads the program (dos/kernel/loader.h) and starts its run time; false
// when it does not load.
bool StartProgram(std::string_view dosPath, std::span<const std::string> arguments,
                  std::span<const std::string> environment, const ProgramLayout& layout);

// Starts the run time for the loaded program: its record in the data
// segment, the heap, the vectors it takes over, its part of the program end.
void StartRuntime();

}  // namespace dos

// What the programs use of this header.
using dos::CheckIo;
using dos::EnvCount;
using dos::EnvEntryValue;
using dos::EnvStr;
using dos::EnvValue;
using dos::FreeMem;
using dos::GetMem;
using dos::Halt;
using dos::NewMem;
using dos::ParamCount;
using dos::ParamStr;
using dos::RunError;
using dos::RunErrorDiskWrite;
using dos::SwapVectors;
