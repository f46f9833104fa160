/*
 * Fetches the last lines of a run log and prints them for people or as JSON. Reading goes from the
 * end of the file in blocks, so a long log costs no more than its tail, and the older log fills up
 * what the current one lacks. The lines travel as raw text, oldest first, and are parsed only when
 * printed, each on its own. A line that fails to parse is therefore shown as damaged without
 * stopping the rest.
 */
#include "tools/zyklosdat/runlogview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "dos/core/cp437.h"
#include "dos/core/descriptor.h"
#include "dos/core/text.h"
#include "scheduler/runlog.h"
#include "scheduler/runlogline.h"
#include "tools/zyklosdat/json.h"

namespace {

constexpr size_t BlockBytes = 64 * 1024;
// Lines are looked for no further back than this from the end.
constexpr size_t MostBytes = 64 * 1024 * 1024;
// A damaged line is shown up to this many characters.
constexpr size_t ShownCharacters = 200;

// The last count lines of one file, appended in front of lines.
bool ReadLastLines(const std::string& path, size_t count, std::vector<std::string>& lines,
                   std::string& problem) {
  // O_NONBLOCK keeps a FIFO from blocking the open and O_NOCTTY keeps a terminal from becoming the
  // controlling one; both are then refused as not regular.
  const UniqueDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!fd || fstat(fd.Get(), &info) != 0) {
    problem = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    problem = "not a regular file";
    return false;
  }
  // Blocks from the end backwards, until they hold count line ends in
  // front of the last line (a final LF ends that line, it starts none).
  std::vector<std::string> blocks;
  size_t bytes = 0, ends = 0;
  bool finalLf = false;
  off_t position = info.st_size;
  // With count 2 and "a\nb\nc\n" three LFs are needed: the last ends "c", and the first shows that
  // "b" is whole. Without the final LF two are enough. A count of 0 reads nothing.
  while (position > 0 && ends < count + (finalLf ? 1 : 0) && bytes < MostBytes) {
    const size_t block = size_t(std::min<off_t>(position, off_t(BlockBytes)));
    std::string read(block, '\0');
    // The block lies inside the size fstat gave, so a short read means that the file has shrunk
    // since.
    const ssize_t got = pread(fd.Get(), read.data(), block, position - off_t(block));
    if (got != ssize_t(block)) {
      problem = got < 0 ? std::strerror(errno) : "the file changed while it was read";
      return false;
    }
    position -= off_t(block);
    // The first block read is the end of the file, the only place where a final LF can be seen.
    if (blocks.empty()) finalLf = read.back() == '\n';
    ends += size_t(std::count(read.begin(), read.end(), '\n'));
    bytes += block;
    blocks.push_back(std::move(read));
  }
  std::string tail;
  tail.reserve(bytes);
  // The blocks were collected from the end, so they are joined in reverse to restore the file's
  // order.
  for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) tail += *block;
  // Takes off one LF only, so a blank last line after other lines is kept as an empty line.
  if (!tail.empty() && tail.back() == '\n') tail.pop_back();
  std::vector<std::string> found;
  // An empty tail gives no lines instead of one empty line.
  for (size_t start = 0; !tail.empty();) {
    const size_t end = tail.find('\n', start);
    // Without a further LF the length computed from npos is larger than what is left, and substr
    // stops at the end of tail.
    found.push_back(tail.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // What lies before the first LF read is the end of a line read only in part.
  if (position > 0 && !found.empty()) found.erase(found.begin());
  // The blocks are read whole and can hold more lines than asked for; the surplus is at the front,
  // among the oldest.
  if (found.size() > count) found.erase(found.begin(), found.end() - long(count));
  // Inserting in front lets a second call, for the older log, put its lines before those already
  // there. Nothing is inserted on any failure above.
  lines.insert(lines.begin(), found.begin(), found.end());
  return true;
}

// Printable UTF-8 as it stands; control characters and bytes that are no
// part of a UTF-8 character as \xNN; cut after ShownCharacters.
std::string SafeText(std::string_view text) {
  std::string shown = "\"";
  size_t characters = 0;
  for (size_t pos = 0; pos < text.size(); ++characters) {
    // Tested before the next character is decoded, so text of exactly 200 characters is shown in
    // full and only a 201st brings the dots, which stand outside the quotes.
    if (characters == ShownCharacters) return shown + "\"...";
    const size_t start = pos;
    const char32_t c = DecodeUtf8(text, pos);
    const std::string_view bytes = text.substr(start, pos - start);
    const bool invalid = c == 0xFFFD && bytes != "\xEF\xBF\xBD";
    if (c < 0x20 || c == '"' || c == '\\' || (c >= 0x7F && c < 0xA0) || invalid) {
      // Escapes every byte of the character: U+009B, two bytes in UTF-8, becomes two \xNN groups.
      // Quotes and backslashes are escaped as well, so a \x in the result is never the file's own
      // text.
      for (const char byte : bytes) {
        shown += "\\x";
        AppendHexByte(shown, uint8_t(byte));
      }
    } else {
      shown += bytes;
    }
  }
  return shown + "\"";
}

// Busy leaves the switch for the last return, which also answers for a value outside the
// enumeration.
const char* EndName(RunEnd end) {
  switch (end) {
    case RunEnd::Exited: return "exit";
    case RunEnd::CtrlC: return "ctrl-c";
    case RunEnd::Signal: return "signal";
    case RunEnd::Resident: return "resident";
    case RunEnd::NotStarted: return "not started";
    case RunEnd::Skipped: return "skipped";
    case RunEnd::Busy: break;
  }
  return "busy";
}

const char* SwapName(SwapUsed swap) {
  switch (swap) {
    case SwapUsed::Ems: return "ems";
    case SwapUsed::Xms: return "xms";
    case SwapUsed::File: return "file";
    case SwapUsed::None: break;
  }
  return "none";
}

// A command that was not started still has a code to report, so this is not the same question as
// whether it ran.
bool HasCode(RunEnd end) { return end != RunEnd::CtrlC && end != RunEnd::Skipped && end != RunEnd::Busy; }

// Every record gives the same keys, with null where a value does not apply: a busy line has no
// entry, command or code. A line that does not parse becomes an object with its text alone.
std::string JsonLine(const std::string& line) {
  RunLogRecord record;
  if (!ParseRunLogLine(line, record)) return "{\"damaged\": " + JsonText(line) + "}";
  const bool busy = record.End == RunEnd::Busy;
  const bool ran = RunEndRan(record.End);
  std::string json = "{\"time\": " + JsonText(RunLogTime(record));
  json += ", \"entry\": " + (busy ? std::string("null") : std::to_string(record.Entry));
  json += ", \"command\": " + (busy ? std::string("null") : JsonText(record.Command));
  json += ", \"end\": " + JsonText(EndName(record.End));
  json += ", \"code\": " + (HasCode(record.End) ? std::to_string(record.Code) : std::string("null"));
  if (ran) {
    const uint32_t hundredths = record.Hundredths.value_or(0);
    char seconds[32];
    // Integer parts keep the value exact: 205 hundredths give 2 and 05, so "2.05". A record
    // without a duration prints 0.00.
    std::snprintf(seconds, sizeof seconds, "%u.%02u", unsigned(hundredths / 100),
                  unsigned(hundredths % 100));
    json += std::string(", \"seconds\": ") + seconds;
    json += ", \"swap\": " + JsonText(SwapName(record.Swap));
  } else {
    json += ", \"seconds\": null, \"swap\": null";
  }
  return json + ", \"description\": " + JsonText(DescribeRunEnd(record)) + "}";
}

}  // namespace

bool ReadRunLogTail(const std::string& path, size_t count, std::vector<std::string>& lines,
                    std::string& problem) {
  lines.clear();
  if (!ReadLastLines(path, count, lines, problem)) return false;
  const std::filesystem::path log(path);
  // Another file name gets no older lines, since a copied or renamed log has no known predecessor
  // beside it.
  if (lines.size() >= count || log.filename() != RunLogName) return true;
  std::string olderProblem;
  // With 20 lines asked for and 5 found, 15 are asked of the older log. Its failure is dropped and
  // leaves lines as they were, so the current log is still shown.
  ReadLastLines((log.parent_path() / OlderRunLogName).string(), count - lines.size(), lines,
                olderProblem);
  return true;
}

void PrintRunLog(std::FILE* out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    RunLogRecord record;
    if (!ParseRunLogLine(line, record)) {
      std::fprintf(out, "damaged or foreign line: %s\n", SafeText(line).c_str());
      continue;
    }
    if (record.End == RunEnd::Busy) {
      std::fprintf(out, "%s  --   %s\n", RunLogTime(record).c_str(),
                   DescribeRunEnd(record).c_str());
      continue;
    }
    // The number is joined to its sign first so that the padding to four columns falls behind
    // both.
    const std::string entry = "#" + std::to_string(record.Entry);
    std::fprintf(out, "%s  %-4s %s: %s\n", RunLogTime(record).c_str(), entry.c_str(),
                 DescribeRunEnd(record).c_str(), record.Command.c_str());
  }
}

void PrintRunLogJson(std::FILE* out, const std::string& name,
                     const std::vector<std::string>& lines) {
  std::fprintf(out, "{\n  \"file\": %s,\n  \"lines\": [", JsonText(name).c_str());
  // The comma goes in front of every object but the first, so none trails the last one; without
  // lines the array closes at once as [].
  for (size_t i = 0; i < lines.size(); ++i)
    std::fprintf(out, "%s\n    %s", i == 0 ? "" : ",", JsonLine(lines[i]).c_str());
  std::fprintf(out, "%s]\n}\n", lines.empty() ? "" : "\n  ");
}
