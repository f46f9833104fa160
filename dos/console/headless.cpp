/*
 * Runs the console without drawing anything: yields become plain sleeps, and the screen matters
 * only as text for the dump file. KeepScreen gathers dumps in memory, and Stop writes them in one
 * go with the final screen last. With an empty path neither does anything.
 */
#include "dos/console/headless.h"

#include <time.h>

#include <cstdio>

#include "dos/console/screendump.h"
#include "dos/core/text.h"

namespace dos {

namespace {

class HeadlessBackend : public ConsoleBackend {
 public:
  explicit HeadlessBackend(std::string dumpPath) : dumpPath_(std::move(dumpPath)) {}

  void Yield(unsigned microseconds) override {
    // The nanosecond field must stay below one second; the longest yield the console asks for,
    // 60'000, gives 60'000'000.
    const timespec pause{0, long(microseconds) * 1000};
    nanosleep(&pause, nullptr);
  }
  void KeepScreen() override {
    if (!dumpPath_.empty()) kept_ += ScreenDump();
  }
  void Stop() override {
    if (dumpPath_.empty()) return;
    std::FILE* out = std::fopen(dumpPath_.c_str(), "wb");
    const std::string dump = kept_ + ScreenDump();
    const bool written = out && std::fwrite(dump.data(), 1, dump.size(), out) == dump.size();
    // fclose is called before written is looked at, so the file is closed after a short write too,
    // and an error while flushing still counts.
    if (!(out && std::fclose(out) == 0 && written))
      std::fprintf(stderr, "DOS_SCREEN: cannot write %s\n", QuotedText(dumpPath_).c_str());
  }

 private:
  std::string dumpPath_;
  std::string kept_;  // screens of {DUMP} in the key script, in their order
};

}  // namespace

std::unique_ptr<ConsoleBackend> StartHeadlessBackend(const std::string& screenDump) {
  return std::make_unique<HeadlessBackend>(screenDump);
}

}  // namespace dos
