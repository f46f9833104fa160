/*
 * Runs the console without a terminal: a backend that shows nothing and reads nothing, key scripts
 * in place of typing, and a text dump of the screen. The backend writes that dump once, in Stop,
 * if it was given a path.
 */
#include <time.h>

#include <cstdio>

#include "dos/console.h"
#include "dos/consolebackend.h"
#include "dos/cp437.h"
#include "dos/keyboard.h"
#include "dos/keyscript.h"
#include "dos/memory.h"

namespace {

class HeadlessBackend : public ConsoleBackend {
 public:
  explicit HeadlessBackend(std::string dumpPath) : dumpPath_(std::move(dumpPath)) {}

  void Present(const ScreenFrame&) override {}
  bool ReadInput(std::string&) override { return false; }
  void Yield(unsigned microseconds) override {
    const timespec pause{0, long(microseconds) * 1000};
    nanosleep(&pause, nullptr);
  }
  void Bell() override {}
  void Suspend() override {}
  void Resume() override {}
  void Stop() override {
    if (dumpPath_.empty()) return;
    std::FILE* out = std::fopen(dumpPath_.c_str(), "wb");
    const std::string dump = ScreenDump();
    // The file is closed even after a short write, and the result of closing counts too, because
    // buffered bytes may only reach the disk then.
    const bool written = out && std::fwrite(dump.data(), 1, dump.size(), out) == dump.size();
    if (!(out && std::fclose(out) == 0 && written))
      std::fprintf(stderr, "DOS_SCREEN: cannot write %s\n", dumpPath_.c_str());
  }

 private:
  std::string dumpPath_;
};

constexpr char HexDigits[] = "0123456789ABCDEF";

}  // namespace

std::unique_ptr<ConsoleBackend> StartHeadlessBackend(const std::string& screenDump) {
  return std::make_unique<HeadlessBackend>(screenDump);
}

// Nothing is queued unless the whole script parses.
bool PushKeys(std::string_view script) {
  std::vector<ScriptKey> keys;
  std::string problem;
  if (!ParseKeyScript(script, keys, problem)) return false;
  QueueScriptKeys(keys);
  return true;
}

// Stores the keys straight into the BIOS keyboard ring, so a key that asks for a wait cannot be
// taken. On such a key or a failed store, the saved tail is put back and the keys already stored
// vanish from the ring.
bool TypeAhead(std::string_view script) {
  std::vector<ScriptKey> keys;
  std::string problem;
  if (!ParseKeyScript(script, keys, problem)) return false;
  const RingPointers before = ReadRingPointers();
  for (const ScriptKey& key : keys) {
    if (key.waitTicks == 0 && StoreKey(key.code)) continue;
    PokeBiosWord(Bda::KeyboardTail, before.tail);  // all or nothing
    return false;
  }
  return true;
}

std::string ScreenDump() {
  const ScreenFrame frame = CaptureScreen();
  std::string dump;
  for (size_t row = 0; row < TextRows; ++row) {
    uint8_t line[TextColumns];
    for (size_t column = 0; column < TextColumns; ++column)
      line[column] = frame.cells[row * TextColumns + column].character;
    dump += Cp437GlyphsToUtf8(line) + "\n";
  }
  dump += "\n";
  for (size_t row = 0; row < TextRows; ++row) {
    for (size_t column = 0; column < TextColumns; ++column) {
      // Each cell becomes two hex digits, high nibble first: attribute 1Fh is written as "1F".
      const uint8_t a = frame.cells[row * TextColumns + column].attribute;
      dump += HexDigits[a >> 4];
      dump += HexDigits[a & 15];
    }
    dump += "\n";
  }
  return dump;
}
