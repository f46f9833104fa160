// Configuration of the machine, from the host's DOS_* variables or built
// by a test. It configures the machine, never the programs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class DriveState : uint8_t { Absent, Mapped, NotReady };
enum class VideoAdapter : uint8_t { Color, Mono, ColorMono };
enum class ConsoleKind : uint8_t { Automatic, Terminal, Headless };
enum class ClockKind : uint8_t { Real, Virtual };

struct DriveConfig {
  DriveState state = DriveState::Absent;
  std::string hostRoot;  // absolute host directory, no trailing slash ("" = host root)
  bool remote = false;
  std::optional<uint64_t> quota;  // bytes the drive may hold in all
  friend bool operator==(const DriveConfig&, const DriveConfig&) = default;
};

struct CivilDate {
  uint16_t year, month, day;
  friend bool operator==(CivilDate, CivilDate) = default;
};
struct CivilTime {
  uint8_t hour, minute, second;
  friend bool operator==(CivilTime, CivilTime) = default;
};

struct MachineConfig {
  std::array<DriveConfig, 26> drives;  // A: .. Z:
  std::string startDirectory;          // DOS form, "C:\WORK"; empty = host current directory
  uint8_t versionMajor = 6, versionMinor = 22;
  uint16_t memoryKb = 640;
  uint32_t emsKb = 4096;
  uint8_t emsVersion = 0x40;  // BCD
  uint32_t xmsKb = 8192;
  VideoAdapter video = VideoAdapter::Color;
  ConsoleKind console = ConsoleKind::Automatic;
  std::string keys;       // key script text
  std::string keyFile;    // key script file
  std::string screenDump; // headless screen dump path
  double keyTimeoutSeconds = 10;
  ClockKind clock = ClockKind::Real;
  std::optional<CivilDate> date;
  std::optional<CivilTime> time;
  std::string speakerWav;
  std::string tracePath;
  std::string failures;  // DOS_FAIL text
  friend bool operator==(const MachineConfig&, const MachineConfig&) = default;
};

// The default machine: C: is the host root, nothing else.
MachineConfig DefaultConfig();
