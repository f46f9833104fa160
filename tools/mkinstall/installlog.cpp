/*
 * Turns a list of installed members into the text of INSTALL.LOG and back, and computes the
 * SHA-256 digests recorded there. SuccessLog and ReadInstallLog are a pair: what one prints, the
 * other must accept, so a change to a field, its width or its order has to be made in both.
 * Reading is strict, since the entries name files for later removal: ReadEntry checks each line by
 * itself, and ReadInstallLog compares the number of lines with the count in the first one. The
 * digest functions wrap one context, which must be started before bytes are added.
 */
#include "tools/mkinstall/installlog.h"

#include <charconv>
#include <cstdio>

namespace {

constexpr std::string_view InstalledWord = "installed:";
constexpr std::string_view MembersWord = "members";
constexpr size_t Sha256HexDigits = 2 * SHA256_DIGEST_SIZE;

// The blank-separated words of a line.
std::vector<std::string_view> Words(std::string_view line) {
  // Two blanks in a row give an empty word, so a doubled blank changes the word count and the line
  // is refused; one blank at the end adds nothing.
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const size_t blank = line.find(' ');
    words.push_back(line.substr(0, blank));
    if (blank == std::string_view::npos) break;
    line.remove_prefix(blank + 1);
  }
  return words;
}

template <typename Number>
bool ReadNumber(std::string_view text, Number& number, int base = 10) {
  // from_chars stops quietly at the first foreign character, so the end is compared too: "12x"
  // fails instead of reading as 12. A number too large for its type sets the error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool IsSha256Hex(std::string_view text) {
  if (text.size() != Sha256HexDigits) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool ReadType(std::string_view word, MemberType& type) {
  // Comparing with MemberTypeName keeps the accepted words in step with those SuccessLog writes.
  for (const MemberType t : {MemberType::File, MemberType::Directory, MemberType::Link})
    if (word == MemberTypeName(t)) {
      type = t;
      return true;
    }
  return false;
}

// One member line; empty answer when it reads.
std::string ReadEntry(std::string_view line, LogEntry& entry) {
  const std::vector<std::string_view> words = Words(line);
  if (words.size() != 5) return "expected type, mode, size, SHA-256 and name";
  if (!ReadType(words[0], entry.Type)) return "unknown type '" + std::string(words[0]) + "'";
  // The digits are read in base 8, so 0644 becomes 420. The length test refuses 644 without its
  // leading zero.
  if (words[1].size() != 4 || !ReadNumber(words[1], entry.Mode, 8) || entry.Mode > 07777)
    return "the mode is no four octal digits";
  // The name is unescaped first, so the path check sees the real bytes and an escape cannot hide a
  // separator.
  if (!UnescapeName(words[4], entry.Path) || !IsSafeMemberPath(entry.Path) ||
      entry.Path.back() == '/')
    return "the name is not one a package may install";
  if (entry.Type == MemberType::Directory) {
    if (words[2] != "-" || words[3] != "-") return "a directory has neither size nor SHA-256";
    entry.Size = 0;
    entry.Sha256.clear();
    return {};
  }
  // Size is signed and a minus sign would parse, hence the second test.
  if (!ReadNumber(words[2], entry.Size) || entry.Size < 0) return "the size is no number";
  if (!IsSha256Hex(words[3])) return "the SHA-256 is not 64 hex digits";
  entry.Sha256 = std::string(words[3]);
  return {};
}

}  // namespace

void StartSha256(Sha256Digest& digest) { sha256_init(&digest.Context); }

void AddToSha256(Sha256Digest& digest, std::string_view bytes) {
  sha256_update(&digest.Context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
}

std::string FinishSha256(Sha256Digest& digest) {
  uint8_t bytes[SHA256_DIGEST_SIZE];
  sha256_digest(&digest.Context, sizeof bytes, bytes);
  std::string hex;
  for (const uint8_t byte : bytes) {
    char pair[3];
    // Two digits even for small bytes (10 gives 0a) keep the length at 64, and IsSha256Hex accepts
    // lower case only.
    std::snprintf(pair, sizeof pair, "%02x", unsigned(byte));
    hex += pair;
  }
  return hex;
}

std::string Sha256Of(std::string_view bytes) {
  Sha256Digest digest;
  StartSha256(digest);
  AddToSha256(digest, bytes);
  return FinishSha256(digest);
}

std::string SuccessLog(const std::vector<LogEntry>& entries) {
  std::string text = std::string(InstalledWord) + " " + std::to_string(entries.size()) + " " +
                     std::string(MembersWord) + "\n";
  for (const LogEntry& entry : entries) {
    char mode[8];
    // The mask drops file type bits, so the mode never exceeds the four digits ReadEntry demands.
    std::snprintf(mode, sizeof mode, "%04o", unsigned(entry.Mode & 07777));
    const bool directory = entry.Type == MemberType::Directory;
    text += std::string(MemberTypeName(entry.Type)) + " " + mode + " " +
            (directory ? "-" : std::to_string(entry.Size)) + " " +
            (directory ? "-" : entry.Sha256) + " " + EscapedName(entry.Path) + "\n";
  }
  return text;
}

std::string FailureLog(std::string_view headline, const std::vector<std::string>& reasons) {
  std::string text = std::string(LogFailedWord) + " " + std::string(headline) + "\n";
  for (const std::string& reason : reasons) text += reason + "\n";
  return text;
}

bool ReadInstallLog(std::string_view text, std::vector<LogEntry>& entries, std::string& problem) {
  entries.clear();
  const size_t firstEnd = text.find('\n');
  const std::vector<std::string_view> head = Words(text.substr(0, firstEnd));
  size_t count = 0;
  if (head.size() != 3 || head[0] != InstalledWord || head[2] != MembersWord ||
      !ReadNumber(head[1], count)) {
    problem = text.starts_with(LogFailedWord) ? "it is the log of a failed installation"
                                              : "it is no log of an installation";
    return false;
  }
  // Without the test for npos, adding 1 would wrap to 0 and the first line would be read again as
  // a member.
  text = firstEnd == std::string_view::npos ? std::string_view{} : text.substr(firstEnd + 1);
  size_t lineNumber = 1;
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    // A last line without its newline may have been cut short, so it is refused even if it would
    // parse.
    if (end == std::string_view::npos) {
      problem = "line " + std::to_string(lineNumber) + " does not end";
      return false;
    }
    LogEntry entry;
    if (std::string why = ReadEntry(text.substr(0, end), entry); !why.empty()) {
      problem = "line " + std::to_string(lineNumber) + ": " + why;
      return false;
    }
    entries.push_back(std::move(entry));
    text.remove_prefix(end + 1);
  }
  // This catches a log cut exactly between two lines. On failure entries keeps what was read so
  // far, so callers must go by the answer.
  if (entries.size() != count) {
    problem = "it names " + std::to_string(count) + " members but lists " +
              std::to_string(entries.size());
    return false;
  }
  return true;
}
