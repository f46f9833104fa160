// The child run: one child program for LaunchProgram, with or without
// swapping, through a resident part built inside the program's first 1,408
// bytes (the PSP and the 1,152 bytes behind it, PSP:005Ch-057Fh saved
// before and put back after).
//
// RunChild applies the redirections, hides every handle but 0-4 from the
// child, writes the swap image when swapping, and enters the resident
// part, which releases the program's memory (when swapping), runs the
// child with EXEC 4B00h, restores the standard handles and brings the
// memory back through the medium's reader. The caller has handed the run
// time's vectors back before the call (SwapVectors) and takes them over
// again after it; a prepared medium is released on every failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/core/types.h"
#include "dos/kernel/process.h"
#include "launcher/swap.h"

// The part of the program's first 1,408 bytes that RunChild saves before it
// builds the resident part there, and puts back after the run: from the
// PSP's first FCB (5Ch) to the end of the resident paragraphs (580h). When
// swapping, the child's environment copy goes to the end.
inline constexpr uint16_t ResidentAreaStart = offsetof(ProgramSegmentPrefix, Fcb1);
inline constexpr uint16_t ResidentAreaEnd = ResidentParagraphs * 16;

// mode: 0 = no swapping; positive = the SwapOptions of a swap that
// PrepareSwap prepared.
// program: far pointer to a counted string (at most 80 characters, the
// full path) with a NUL behind its text; tail: the same form, at most 255
// characters, without count byte or carriage return.
// environmentSize: bytes of the environment copy (0 = none: the child gets
// a copy of the program's environment); environment: the copy, starting
// on a paragraph boundary (NAME=value strings, each with its NUL, and a
// final NUL).
// inputName, outputName, errorName: nil or a counted string with a NUL
// behind it; an empty one is no redirection. Output and error names that
// begin with '>' append to the file named by the rest (created when
// missing); without it the file is created or emptied.
//
// Result: the child's termination word (type << 8 | exit code: 0x00xx
// normal, 0x01xx ended by Ctrl-Break / an interrupt signal, 0x02xx by a
// critical error / any other fatal signal, 0x03xx stayed resident);
// 0x0300 + DOS error when EXEC refused the program (0x0302 not found,
// 0x0308 not enough memory, 0x030B bad format); 0x0102 when the
// launcher's code lies inside the resident area; 0x0501 or 0x0502 when
// the swap image could not be written; 0x0600 + DOS error when a
// redirection file could not be opened or created (everything as before
// the call then). A failure after the program was swapped out cannot be
// answered: the process ends with exit code 255.
uint16_t RunChild(int16_t mode, FarPtr program, FarPtr tail, uint16_t environmentSize,
                  FarPtr environment, FarPtr inputName, FarPtr outputName, FarPtr errorName);

// Whether a RunChild since the last ForgetChildRun ran its child (EXEC
// took it): its result is then the child's termination word, whose high
// byte 1 (Ctrl-Break) cannot be told from the failures 0x0101 and 0x0102
// otherwise. LaunchProgram forgets at its start.
bool ChildRan();
void ForgetChildRun();

// Places the child run's record (the save area) in the data segment; part
// of InitLauncher.
void StartChildRun();
