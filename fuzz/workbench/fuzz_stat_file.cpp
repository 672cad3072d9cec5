// Arbitrary analysis files through the parser. The input is the stored path up
// to its first zero byte, then bytes repeated over the rest of the file, so
// that every field (snapshots, records, counters, the source's identity, the
// track)
// varies. The parser refuses the file for any other path or identity, takes
// it over for its own only when every value is in range, and what it took
// over writes back to the same bytes.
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
  ParseAnalysis(data, size, std::string_view(text, strnlen(text, size)), SourceIdentity{}, out.get());

  std::vector<uint8_t> file(kStatFileSize, 0);
  const size_t pathLength = std::min(strnlen(text, size), kStatPathSize - 1);
  std::memcpy(file.data(), data, pathLength);
  const uint8_t *rest = data + pathLength + (pathLength < size ? 1 : 0);
  const size_t restSize = size - (rest - data);
  for (size_t i = kStatPathSize; restSize > 0 && i < kStatFileSize; ++i)
    file[i] = rest[(i - kStatPathSize) % restSize];
  std::memcpy(file.data() + kStatRecordSize, "FXID", 4);
  std::memcpy(file.data() + kStatRecordSize + 28, "FXTK", 4);
  const std::string path(reinterpret_cast<const char *>(file.data()), pathLength);
  auto le64 = [&](size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | file[at + i];
    return v;
  };
  SourceIdentity stored;
  stored.size = le64(kStatRecordSize - 8);
  stored.mtimeNs = static_cast<int64_t>(le64(kStatRecordSize + 4));
  stored.headHash = le64(kStatRecordSize + 12);
  stored.tailHash = le64(kStatRecordSize + 20);
  file[kStatRecordSize + 35] &= 0x3f;  // a track number: not negative, and +1 stays in range
  const auto track = static_cast<int32_t>(file[kStatRecordSize + 32] | file[kStatRecordSize + 33] << 8 |
                                          file[kStatRecordSize + 34] << 16 | file[kStatRecordSize + 35] << 24);

  // Never taken over for another path, another identity or a cut file.
  SourceIdentity other = stored;
  ++other.size;
  if (ParseAnalysis(file.data(), file.size(), path + "x", stored, out.get(), track)) __builtin_trap();
  if (ParseAnalysis(file.data(), file.size(), path, other, out.get(), track)) __builtin_trap();
  other = stored;
  other.tailHash ^= 1;
  if (ParseAnalysis(file.data(), file.size(), path, other, out.get(), track)) __builtin_trap();
  if (ParseAnalysis(file.data(), file.size() - 1, path, stored, out.get(), track)) __builtin_trap();
  // Values out of range refuse the file; what is taken over is in range.
  if (!ParseAnalysis(file.data(), file.size(), path, stored, out.get(), track)) return 0;
  if (out->sourcePath != path || out->sourceSize != stored.size) __builtin_trap();
  if (out->frames < 0 || out->brokenFrames < 0 || out->brokenFrames > out->frames) __builtin_trap();

  // Written back, the record parses to the same bytes again.
  const std::vector<uint8_t> once = SerializeAnalysis(*out);
  auto again = std::make_unique<AnalysisData>();
  if (!ParseAnalysis(once.data(), once.size(), path, stored, again.get(), track)) __builtin_trap();
  // Another track's analysis is not this one.
  if (ParseAnalysis(once.data(), once.size(), path, stored, out.get(), track + 1)) __builtin_trap();
  if (SerializeAnalysis(*again) != once) __builtin_trap();
  (void)ReportEntries(*out);
  for (const LevelResult &r : out->results) {
    (void)LevelTenthsDb(r.level);
    (void)HistogramGraph(r.peakHist);
  }
  return 0;
}
