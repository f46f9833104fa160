// Call trace and fault injection for the DOS, EMS and XMS services. Both
// are off by default and cost one test of a flag then.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/core/interrupts.h"

namespace dos {

enum class Service : uint8_t { Dos, Ems, Xms };

// A service function: the function number in AH (DOS, EMS, XMS) and, for
// DOS functions with subfunctions (4300h, 4400h, 4B00h ...), AL as well.
struct ServiceCall {
  dos::Service Service;
  uint16_t Function;  // AH << 8 | AL for functions with a subfunction, else AH << 8
  friend bool operator==(ServiceCall, ServiceCall) = default;
};

// Functions whose subfunction in AL is part of their identity.
bool HasSubfunction(Service service, uint8_t function);
ServiceCall CallOf(Service service, const Regs& regs);

struct TraceRecord {
  ServiceCall Call;
  Regs In;
  Regs Out;
};

// A planned failure: the nth call (1-based) of a function answers the error,
// or, with Kill, the process dies at that call (SIGKILL, before the call
// does anything), as a machine that loses its power or is killed.
// Error 0 on a read or write means "no bytes transferred" (a full disk);
// other functions have no error 0.
struct PlannedFailure {
  ServiceCall Call;
  uint32_t Nth;
  uint16_t Error;
  bool Kill = false;
};

// Nothing recorded, no trace file, no failure planned: a new machine.
void ResetTrace();
// StartTrace clears the records and records every call from then on;
// StopTrace ends recording and the trace file (its path cleared, the file
// closed); the records stay for inspection.
void StartTrace();
void StopTrace();
std::span<const TraceRecord> TraceRecords();
// Every call is also written to the file, one line each (DOS_TRACE); a file
// that cannot be opened is reported once and the path cleared.
void SetTraceFile(std::string path);
const std::string& TraceFile();

void PlanFailure(PlannedFailure failure);
void PlanFailures(std::span<const PlannedFailure> failures);
// Drops the plans and the call counts.
void ClearFailures();

// Parses DOS_FAIL: "dos.40:3:5,ems.44:2,dos.56:1:kill" (service.function
// in hex, the call number, the error or kill). A DOS function with a
// subfunction names it: dos.4300. The error is decimal or 0x-hex, 1 to 255;
// without one DOS answers 5 (access denied), EMS 80h (internal error),
// XMS 8Eh (general driver error).
// On a bad list out is left alone and problem (if given) says what is wrong.
bool ParseFailures(std::string_view text, std::vector<PlannedFailure>& out,
                   std::string* problem = nullptr);
// The error a planned failure of the service answers when its plan names
// none: 5, 80h or 8Eh as above.
uint16_t DefaultFailureError(Service service);

// Called by each service dispatcher: counts the call and tells whether a
// planned failure hits it (then error holds the code to answer; a planned
// kill ends the process here). Only
// functions with a planned failure are counted, from their first plan on;
// ClearFailures drops the plans and the counts.
bool FailureDue(ServiceCall call, uint16_t& error);
void RecordCall(ServiceCall call, const Regs& in, const Regs& out);
std::string FormatTraceRecord(const TraceRecord& record);

// True while calls are recorded or written, so that a note is worth making.
bool TraceActive();
// A line of the machine's own between the calls (the memory chain at an
// EXEC): kept apart from the call records and written to the file as it is.
void RecordNote(std::string note);
std::span<const std::string> TraceNotes();

}  // namespace dos
