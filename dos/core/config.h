// Configuration of the machine, from the host's DOS_* variables or built
// by a test. It configures the machine, never the programs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

enum class DriveState : uint8_t { Absent, Mapped, NotReady };
enum class VideoAdapter : uint8_t { Color, Mono, ColorMono };
enum class ConsoleKind : uint8_t { Automatic, Terminal, Headless };
enum class ClockKind : uint8_t { Real, Virtual };

struct DriveConfig {
  DriveState State = DriveState::Absent;
  std::string HostRoot;  // absolute host directory, no trailing slash ("" = host root)
  bool Remote = false;
  std::optional<uint64_t> Quota;  // bytes the drive may hold in all
  friend bool operator==(const DriveConfig&, const DriveConfig&) = default;
};

struct CivilDate {
  uint16_t Year, Month, Day;
  friend bool operator==(CivilDate, CivilDate) = default;
};
struct CivilTime {
  uint8_t Hour, Minute, Second;
  friend bool operator==(CivilTime, CivilTime) = default;
};

struct MachineConfig {
  std::array<DriveConfig, 26> Drives;  // A: .. Z:
  std::string StartDirectory;          // DOS form, "C:\WORK"; empty = host current directory
  uint8_t VersionMajor = 6, VersionMinor = 22;
  uint16_t MemoryKb = 640;
  uint16_t ChildMemoryKb = 64;  // EXEC answers 8 when the largest free block is smaller
  uint32_t EmsKb = 4096;
  uint8_t EmsVersion = 0x40;  // BCD
  uint32_t XmsKb = 8192;
  VideoAdapter Video = VideoAdapter::Color;
  ConsoleKind Console = ConsoleKind::Automatic;
  std::string Keys;        // key script text
  std::string KeyFile;     // key script file
  std::string ScreenDump;  // headless screen dump path
  // Nobody typing: a wait for a key, or a run of looks at the keyboard
  // with only waits and tones between them on an unchanged screen, that
  // lasts this long gets Escape.
  double KeyTimeoutSeconds = 10;
  ClockKind Clock = ClockKind::Real;
  std::optional<CivilDate> Date;
  std::optional<CivilTime> Time;
  std::string SpeakerWav;
  std::string TracePath;
  std::string Failures;  // DOS_FAIL text
  friend bool operator==(const MachineConfig&, const MachineConfig&) = default;
};

// The default machine: C: is the host root, nothing else.
MachineConfig DefaultConfig();

// True for host environment entries that configure the machine (DOS_*).
bool IsMachineSetting(std::string_view entry);

}  // namespace dos

// What the programs use of this header.
using dos::MachineConfig;
