/*
 * Shows a command table with the day each entry is next due, or hands over to the run log view
 * when the log is asked for. The arguments become a Request, whose empty name stands for the
 * default file beside the program. A table file is checked and read into bytes, turned into a
 * record, and printed as text or JSON against a single date for today. The date follows the
 * machine's settings before the host's clock, and nothing is written to the file.
 */
#include "tools/zyklosdat/zyklosdat.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dos/core/cp437.h"
#include "dos/core/text.h"
#include "dos/hostoptions.h"
#include "dos/settings.h"
#include "scheduler/calendar.h"
#include "scheduler/tablelayouts.h"
#include "scheduler/runlog.h"
#include "tools/zyklosdat/json.h"
#include "tools/zyklosdat/runlogview.h"

extern char** environ;

namespace {

constexpr int ExitUnreadable = 1;
constexpr int ExitUsage = 2;
constexpr size_t DefaultLogLines = 20;
constexpr size_t MostLogLines = 1'000'000;

constexpr std::string_view Usage =
    "usage: zyklosdat [--json] [FILE]\n"
    "       zyklosdat --log [N] [--json] [FILE]\n"
    "Shows the command table FILE (default: ZYKLOS.DAT beside this program)\n"
    "with the date each entry is next due on; with --log the last N lines\n"
    "(default 20) of the run log FILE (default: ZYKLOS.LOG beside this program).\n";

// The initial values are those of a call without arguments. Name stays empty until the mode is
// known, because the default file depends on it.
struct Request {
  bool Json = false;
  bool Log = false;
  size_t Lines = DefaultLogLines;
  std::string Name;
};

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The request of the arguments; an exit code when they answer it (the
// help) or cannot be followed, else -1.
int ReadRequest(int argc, char** argv, Request& request, std::FILE* out, std::FILE* err) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--json") {
      request.Json = true;
    } else if (argument == "--log") {
      request.Log = true;
      // Only a word made of digits is taken as N: "--log 50 FILE" reads 50, while "--log FILE"
      // keeps 20 and leaves FILE for the next round. A log whose name is all digits can be given
      // as ./50.
      if (i + 1 < argc && AllDigits(argv[i + 1])) {
        uint64_t lines = 0;
        ParseWholeNumber(argv[++i], 10, lines);
        // Limited while still 64 bits wide, so the conversion to size_t cannot cut a large number
        // down to a small one.
        request.Lines = size_t(std::min<uint64_t>(lines, MostLogLines));
      }
    } else if (argument == "--help" || argument == "-h") {
      std::fwrite(Usage.data(), 1, Usage.size(), out);
      return 0;
    } else if (!request.Name.empty() || (argument.starts_with("-") && argument != "-")) {
      // Reached by a second file name or an unknown option; a lone "-" is taken as a file name.
      std::fwrite(Usage.data(), 1, Usage.size(), err);
      return ExitUsage;
    } else {
      request.Name = argument;
    }
  }
  // Negative because 0 is already the answer for the help; the caller goes on only below zero.
  return -1;
}

// Today as the program sees it: DOS_DATE when the machine has a fixed
// date, else the host's local date.
DateStamp HostToday() {
  std::vector<std::string> errors;
  const MachineConfig config = ConfigFromEnvironment(environ, errors);
  // The weekday is left at 0 with a fixed date, and neither the printing nor AddDays needs it.
  if (config.Date) return {config.Date->Year, config.Date->Month, config.Date->Day, 0};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The C library counts years from 1900 and months from 0, so 126 and 11 become 2026 and 12.
  return {uint16_t(local.tm_year + 1900), uint16_t(local.tm_mon + 1), uint16_t(local.tm_mday),
          uint16_t(local.tm_wday)};
}

// Steps one day at a time, so month ends and leap years need no arithmetic of their own:
// 2028-02-28 plus 1 is the 29th, 2026-12-31 plus 1 is 2027-01-01. The month must be 1 to 12, as it
// indexes DaysInMonth. A count of zero or less returns the date unchanged, and the weekday is not
// kept up.
DateStamp AddDays(DateStamp date, int days) {
  for (; days > 0; --days) {
    const int row = IsLeapYear(date.Year) ? 1 : 0;
    if (date.Day < DaysInMonth[row][date.Month]) {
      date.Day = uint16_t(date.Day + 1);
    } else if (date.Month < 12) {
      date.Month = uint16_t(date.Month + 1);
      date.Day = 1;
    } else {
      date = {uint16_t(date.Year + 1), 1, 1, 0};
    }
  }
  return date;
}

// The pass runs an entry when its interval has passed since its last run,
// and whenever that run lies in the future.
DateStamp NextDue(const CommandEntry& entry, DateStamp today) {
  // Kept to 16 bits, so a distance of 40000 days would turn into -25536 and count as due today.
  const auto days = int16_t(DaysBetween(entry.LastRun, today));
  if (days < 0 || days >= entry.IntervalDays) return today;
  // With an interval of 7 and a last run 3 days ago, 4 days are added to today. An interval of 0
  // never gets here, since any distance from 0 up already reaches it.
  return AddDays(today, entry.IntervalDays - days);
}

std::string IsoDate(DateStamp date) {
  char text[32];
  // The fields are not checked: a month of 13 in a damaged table is printed as 13.
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned(date.Year), unsigned(date.Month),
                unsigned(date.Day));
  return text;
}

// Compares the calendar date alone, so the weekday stored with it does not matter.
bool NeverRan(const CommandEntry& entry) {
  return entry.LastRun.Year == NeverRun.Year && entry.LastRun.Month == NeverRun.Month &&
         entry.LastRun.Day == NeverRun.Day;
}

// A layout is named by the size of its file.
std::string LayoutName(TableLayout layout) {
  // The JSON prints this without quotes as a number; ReadTableFile has refused None before either
  // printer runs.
  return layout == TableLayout::None ? "none" : std::to_string(LayoutSize(layout));
}

const char* YesNo(uint8_t flag) { return flag != 0 ? "yes" : "no"; }
const char* JsonFlag(uint8_t flag) { return flag != 0 ? "true" : "false"; }

// Unused entries are left out but keep their numbers, so the first column can have gaps and still
// names the place in the table, counted from 1.
void PrintTable(std::FILE* out, const std::string& name, TableLayout layout,
                const CommandTableRecord& table, DateStamp today) {
  std::fprintf(out, "%s: %s-byte layout", name.c_str(), LayoutName(layout).c_str());
  // The other layouts have no table date to show, and the JSON gives null for them.
  if (layout == TableLayout::Current)
    std::fprintf(out, ", table date %s", IsoDate(table.TableDate).c_str());
  std::fprintf(out, "\ntoday: %s\n\n", IsoDate(today).c_str());
  std::fprintf(out, "%-3s %-10s %-10s %5s %-5s %-4s %-4s %-10s %s\n", "#", "interval", "last run",
               "runs", "alarm", "swap", "skip", "next due", "command");
  bool any = false;
  for (size_t k = 1; k <= CommandCount; ++k) {
    const CommandEntry& entry = table.Entries[k - 1];
    if (entry.Command.Length() == 0) continue;
    any = true;
    char interval[16];
    std::snprintf(interval, sizeof interval, "%u %s", unsigned(entry.IntervalDays),
                  entry.IntervalDays == 1 ? "day" : "days");
    // The pointers into temporary strings stay valid because the temporaries live until the whole
    // call is done.
    std::fprintf(out, "%-3zu %-10s %-10s %5u %-5s %-4s %-4s %-10s %s\n", k, interval,
                 NeverRan(entry) ? "never" : IsoDate(entry.LastRun).c_str(),
                 unsigned(entry.RunCount), YesNo(entry.ExitCodeAlarm), YesNo(entry.SwapOut),
                 YesNo(entry.AbortAllowed), IsoDate(NextDue(entry, today)).c_str(),
                 Cp437GlyphsToUtf8(entry.Command.Text()).c_str());
  }
  if (!any) std::fprintf(out, "(no commands)\n");
}

// Unlike the readable table this lists every entry, used or not, so the array has CommandCount
// elements. An unused one has null as its next due date.
void PrintJson(std::FILE* out, const std::string& name, TableLayout layout,
               const CommandTableRecord& table, DateStamp today) {
  std::fprintf(
      out, "{\n  \"file\": %s,\n  \"layout\": %s,\n  \"today\": \"%s\",\n  \"tableDate\": %s,\n",
      JsonText(name).c_str(), LayoutName(layout).c_str(), IsoDate(today).c_str(),
      layout == TableLayout::Current ? ("\"" + IsoDate(table.TableDate) + "\"").c_str() : "null");
  std::fprintf(out, "  \"entries\": [\n");
  for (size_t k = 1; k <= CommandCount; ++k) {
    const CommandEntry& entry = table.Entries[k - 1];
    const bool used = entry.Command.Length() != 0;
    // JsonText brings its own quotes, while the dates get theirs here so that null can stand
    // without any.
    std::fprintf(out,
                 "    {\"number\": %zu, \"command\": %s, \"intervalDays\": %u, \"lastRun\": %s, "
                 "\"runCount\": %u, \"exitCodeAlarm\": %s, \"swapOut\": %s, \"abortAllowed\": %s, "
                 "\"nextDue\": %s}%s\n",
                 k, JsonText(Cp437ToUtf8(entry.Command.Text())).c_str(),
                 unsigned(entry.IntervalDays),
                 NeverRan(entry) ? "null" : ("\"" + IsoDate(entry.LastRun) + "\"").c_str(),
                 unsigned(entry.RunCount), JsonFlag(entry.ExitCodeAlarm), JsonFlag(entry.SwapOut),
                 JsonFlag(entry.AbortAllowed),
                 used ? ("\"" + IsoDate(NextDue(entry, today)) + "\"").c_str() : "null",
                 k < CommandCount ? "," : "");
  }
  std::fprintf(out, "  ]\n}\n");
}

std::string FileBeside(const char* argv0, const char* name) {
  std::error_code error;
  // The link names the running program whatever argv[0] or the current directory is. Only when it
  // cannot be read is argv[0] resolved against the current directory.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) self = std::filesystem::absolute(argv0, error);
  return (self.parent_path() / name).string();
}

// The file's first bytes, as many as the current layout holds; false with
// the reason when it cannot be read as a table.
bool ReadTableFile(const std::string& name, std::vector<uint8_t>& bytes, std::string& problem) {
  // The type is checked before the open, which would wait on a FIFO without a writer. stat follows
  // links, so a link to a regular file is accepted.
  struct stat info {};
  if (stat(name.c_str(), &info) != 0) {
    problem = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    problem = "not a regular file";
    return false;
  }
  std::ifstream file(name, std::ios::binary);
  if (!file) {
    problem = std::strerror(errno);
    return false;
  }
  bytes.resize(sizeof(CommandTableRecord));
  file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  // Cut to what was really read, because LayoutOfFileSize goes by this length. A longer file is
  // judged by its first sizeof(CommandTableRecord) bytes alone.
  bytes.resize(size_t(file.gcount()));
  // A short file sets the stream's end and fail bits but not bad, so older, shorter layouts pass
  // and only a real read error stops here.
  if (file.bad()) {
    problem = "read error";
    return false;
  }
  if (LayoutOfFileSize(bytes.size()) == TableLayout::None) {
    problem = "too short for a command table (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  return true;
}

// A failure is reported as plain text on err even when JSON was asked for, so out then stays
// empty.
int ShowRunLog(const Request& request, const char* argv0, std::FILE* out, std::FILE* err) {
  const std::string name = request.Name.empty() ? FileBeside(argv0, RunLogName) : request.Name;
  std::vector<std::string> lines;
  std::string problem;
  if (!ReadRunLogTail(name, request.Lines, lines, problem)) {
    std::fprintf(err, "zyklosdat: cannot read %s: %s\n", name.c_str(), problem.c_str());
    return ExitUnreadable;
  }
  if (request.Json)
    PrintRunLogJson(out, name, lines);
  else
    PrintRunLog(out, lines);
  return 0;
}

}  // namespace

int RunZyklosdat(int argc, char** argv, std::FILE* out, std::FILE* err) {
  if (AnswerHostOption(argc, argv, "zyklosdat", Usage, out)) return 0;
  Request request;
  // Covers both the help with 0 and bad arguments with 2; the text has been written by then.
  if (const int code = ReadRequest(argc, argv, request, out, err); code >= 0) return code;
  if (request.Log) return ShowRunLog(request, argv[0], out, err);
  const std::string name = request.Name.empty() ? FileBeside(argv[0], "ZYKLOS.DAT") : request.Name;
  std::vector<uint8_t> bytes;
  std::string problem;
  if (!ReadTableFile(name, bytes, problem)) {
    std::fprintf(err, "zyklosdat: cannot read %s: %s\n", name.c_str(), problem.c_str());
    return ExitUnreadable;
  }
  // Starts as zeros, so a field that a shorter layout does not fill has a defined value.
  CommandTableRecord table{};
  const TableLayout layout = LayoutOfFileSize(bytes.size());
  TableFromFileBytes(bytes, table);
  // Taken once, so all entries are reckoned from the same day even if midnight passes while they
  // are printed.
  const DateStamp today = HostToday();
  if (request.Json)
    PrintJson(out, name, layout, table, today);
  else
    PrintTable(out, name, layout, table, today);
  return 0;
}
