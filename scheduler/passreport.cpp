/*
 * Times each command of a pass and tells how it ended, in the run log and, on a headless console,
 * on standard error. PassReport holds one command at a time: NoteCommandStart sets both of its
 * moments, NoteChildStart moves the second one, and NoteCommandEnd turns them and the result word
 * into a RunLogRecord, so they have to be called in that order after StartPassReport. Skipped
 * commands and a pass given up are logged with the moment of their call, without PassReport.
 * Warnings and the banner go to standard error alone.
 */
#include "scheduler/passreport.h"

#include <algorithm>
#include <string>

#include "dos/core/cp437.h"
#include "dos/core/memory.h"
#include "dos/kernel/calls.h"
#include "dos/runtime/global.h"
#include "dos/runtime/runtime.h"
#include "launcher/childrun.h"
#include "launcher/swap.h"
#include "scheduler/appearance.h"
#include "scheduler/calendar.h"
#include "scheduler/commandtable.h"
#include "scheduler/runlog.h"
#include "scheduler/runlogline.h"

namespace {

constexpr uint16_t StandardError = 2;
constexpr int64_t HundredthsPerDay = 8'640'000;

// A moment on the DOS clock.
struct MomentRecord {
  DateStamp Date;
  DWord Hundredths;  // since midnight
};
static_assert(sizeof(MomentRecord) == 12);

// The command going on: when the pass began it, and when its child began.
struct PassReportRecord {
  MomentRecord Started;
  MomentRecord ChildStarted;
};
Global<PassReportRecord> PassReport;

// The last moment of a day, 23:59:59.99, gives 8639999, one below HundredthsPerDay.
uint32_t TimeHundredths(const DosTime& time) {
  return ((uint32_t(time.Hour) * 60 + time.Minute) * 60 + time.Second) * 100 + time.Hundredths;
}

MomentRecord Now() {
  DosDate date = DosGetDate();
  DosTime time = DosGetTime();
  // Read across midnight: the time belongs to the later date.
  if (const DosDate after = DosGetDate(); after.Day != date.Day) {
    date = after;
    // The first time may still be 23:59:59.99, which with the later date would lie almost a day
    // ahead.
    time = DosGetTime();
  }
  return {{date.Year, date.Month, date.Day, date.DayOfWeek}, TimeHundredths(time)};
}

// Signed 64-bit sums let the difference go below zero: from 23:59:59.00 to 00:00:01.00 on the next
// day is 8640000 + 100 - 8639900 = 200, and a clock set back in between gives 0 through the clamp.
uint32_t HundredthsBetween(const MomentRecord& from, const MomentRecord& to) {
  const int64_t days = DaysBetween(from.Date, to.Date);
  const int64_t total =
      days * HundredthsPerDay + int64_t(uint32_t(to.Hundredths)) - uint32_t(from.Hundredths);
  return uint32_t(std::clamp<int64_t>(total, 0, UINT32_MAX));
}

std::string CommandText(std::span<const uint8_t> command) { return Cp437GlyphsToUtf8(command); }

RunLogRecord RecordAt(const MomentRecord& moment) {
  RunLogRecord record;
  const uint32_t seconds = moment.Hundredths / 100;
  record.Year = moment.Date.Year;
  record.Month = uint8_t(moment.Date.Month);
  record.Day = uint8_t(moment.Date.Day);
  record.Hour = uint8_t(seconds / 3600);
  record.Minute = uint8_t(seconds / 60 % 60);
  record.Second = uint8_t(seconds % 60);
  return record;
}

RunLogRecord EntryRecord(const MomentRecord& moment, size_t k) {
  RunLogRecord record = RecordAt(moment);
  record.Entry = uint8_t(k);
  record.Command = CommandText(CommandTable->Entry(k).Command.Text());
  return record;
}

// How the command ended, from the result word and whether a child ran:
// then the high byte is its termination type (function 4Dh).
void JudgeResult(uint16_t result, RunLogRecord& record) {
  record.Code = result;
  // ChildRan decides before the bytes are read: 0005h is exit code 5 after a child ran, but
  // without one it is a failure whose whole word stays in Code for LaunchFailureText.
  if (!ChildRan()) {
    record.End = RunEnd::NotStarted;
    return;
  }
  record.Code = uint8_t(result);
  switch (result >> 8) {
    case 0: record.End = RunEnd::Exited; break;
    case 1:
      record.End = RunEnd::CtrlC;
      // The log's word for this end carries no number.
      record.Code = 0;
      break;
    case 2: record.End = RunEnd::Signal; break;
    default: record.End = RunEnd::Resident; break;
  }
  switch (SwapState->SwapMedium) {
    case MediumEms: record.Swap = SwapUsed::Ems; break;
    case MediumXms: record.Swap = SwapUsed::Xms; break;
    case MediumFile: record.Swap = SwapUsed::File; break;
    default: record.Swap = SwapUsed::None; break;
  }
}

// A line on standard error, for a console nobody sees.
void TellUnattended(const std::string& text) {
  if (!DosConsoleHeadless()) return;
  const std::string line = text + '\n';
  // The count goes to DOS in 16 bits, so a longer text is cut to FFF0h bytes.
  const auto size = uint16_t(std::min<size_t>(line.size(), 0xFFF0));
  const FarPtr buffer = GetMem(size);
  if (buffer.IsNil()) return;
  const auto bytes = MemoryBytesAt(buffer, size);
  std::copy_n(line.begin(), size, bytes.begin());
  DosWrite(StandardError, buffer, size);
  FreeMem(buffer, size);
}

void Record(const RunLogRecord& record) {
  if (!AppendRunLog(RunLogLine(record)))
    TellUnattended(std::string(RunLogName) + " beside the table cannot be written");
}

std::string EntryPrefix(size_t k) { return "entry " + std::to_string(k) + ": "; }

}  // namespace

void StartPassReport() { PlaceGlobal(PassReport); }

void NoteCommandStart(size_t k) {
  // A command without a program name launches nothing.
  ForgetChildRun();
  TellUnattended(EntryPrefix(k) + CommandText(CommandTable->Entry(k).Command.Text()));
  PassReport->Started = Now();
  // Stands in until NoteChildStart is called, so the duration has a start in either case.
  PassReport->ChildStarted = PassReport->Started;
}

void NoteChildStart() { PassReport->ChildStarted = Now(); }

void NoteCommandEnd(size_t k, uint16_t result) {
  RunLogRecord record = EntryRecord(PassReport->Started, k);
  JudgeResult(result, record);
  // The log line carries the time the pass began the command, while the duration runs from the
  // child's start; a launch that failed gets no duration.
  if (RunEndRan(record.End)) record.Hundredths = HundredthsBetween(PassReport->ChildStarted, Now());
  Record(record);
  TellUnattended(EntryPrefix(k) + DescribeRunEnd(record));
}

void NoteCommandSkipped(size_t k) {
  RunLogRecord record = EntryRecord(Now(), k);
  record.End = RunEnd::Skipped;
  Record(record);
  TellUnattended(EntryPrefix(k) + DescribeRunEnd(record) + ": " + record.Command);
}

void NotePassGivenUp(std::span<const uint8_t> notice) {
  // RecordAt, not EntryRecord: no entry or command belongs to a pass that ran nothing.
  RunLogRecord record = RecordAt(Now());
  record.End = RunEnd::Busy;
  Record(record);
  TellUnattended(Cp437ToUtf8(notice));
}

void NoteWarning(std::span<const uint8_t> command, std::span<const uint8_t> message) {
  TellUnattended("warning: " + CommandText(command) + ": " + Cp437ToUtf8(message));
}

void NoteBanner() { TellUnattended(Cp437ToUtf8(Banner->Text())); }
