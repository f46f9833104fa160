/*
 * Keeps one process-wide state for two independent jobs: logging service calls and making chosen
 * calls fail. A dispatcher builds its key with CallOf, asks FailureDue before doing the work, and
 * hands the registers from before and after to RecordCall, which stores them, writes them as a
 * line, or both. Plans can be parsed from text by ParseFailures, which only returns them;
 * PlanFailures puts them in force. StopTrace ends the logging but leaves plans and counts alone,
 * while ResetTrace drops everything. No lock guards the state.
 */
#include "dos/core/trace.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "dos/core/text.h"

namespace dos {

namespace {

struct TraceState {
  bool Recording = false;
  std::vector<TraceRecord> Records;
  std::vector<std::string> Notes;
  std::string Path;  // DOS_TRACE: also written there, one line per call
  std::vector<PlannedFailure> Failures;
  // Calls counted so far per planned function; several plans for one function share its count.
  std::vector<std::pair<ServiceCall, uint32_t>> Counts;
  // The trace file, opened at the first line written for Path.
  FILE* File = nullptr;
  // The path File was opened with; when it differs from Path, another file is wanted.
  std::string FilePath;
};
TraceState Trace;

struct ServiceInfo {
  dos::Service Service;
  std::string_view Name;
  uint16_t DefaultError;
  uint16_t LargestError;
};

constexpr ServiceInfo Services[] = {
    {Service::Dos, "dos", 5, 0xFF},
    {Service::Ems, "ems", 0x80, 0xFF},
    {Service::Xms, "xms", 0x8E, 0xFF},
};

// The search result is dereferenced untested, so each Service value needs its row in Services.
const ServiceInfo& InfoOf(Service service) {
  return *std::find_if(std::begin(Services), std::end(Services),
                       [&](const ServiceInfo& info) { return info.Service == service; });
}

struct RegisterField {
  const char* Name;
  uint16_t Regs::*Field;
};

// The order here is the order of the registers in a trace line, before and after the arrow.
constexpr RegisterField RegisterFields[] = {
    {"AX", &Regs::ax}, {"BX", &Regs::bx}, {"CX", &Regs::cx}, {"DX", &Regs::dx}, {"SI", &Regs::si},
    {"DI", &Regs::di}, {"BP", &Regs::bp}, {"DS", &Regs::ds}, {"ES", &Regs::es},
};

void AppendRegister(std::string& line, const char* name, uint16_t value) {
  char text[16];
  std::snprintf(text, sizeof text, " %s=%04X", name, value);
  line += text;
}

// Clearing FilePath makes the next written line open the file again, even when Path is unchanged.
void CloseTraceFile() {
  if (Trace.File) std::fclose(Trace.File);
  Trace.File = nullptr;
  Trace.FilePath.clear();
}

// Appends, so that nested programs tracing to the same file add to it; each
// line is flushed so that a child's lines follow the parent's in order.
void WriteTraceLine(const std::string& line) {
  // Callers come here only with a non-empty Path, so the empty FilePath of a closed file differs
  // from it too.
  if (Trace.FilePath != Trace.Path) {
    CloseTraceFile();
    Trace.File = std::fopen(Trace.Path.c_str(), "ae");
    if (!Trace.File) {
      std::fprintf(stderr, "DOS_TRACE: cannot open %s: %s\n", QuotedText(Trace.Path).c_str(),
                   std::strerror(errno));
      // With Path empty the callers stop writing, while recording in memory goes on.
      Trace.Path.clear();
      return;
    }
    Trace.FilePath = Trace.Path;
  }
  std::fputs(line.c_str(), Trace.File);
  std::fputc('\n', Trace.File);
  std::fflush(Trace.File);
}

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // Once a non-blank is known to exist, the search from the end below cannot fail.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool ParseErrorCode(std::string_view text, uint64_t& value) {
  // A bare 0x is too short for this branch and fails as a decimal number. A leading zero alone
  // means nothing: 010 is ten.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return ParseWholeNumber(text.substr(2), 16, value);
  return ParseWholeNumber(text, 10, value);
}

// Splits "service.function:nth[:error]" into its fields.
bool SplitFailure(std::string_view item, std::string_view (&fields)[4], size_t& count) {
  const auto dot = item.find('.');
  if (dot == std::string_view::npos) return false;
  fields[0] = item.substr(0, dot);
  std::string_view rest = item.substr(dot + 1);
  count = 1;
  // For dos.40:3:5 the rest 40:3:5 fills fields 1 to 3 and count ends at 4. A rest of 40 alone
  // stops at count 2 and is refused; a further colon after the fourth field leaves the loop and is
  // refused too.
  while (count < 4) {
    const auto colon = rest.find(':');
    fields[count++] = rest.substr(0, colon);
    if (colon == std::string_view::npos) return count >= 3;
    rest = rest.substr(colon + 1);
  }
  return false;
}

bool ParseFailure(std::string_view item, PlannedFailure& failure, std::string& problem) {
  std::string_view fields[4];
  size_t count = 0;
  if (!SplitFailure(item, fields, count)) {
    problem = "expected service.function:call[:error]";
    return false;
  }
  const auto info =
      std::find_if(std::begin(Services), std::end(Services),
                   [&](const ServiceInfo& s) { return SameWordIgnoringCase(s.Name, fields[0]); });
  if (info == std::end(Services)) {
    problem = "unknown service, expected dos, ems or xms";
    return false;
  }
  uint64_t function = 0;
  const std::string_view functionText = fields[1];
  if ((functionText.size() != 2 && functionText.size() != 4) ||
      !ParseWholeNumber(functionText, 16, function)) {
    problem = "the function is 2 hex digits (4 with a subfunction)";
    return false;
  }
  // Two digits are the AH value and move to the high byte, as in ServiceCall: 40 becomes 4000h,
  // the same key that four digits 4000 give.
  if (functionText.size() == 2) function <<= 8;
  const bool subfunction = HasSubfunction(info->Service, uint8_t(function >> 8));
  if (subfunction && functionText.size() == 2) {
    problem = "this function needs its subfunction, as in dos.4300";
    return false;
  }
  // CallOf leaves the low byte 0 for such functions, so a plan for dos.4001 would never match a
  // call.
  if (!subfunction && (function & 0xFF) != 0) {
    problem = "this function has no subfunction";
    return false;
  }
  uint64_t nth = 0;
  if (!ParseWholeNumber(fields[2], 10, nth) || nth == 0 ||
      nth > std::numeric_limits<uint32_t>::max()) {
    problem = "the call number is a decimal number from 1 to 4294967295";
    return false;
  }
  uint64_t error = info->DefaultError;
  // A kill keeps the default error in the plan, but it is not answered, as the process ends first.
  const bool kill = count == 4 && SameWordIgnoringCase(fields[3], "kill");
  if (count == 4 && !kill) {
    const bool transfer =
        info->Service == Service::Dos && (function == 0x3F00 || function == 0x4000);
    if (!ParseErrorCode(fields[3], error) || error > info->LargestError) {
      problem = "the error is kill or a number up to " + std::to_string(info->LargestError);
      return false;
    }
    if (error == 0 && !transfer) {
      problem = "error 0 (nothing transferred) is only for dos.3F and dos.40";
      return false;
    }
  }
  failure = {{info->Service, uint16_t(function)}, uint32_t(nth), uint16_t(error), kill};
  return true;
}

}  // namespace

// Parser and CallOf share this list, so that plans and calls get equal keys. Adding a function
// here makes its two-digit plans fail to parse.
bool HasSubfunction(Service service, uint8_t function) {
  if (service != Service::Dos) return false;
  switch (function) {
    case 0x43:
    case 0x44:
    case 0x4B:
    case 0x57:
    case 0x58:
    case 0x5E:
    case 0x5F: return true;
    default: return false;
  }
}

// AL counts only where it selects a subfunction: AH=43h with AL=01h gives 4301h, but AH=40h with
// AL=07h gives 4000h.
ServiceCall CallOf(Service service, const Regs& regs) {
  const uint8_t subfunction = HasSubfunction(service, regs.ah()) ? regs.al() : 0;
  return {service, uint16_t(regs.ah() << 8 | subfunction)};
}

void ResetTrace() {
  // Must come first: the assignment below would lose the open file.
  CloseTraceFile();
  Trace = TraceState{};
}

void StartTrace() {
  Trace.Records.clear();
  Trace.Notes.clear();
  Trace.Recording = true;
}

void StopTrace() {
  Trace.Recording = false;
  Trace.Path.clear();
  CloseTraceFile();
}

// A view of the live vector: a later RecordCall or StartTrace can invalidate it.
std::span<const TraceRecord> TraceRecords() { return Trace.Records; }

// Opens nothing yet; the next line written closes the former file and opens this one.
void SetTraceFile(std::string path) { Trace.Path = std::move(path); }

const std::string& TraceFile() { return Trace.Path; }

// A count already running is not restarted: after three counted calls, a new plan for call 2 of
// that function no longer fires.
void PlanFailure(PlannedFailure failure) { Trace.Failures.push_back(failure); }

void PlanFailures(std::span<const PlannedFailure> failures) {
  Trace.Failures.insert(Trace.Failures.end(), failures.begin(), failures.end());
}

void ClearFailures() {
  Trace.Failures.clear();
  Trace.Counts.clear();
}

bool ParseFailures(std::string_view text, std::vector<PlannedFailure>& out, std::string* problem) {
  // Collected apart, so that an error in a later item leaves out untouched.
  std::vector<PlannedFailure> parsed;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view item = Trimmed(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    // Empty items are allowed, so a trailing comma does no harm and a blank list succeeds with
    // nothing added.
    if (item.empty()) continue;
    PlannedFailure failure;
    std::string why;
    if (!ParseFailure(item, failure, why)) {
      if (problem) *problem = QuotedText(item) + ": " + why;
      return false;
    }
    parsed.push_back(failure);
  }
  out.insert(out.end(), parsed.begin(), parsed.end());
  return true;
}

uint16_t DefaultFailureError(Service service) { return InfoOf(service).DefaultError; }

// Sets error only when it returns true. Each call for a planned function advances the count,
// including one that is made to fail, so it must be asked once per service call.
bool FailureDue(ServiceCall call, uint16_t& error) {
  if (Trace.Failures.empty()) return false;
  const bool planned =
      std::any_of(Trace.Failures.begin(), Trace.Failures.end(),
                  [&](const PlannedFailure& failure) { return failure.Call == call; });
  if (!planned) return false;
  auto count = std::find_if(Trace.Counts.begin(), Trace.Counts.end(),
                            [&](const auto& entry) { return entry.first == call; });
  // insert returns the new entry, which starts at 0 and becomes 1 below for the first call.
  if (count == Trace.Counts.end()) count = Trace.Counts.insert(count, {call, 0});
  // Saturates, so that a plan never fires again after a wrap.
  if (count->second < std::numeric_limits<uint32_t>::max()) ++count->second;
  for (const PlannedFailure& failure : Trace.Failures) {
    // Plans for calls 2 and 5 of one function let 1, 3 and 4 through. If two plans name the same
    // call, the one added first decides.
    if (failure.Call == call && failure.Nth == count->second) {
      if (failure.Kill) raise(SIGKILL);
      error = failure.Error;
      return true;
    }
  }
  return false;
}

bool TraceActive() { return Trace.Recording || !Trace.Path.empty(); }

void RecordNote(std::string note) {
  // Written first, because the move below may empty note.
  if (!Trace.Path.empty()) WriteTraceLine(note);
  if (Trace.Recording) Trace.Notes.push_back(std::move(note));
}

std::span<const std::string> TraceNotes() { return Trace.Notes; }

void RecordCall(ServiceCall call, const Regs& in, const Regs& out) {
  if (!TraceActive()) return;
  const TraceRecord record{call, in, out};
  // If the file cannot be opened, Path is cleared here and the record is still kept below.
  if (!Trace.Path.empty()) WriteTraceLine(FormatTraceRecord(record));
  if (Trace.Recording) Trace.Records.push_back(record);
}

// With CX changed from 0 to 20h, a line reads: dos 4300 AX=4300 BX=0000 and so on, then -> CF=0
// AX=4300 CX=0020.
std::string FormatTraceRecord(const TraceRecord& record) {
  char head[16];
  // The precision of 3 bounds the read, since a string_view's data need not end in a null; a
  // longer service name would be cut.
  std::snprintf(head, sizeof head, "%.3s %04X", InfoOf(record.Call.Service).Name.data(),
                record.Call.Function);
  std::string line = head;
  for (const RegisterField& r : RegisterFields) AppendRegister(line, r.Name, record.In.*r.Field);
  line += record.Out.carry ? " -> CF=1" : " -> CF=0";
  if (record.Out.zero != record.In.zero) line += record.Out.zero ? " ZF=1" : " ZF=0";
  // AX always, as it carries the answer; the others only when they changed.
  for (const RegisterField& r : RegisterFields) {
    if (r.Field == &Regs::ax || record.Out.*r.Field != record.In.*r.Field)
      AppendRegister(line, r.Name, record.Out.*r.Field);
  }
  return line;
}

}  // namespace dos
