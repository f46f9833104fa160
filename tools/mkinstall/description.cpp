/*
 * Turns the text of a description into an installer configuration record, one line at a time.
 * ReadDescription splits each line at its first equals sign, looks the lowercased name up in the
 * Keys table and checks the value against that entry before storing it. Texts pass through ToCp437
 * and the number through ReadSpace. The first problem ends the reading and is returned as a
 * message, so the record may then be partly filled.
 */
#include "tools/mkinstall/description.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <vector>

#include "dos/core/cp437.h"

namespace {

// The values index seenOn in ReadDescription and follow the order of Keys, so a new key needs its
// place in all three.
enum class Key { Title, Target, Info, Space, Closing };

struct KeyInfo {
  std::string_view name;
  Key key;
  size_t limit;  // characters; 0 for the number
};
constexpr KeyInfo Keys[] = {
    {"title", Key::Title, TitleLimit},       {"target", Key::Target, TargetLimit},
    {"info", Key::Info, InfoLimit},          {"space", Key::Space, 0},
    {"closing", Key::Closing, ClosingLimit},
};

std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string AtLine(size_t line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

// UTF-8 to code page 437; a character without a form, or a control
// character, answers its description in problem.
std::optional<std::string> ToCp437(std::string_view utf8, std::string& problem) {
  std::string out;
  // The loop has no step of its own: DecodeUtf8 moves pos past each character.
  for (size_t pos = 0; pos < utf8.size();) {
    const char32_t c = DecodeUtf8(utf8, pos);
    const auto code = UnicodeToCp437(c);
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", unsigned(c));
    // This test comes first, so a U+FFFD written in the text itself is also reported as invalid
    // UTF-8.
    if (c == 0xFFFD)
      problem = "the text is not valid UTF-8";
    else if (c < 0x20 || c == 0x7F)
      problem = std::string("control character ") + hex + " in the text";
    else if (!code)
      problem = std::string("character ") + hex + " has no code page 437 form";
    else {
      out.push_back(char(*code));
      continue;
    }
    return std::nullopt;
  }
  return out;
}

// The whole text must be the number: "12k" stops at the k and fails, and 2147483648 is out of
// range for int32_t. The sign is tested separately because "-0" would otherwise pass as 0.
bool ReadSpace(std::string_view text, int32_t& space) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), space);
  return error == std::errc() && end == text.data() + text.size() && !text.empty() &&
         text[0] != '-' && space >= 0;
}

}  // namespace

std::string ReadDescription(std::string_view text, InstallerConfigRecord& config) {
  config = InstallerConfigRecord{};
  // Editors that save UTF-8 with a byte order mark put it in front of the first name.
  constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(ByteOrderMark)) text.remove_prefix(ByteOrderMark.size());
  size_t seenOn[5] = {};  // line of the first title, target, info, space, closing
  size_t infoCount = 0;
  size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline must empty text here, since npos + 1 wraps to 0 and would read
    // the same line forever.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return AtLine(lineNumber, "expected NAME = VALUE");
    const std::string name = Lower(Trim(line.substr(0, equals)));
    std::string_view value = Trim(line.substr(equals + 1));
    // Quotes come off after trimming, so blanks inside them survive. The size test keeps a lone
    // quote from counting as both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    const KeyInfo* info = nullptr;
    for (const KeyInfo& k : Keys)
      if (k.name == name) info = &k;
    if (!info)
      return AtLine(lineNumber,
                    "unknown name '" + name + "' (title, target, info, space or closing)");
    size_t& seen = seenOn[size_t(info->key)];
    if (info->key == Key::Info) {
      if (++infoCount > InfoLineCount) return AtLine(lineNumber, "more than 7 info lines");
    } else if (seen != 0) {
      return AtLine(lineNumber, name + " given twice (first on line " + std::to_string(seen) + ")");
    }
    // Line numbers start at 1, so 0 means not seen yet.
    if (seen == 0) seen = lineNumber;
    if (info->key == Key::Space) {
      int32_t space = 0;
      if (!ReadSpace(value, space))
        return AtLine(lineNumber, "space must be a number of bytes from 0 to 2147483647");
      config.RequiredSpace = uint32_t(space);
      continue;
    }
    std::string problem;
    const std::optional<std::string> converted = ToCp437(value, problem);
    if (!converted) return AtLine(lineNumber, problem);
    // After conversion each character is one byte, so an umlaut of two UTF-8 bytes counts once
    // against the limit.
    if (converted->size() > info->limit)
      return AtLine(lineNumber, name + " has " + std::to_string(converted->size()) +
                                    " characters; its field holds at most " +
                                    std::to_string(info->limit));
    switch (info->key) {
      case Key::Title: config.ProgramTitle.Assign(*converted); break;
      case Key::Target: config.DefaultTarget.Assign(*converted); break;
      // infoCount was already raised for this line, so the first info line is number 1.
      case Key::Info: config.InfoLine(infoCount).Assign(*converted); break;
      case Key::Closing: config.ClosingLine.Assign(*converted); break;
      case Key::Space: break;
    }
  }
  // Title, target and space, by their positions in Keys; a line with an empty title or target
  // still counts as given.
  for (const KeyInfo& k : {Keys[0], Keys[1], Keys[3]})
    if (seenOn[size_t(k.key)] == 0)
      return "the description has no " + std::string(k.name) + " line";
  return {};
}
