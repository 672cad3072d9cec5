// Feeds arbitrary files to the Create AC-3 source reader: header, declared
// data size against the real file length, every encoding and selection, the
// resampler. The first input byte picks rate, selection and delay.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ferrox/workbench/source_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  const int fd = memfd_create("wav", 0);
  if (fd < 0) return 0;
  if (size > 1 && write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) {
    close(fd);
    return 0;
  }
  fx::workbench::ReaderSetup setup;
  setup.path = "/proc/self/fd/" + std::to_string(fd);
  static const int32_t kRates[3] = {32000, 44100, 48000};
  setup.outputRate = kRates[pick % 3];
  setup.selection = static_cast<fx::workbench::ChannelSelection>((pick / 3) % 3);
  setup.delaySamples = (pick / 9) % 4 * 100;
  setup.groupGainDb = (pick & 0x80) ? 6.0f : 0.0f;
  fx::workbench::JobObserver quiet;
  fx::workbench::SourceChannelReader reader;
  if (reader.Open(setup, quiet)) {
    std::vector<int16_t> buf(1536);
    // A source yields at most its frames at the output rate plus the
    // resampler's tail; the bound also stops a reader that never finishes.
    const int64_t bound = reader.ExpectedSamples() + 64 * 1536;
    int64_t total = 0;
    while (!reader.Finished() && total <= bound) {
      const size_t got = reader.Read(buf.data(), buf.size());
      if (got > buf.size()) __builtin_trap();
      total += static_cast<int64_t>(got);
    }
    if (!reader.Finished()) __builtin_trap();
  }
  reader.Close();
  close(fd);
  return 0;
}
