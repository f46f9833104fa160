#include "dos/kernel/fs/devices.h"

#include <algorithm>
#include <string>

#include "dos/bios/keyboard.h"
#include "dos/bios/video.h"

namespace dos {

namespace {

struct DeviceState {
  std::string ConPending;      // the rest of the last CON line not read yet
  uint8_t ConPendingScan = 0;  // CON input owes this scan code
};
DeviceState Devices;

struct DeviceInfo {
  Device Kind;
  uint16_t Information;
};
constexpr DeviceInfo DeviceInfos[] = {{Device::Nul, 0x8084},
                                      {Device::Con, 0x80D3},
                                      {Device::Aux, 0x80C0},
                                      {Device::Prn, 0xA0C0},
                                      {Device::Clock, 0x8088}};

// The characters of a CON line before Enter, as DOS takes them.
constexpr size_t MaxConsoleLine = 127;

// A line from the keyboard with echo, as DOS reads CON; keys past the
// longest line ring the bell.
bool ReadConsoleLine() {
  std::string line;
  for (;;) {
    const uint8_t c = ReadKeyByte(Devices.ConPendingScan);
    if (c == 0) {
      ReadKeyByte(Devices.ConPendingScan);  // the scan code of a key without a character
      continue;
    }
    if (c == 0x1B || c == 0x1A) return false;
    if (c == '\r') break;
    if (c == '\b') {
      if (!line.empty()) {
        line.pop_back();
        constexpr uint8_t rubOut[] = {'\b', ' ', '\b'};
        TeletypeText(rubOut);
      }
      continue;
    }
    if (line.size() >= MaxConsoleLine) {
      constexpr uint8_t bell[] = {'\a'};
      TeletypeText(bell);
      continue;
    }
    line.push_back(char(c));
    TeletypeText(std::span(&c, 1));
  }
  constexpr uint8_t newLine[] = {'\r', '\n'};
  TeletypeText(newLine);
  Devices.ConPending = line + "\r\n";
  return true;
}

size_t ReadConsole(std::span<uint8_t> buffer) {
  std::string& pending = Devices.ConPending;
  if (buffer.empty() || (pending.empty() && !ReadConsoleLine())) return 0;
  const size_t n = std::min(buffer.size(), pending.size());
  std::copy_n(pending.begin(), n, buffer.begin());
  pending.erase(0, n);
  return n;
}

}  // namespace

Device DeviceNamed(std::string_view name) {
  const std::string_view base = name.substr(0, name.find('.'));
  if (base == "NUL") return Device::Nul;
  if (base == "CON") return Device::Con;
  if (base == "AUX") return Device::Aux;
  if (base == "PRN") return Device::Prn;
  if (base == "CLOCK$") return Device::Clock;
  return Device::None;
}

uint16_t DeviceInformation(Device device) {
  for (const DeviceInfo& info : DeviceInfos)
    if (info.Kind == device) return info.Information;
  return 0;
}

size_t ReadDevice(Device device, std::span<uint8_t> buffer) {
  return device == Device::Con ? ReadConsole(buffer) : 0;
}

void WriteDevice(Device device, std::span<const uint8_t> data) {
  if (device == Device::Con) TeletypeText(data);
}

void ResetDevices() { Devices = DeviceState{}; }

}  // namespace dos
