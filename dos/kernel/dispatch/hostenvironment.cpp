#include "dos/kernel/dispatch/hostenvironment.h"

#include <optional>
#include <string_view>

#include "dos/core/config.h"
#include "dos/core/cp437.h"
#include "dos/kernel/fs/paths.h"

namespace dos {

namespace {

// A run time's counted string holds this many characters of an entry.
constexpr size_t RunTimeStringLimit = 255;

struct HostVariable {
  std::string HostEntry;                // NAME=value as the host had it
  std::string DosName;                  // code page 437
  std::optional<std::string> DosEntry;  // as the program was given it; none when left out
};

struct HostEnvironmentState {
  std::vector<HostVariable> Variables;
};
HostEnvironmentState Kept;

// The name of NAME=value; empty when the entry has none.
std::string_view NameOf(std::string_view entry) {
  const size_t equals = entry.find('=');
  return equals == std::string_view::npos ? std::string_view{} : entry.substr(0, equals);
}

const std::string* EntryNamed(std::span<const std::string> entries, std::string_view name) {
  for (const std::string& entry : entries)
    if (NameOf(entry) == name) return &entry;
  return nullptr;
}

HostVariable* VariableNamed(std::string_view dosName) {
  for (HostVariable& variable : Kept.Variables)
    if (variable.DosName == dosName) return &variable;
  return nullptr;
}

bool LeftAsGiven(std::string_view entry, const std::string& given) {
  return entry == given ||
         (given.size() > RunTimeStringLimit && entry == given.substr(0, RunTimeStringLimit));
}

std::string HostValue(std::string_view name, std::string_view value) {
  if (name == "PATH") return ConvertPathList(value, ';', ':', DosToHostPath);
  std::string host;
  if ((name == "TMP" || name == "TEMP") && DosToHostPath(value, host)) return host;
  return Cp437ToUtf8(value);
}

}  // namespace

void StartHostEnvironment() { Kept = HostEnvironmentState{}; }

void KeepHostEnvironment(char** hostEnvironment, std::span<const std::string> dosEnvironment) {
  Kept = HostEnvironmentState{};
  for (char** entry = hostEnvironment; *entry; ++entry) {
    const std::string_view name = NameOf(*entry);
    if (name.empty() || IsMachineSetting(*entry)) continue;
    HostVariable variable{*entry, Utf8ToCp437(name), std::nullopt};
    // The host's first entry of a name is the one its programs read.
    if (VariableNamed(variable.DosName)) continue;
    if (const std::string* given = EntryNamed(dosEnvironment, variable.DosName))
      variable.DosEntry = *given;
    Kept.Variables.push_back(std::move(variable));
  }
}

std::vector<std::string> HostEnvironmentOf(const std::vector<std::string>& dosStrings) {
  std::vector<std::string> host;
  for (const std::string& entry : dosStrings) {
    const std::string_view name = NameOf(entry);
    if (name.empty() || IsMachineSetting(entry)) continue;
    const HostVariable* variable = VariableNamed(name);
    if (variable && variable->DosEntry && LeftAsGiven(entry, *variable->DosEntry))
      host.push_back(variable->HostEntry);
    else
      host.push_back(Cp437ToUtf8(name) + "=" + HostValue(name, entry.substr(name.size() + 1)));
  }
  // What the program never saw it cannot have removed.
  for (const HostVariable& variable : Kept.Variables)
    if (!variable.DosEntry && !EntryNamed(dosStrings, variable.DosName))
      host.push_back(variable.HostEntry);
  return host;
}

std::string HostEnvironmentValue(std::span<const std::string> environment, std::string_view name) {
  const std::string* entry = EntryNamed(environment, name);
  return entry ? entry->substr(name.size() + 1) : std::string();
}

}  // namespace dos
