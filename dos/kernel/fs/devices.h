// The character devices, known by their base name with any extension in
// every directory that exists: NUL, CON, AUX, PRN, CLOCK$. CON writes
// teletype output into video memory at the cursor; reading it reads a line
// from the keyboard with echo (CR LF appended), and Escape, which an
// unattended console also answers, reads as end of file. AUX, PRN and
// CLOCK$ act like NUL.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace dos {

enum class Device : uint8_t { None, Nul, Con, Aux, Prn, Clock };
Device DeviceNamed(std::string_view name);

// IOCTL 4400h's device information word of each device.
uint16_t DeviceInformation(Device device);

// Bytes read from or written to a device; what it takes or gives.
size_t ReadDevice(Device device, std::span<uint8_t> buffer);
void WriteDevice(Device device, std::span<const uint8_t> data);

// Forgets the rest of a CON line, for a new machine.
void ResetDevices();

}  // namespace dos
