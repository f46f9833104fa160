// INSTALL.LOG, which the package writes into the directory it unpacks
// into: on success a first line "installed: N members" and a line per
// member in archive order,
//
//   file 0644 1234 <SHA-256 of the bytes> DATEN/GRUSS.TXT
//   directory 0755 - - DATEN
//   link 0777 9 <SHA-256 of the link's text> LIESMICH.LNK
//
// (the name escaped, so any byte is safe); on failure a first line that
// begins with "failed:" and the reasons, one a line. mkinstall remove
// reads the success form back.
#pragma once

#include <nettle/sha2.h>
#include <string>
#include <string_view>
#include <vector>

#include "tools/mkinstall/members.h"

struct Sha256Digest {
  struct sha256_ctx Context;
};
void StartSha256(Sha256Digest& digest);
void AddToSha256(Sha256Digest& digest, std::string_view bytes);
// The 64 lower-case hex digits; the digest starts anew.
std::string FinishSha256(Sha256Digest& digest);
std::string Sha256Of(std::string_view bytes);

struct LogEntry {
  MemberType Type = MemberType::File;
  uint32_t Mode = 0;
  int64_t Size = 0;    // a file's bytes, a link's text; 0 for a directory
  std::string Sha256;  // of a file's bytes or a link's text; empty for a directory
  std::string Path;
};

inline constexpr std::string_view LogFailedWord = "failed:";

std::string SuccessLog(const std::vector<LogEntry>& entries);
// "failed: headline" and the reasons, one a line.
std::string FailureLog(std::string_view headline, const std::vector<std::string>& reasons);
// The entries of a success log; false with problem set for anything else
// (a failure log, a malformed line, a name that could leave the directory).
bool ReadInstallLog(std::string_view text, std::vector<LogEntry>& entries, std::string& problem);
// A log entry's line holds at most this many bytes besides the escaped name.
inline constexpr size_t LogLineBytesBesideName = 112;
