/*
 * Writes a RunLogRecord as a line of six fields parted by tabs (time, entry, end, duration, swap
 * medium, command), reads such a line back, and words the same record for people. RunLogLine and
 * ParseRunLogLine share the constants for the words, so a changed word also changes which older
 * lines can still be read. RunEndRan decides on both sides whether duration and swap hold values
 * or a dash. The parser gives up at the first field that does not fit.
 */
#include "scheduler/runlogline.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <vector>

#include "dos/core/cp437.h"
#include "dos/core/text.h"
#include "scheduler/launchresult.h"

namespace {

// The command is the last field and is not escaped: a tab in it would make a seventh field, and
// ParseRunLogLine would turn the line down.
constexpr char Separator = '\t';
constexpr std::string_view Nothing = "-";
constexpr std::string_view SkippedText = "skipped with Escape";
constexpr std::string_view BusyText = "busy: another pass holds the table, nothing run";

struct EndWord {
  RunEnd End;
  std::string_view Word;
};
// The ends that carry a number behind their word.
constexpr EndWord NumberedEnds[] = {
    {RunEnd::Exited, "exit"},
    {RunEnd::Signal, "signal"},
    {RunEnd::Resident, "resident"},
};
constexpr std::string_view CtrlCText = "ctrl-c";

// The word of an end that carries a number; empty for the others.
std::string_view NumberedWord(RunEnd end) {
  for (const EndWord& numbered : NumberedEnds)
    if (numbered.End == end) return numbered.Word;
  return {};
}
// Four hex digits, a colon and the failure in words follow. ParseEnd reads the digits alone, so
// the wording may change without making older lines unreadable.
constexpr std::string_view FailedWord = "failed 0x";

// Both lists are indexed by the value of SwapUsed, and ParseSwap makes a SwapUsed from the index,
// so their order has to stay that of the enum.
constexpr std::array<std::string_view, 4> SwapWords = {"none", "ems", "xms", "file"};
constexpr std::array<std::string_view, 4> SwapShown = {"", ", swapped to EMS", ", swapped to XMS",
                                                       ", swapped to a file"};

std::string Hex4(uint16_t value) {
  std::string text;
  AppendHexByte(text, uint8_t(value >> 8));
  AppendHexByte(text, uint8_t(value));
  return text;
}

// Empty fields are kept, so a line that ends in a tab still yields its last field. The views point
// into the text of line and must not outlive it.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t end = line.find(Separator, start);
    // With no separator left, end is npos and the huge count makes substr take the rest.
    fields.push_back(line.substr(start, end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

// The whole text has to be the number: "12a" fails because the parse stops early, and a value too
// large for T fails through the error code.
template <class T>
bool ParseNumber(std::string_view text, T& value, int base = 10) {
  if (text.empty() || text.size() > 10) return false;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size();
}

// Exactly that many decimal digits.
template <class T>
bool ParseDigits(std::string_view text, size_t digits, T& value) {
  // Some callers pass the text's own size and so ask only for digits; an empty text then passes
  // the first two tests, and ParseNumber refuses it.
  return text.size() == digits && text.find_first_not_of("0123456789") == std::string_view::npos &&
         ParseNumber(text, value);
}

bool ParseTime(std::string_view text, RunLogRecord& record) {
  // YYYY-MM-DD HH:MM:SS
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
      text[13] != ':' || text[16] != ':')
    return false;
  return ParseDigits(text.substr(0, 4), 4, record.Year) &&
         ParseDigits(text.substr(5, 2), 2, record.Month) &&
         ParseDigits(text.substr(8, 2), 2, record.Day) &&
         ParseDigits(text.substr(11, 2), 2, record.Hour) &&
         ParseDigits(text.substr(14, 2), 2, record.Minute) &&
         ParseDigits(text.substr(17, 2), 2, record.Second) && record.Month >= 1 &&
         record.Month <= 12 && record.Day >= 1 && record.Day <= 31 && record.Hour < 24 &&
         record.Minute < 60 && record.Second < 60;
}

bool ParseEnd(std::string_view text, RunLogRecord& record) {
  if (text == CtrlCText) return record.End = RunEnd::CtrlC, true;
  if (text == SkippedText) return record.End = RunEnd::Skipped, true;
  if (text == BusyText) return record.End = RunEnd::Busy, true;
  if (text.starts_with(FailedWord)) {
    record.End = RunEnd::NotStarted;
    const std::string_view rest = text.substr(FailedWord.size());
    const size_t end = rest.find(':');
    // Reads "failed 0x0102: ..." as 0102h; fewer or more than four characters before the colon
    // fail.
    return end == 4 && ParseNumber(rest.substr(0, 4), record.Code, 16) &&
           rest.substr(0, 4).find_first_of("+-") == std::string_view::npos;
  }
  for (const EndWord& numbered : NumberedEnds) {
    // The length test comes before the index, so that the place behind the word lies inside the
    // text.
    if (!text.starts_with(numbered.Word) || text.size() <= numbered.Word.size() ||
        text[numbered.Word.size()] != ' ')
      continue;
    record.End = numbered.End;
    const std::string_view number = text.substr(numbered.Word.size() + 1);
    // Up to three digits and at most 255: "exit 255" is read, "exit 256" is not.
    return number.size() <= 3 && ParseDigits(number, number.size(), record.Code) &&
           record.Code <= 255;
  }
  return false;
}

bool ParseDuration(std::string_view text, RunLogRecord& record) {
  // seconds, a dot, two digits of hundredths, "s"
  const size_t dot = text.find('.');
  // "12.34s" has its dot at 2 and 2 + 4 characters in all, and gives 12 * 100 + 34 = 1234.
  if (dot == std::string_view::npos || dot == 0 || dot > 8 || text.size() != dot + 4 ||
      text.back() != 's')
    return false;
  uint32_t seconds = 0, hundredths = 0;
  if (!ParseDigits(text.substr(0, dot), dot, seconds) ||
      !ParseDigits(text.substr(dot + 1, 2), 2, hundredths))
    return false;
  record.Hundredths = seconds * 100 + hundredths;
  return true;
}

bool ParseSwap(std::string_view text, RunLogRecord& record) {
  for (size_t i = 0; i < SwapWords.size(); ++i)
    if (text == SwapWords[i]) return record.Swap = SwapUsed(i), true;
  return false;
}

// Valid UTF-8 without control characters (C0, DEL, C1), as the pass
// writes commands.
bool PlainText(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const char32_t c = DecodeUtf8(text, pos);
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    // U+FFFD marks bytes that do not decode; one that really stands in the text is told apart by
    // its own three bytes.
    if (c == 0xFFFD && text.substr(start, pos - start) != "\xEF\xBF\xBD") return false;
  }
  return true;
}

}  // namespace

// The ends that carry a duration and a swap medium. RunLogLine, ParseRunLogLine and NoteCommandEnd
// all rely on this answer, so a new end of that kind has to be added here.
bool RunEndRan(RunEnd end) {
  return end == RunEnd::Exited || end == RunEnd::CtrlC || end == RunEnd::Signal ||
         end == RunEnd::Resident;
}

std::string RunLogTime(const RunLogRecord& record) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned(record.Year),
                unsigned(record.Month), unsigned(record.Day), unsigned(record.Hour),
                unsigned(record.Minute), unsigned(record.Second));
  return text;
}

std::string RunLogLine(const RunLogRecord& record) {
  std::string end;
  switch (record.End) {
    case RunEnd::Exited:
    case RunEnd::Signal:
    case RunEnd::Resident:
      end = std::string(NumberedWord(record.End)) + ' ' + std::to_string(record.Code);
      break;
    case RunEnd::CtrlC: end = CtrlCText; break;
    case RunEnd::NotStarted:
      end = std::string(FailedWord) + Hex4(record.Code) + ": " + LaunchFailureText(record.Code);
      break;
    case RunEnd::Skipped: end = SkippedText; break;
    case RunEnd::Busy: end = BusyText; break;
  }
  std::string duration(Nothing), swap(Nothing);
  if (RunEndRan(record.End)) {
    // Writes 1234 as "12.34s" and a missing duration as "0.00s".
    const uint32_t hundredths = record.Hundredths.value_or(0);
    char text[24];
    std::snprintf(text, sizeof text, "%u.%02us", unsigned(hundredths / 100),
                  unsigned(hundredths % 100));
    duration = text;
    swap = SwapWords[size_t(record.Swap)];
  }
  const std::string entry =
      record.End == RunEnd::Busy ? std::string(Nothing) : std::to_string(record.Entry);
  std::string line = RunLogTime(record);
  for (const std::string_view field : {std::string_view(entry), std::string_view(end),
                                       std::string_view(duration), std::string_view(swap)}) {
    line += Separator;
    line += field;
  }
  // The tab is written for a busy pass too: its empty sixth field is what ParseRunLogLine asks
  // for.
  line += Separator;
  if (record.End != RunEnd::Busy) line += record.Command;
  return line;
}

bool ParseRunLogLine(std::string_view line, RunLogRecord& record) {
  // Nothing of an earlier line stays in the record. After false it may be partly filled, so its
  // fields count only after true.
  record = RunLogRecord{};
  const std::vector<std::string_view> fields = SplitFields(line);
  if (fields.size() != 6 || !ParseTime(fields[0], record) || !ParseEnd(fields[2], record))
    return false;
  const bool busy = record.End == RunEnd::Busy;
  if (busy) {
    if (fields[1] != Nothing || !fields[5].empty()) return false;
  } else if (!ParseDigits(fields[1], fields[1].size(), record.Entry) || fields[1].size() > 2 ||
             record.Entry < 1 || record.Entry > 15 || fields[5].empty() ||
             !PlainText(fields[5])) {
    return false;
  }
  if (RunEndRan(record.End)) {
    if (!ParseDuration(fields[3], record) || !ParseSwap(fields[4], record)) return false;
  } else if (fields[3] != Nothing || fields[4] != Nothing) {
    return false;
  }
  record.Command = fields[5];
  return true;
}

// Units are cut, not rounded: 5999 gives "59.99 s", 6000 gives "1 min 00 s" and 360000 gives "1 h
// 00 min".
std::string DurationText(uint32_t hundredths) {
  const uint32_t seconds = hundredths / 100;
  char text[48];
  if (seconds < 60)
    std::snprintf(text, sizeof text, "%u.%02u s", unsigned(seconds), unsigned(hundredths % 100));
  else if (seconds < 3600)
    std::snprintf(text, sizeof text, "%u min %02u s", unsigned(seconds / 60),
                  unsigned(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%u h %02u min", unsigned(seconds / 3600),
                  unsigned(seconds / 60 % 60));
  return text;
}

// Ends that ran leave the switch and gain the duration and the swap, as in "exit code 0 after
// 12.34 s, swapped to EMS"; the others return at once.
std::string DescribeRunEnd(const RunLogRecord& record) {
  std::string text;
  switch (record.End) {
    case RunEnd::Exited: text = "exit code " + std::to_string(record.Code); break;
    case RunEnd::CtrlC: text = "ended by Ctrl-C"; break;
    case RunEnd::Signal: text = "ended by signal " + std::to_string(record.Code); break;
    case RunEnd::Resident:
      text = "stayed resident with exit code " + std::to_string(record.Code);
      break;
    case RunEnd::NotStarted:
      return "not started: " + LaunchFailureText(record.Code) + " (0x" + Hex4(record.Code) + ")";
    case RunEnd::Skipped: return std::string(SkippedText);
    case RunEnd::Busy: return "nothing run: another pass holds the table";
  }
  return text + " after " + DurationText(record.Hundredths.value_or(0)) +
         std::string(SwapShown[size_t(record.Swap)]);
}
