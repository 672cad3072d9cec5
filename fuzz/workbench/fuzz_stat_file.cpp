// Arbitrary analysis files through the parser. The input is the stored path up
// to its first zero byte, then bytes repeated over the rest of the record, so
// that every field (snapshots, records, counters, sizes) varies. The parser
// takes the file over for its own path and size, refuses it for any other,
// and what it took over writes back to the same bytes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ferrox/workbench/analysis.h"

using namespace fx::workbench;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  // The raw input as a (mostly short) file.
  auto out = std::make_unique<AnalysisData>();
  ParseAnalysis(data, size, std::string_view(text, strnlen(text, size)), 0, out.get());

  std::vector<uint8_t> file(kStatFileSize, 0);
  const size_t pathLength = std::min(strnlen(text, size), kStatPathSize - 1);
  std::memcpy(file.data(), data, pathLength);
  const uint8_t *rest = data + pathLength + (pathLength < size ? 1 : 0);
  const size_t restSize = size - (rest - data);
  for (size_t i = kStatPathSize; restSize > 0 && i < kStatFileSize; ++i)
    file[i] = rest[(i - kStatPathSize) % restSize];
  const std::string path(reinterpret_cast<const char *>(file.data()), pathLength);
  uint64_t storedSize = 0;
  for (int i = 7; i >= 0; --i) storedSize = storedSize << 8 | file[kStatFileSize - 8 + i];

  if (ParseAnalysis(file.data(), file.size(), path + "x", storedSize, out.get())) __builtin_trap();
  if (ParseAnalysis(file.data(), file.size(), path, storedSize + 1, out.get())) __builtin_trap();
  if (ParseAnalysis(file.data(), file.size() - 1, path, storedSize, out.get())) __builtin_trap();
  if (!ParseAnalysis(file.data(), file.size(), path, storedSize, out.get())) __builtin_trap();
  if (out->sourcePath != path || out->sourceSize != storedSize) __builtin_trap();

  // Written back, the record parses to the same bytes again.
  const std::vector<uint8_t> once = SerializeAnalysis(*out);
  auto again = std::make_unique<AnalysisData>();
  if (!ParseAnalysis(once.data(), once.size(), path, storedSize, again.get())) __builtin_trap();
  // Another track's analysis is not this one.
  if (ParseAnalysis(once.data(), once.size(), path, storedSize, out.get(), 1)) __builtin_trap();
  if (SerializeAnalysis(*again) != once) __builtin_trap();
  (void)ReportEntries(*out);
  for (const LevelResult &r : out->results) {
    (void)LevelTenthsDb(r.level);
    (void)HistogramGraph(r.peakHist);
  }
  return 0;
}
