// Arbitrary loudness files through the parser: the input is the stored path
// up to its first zero byte, then bytes repeated over the rest of the file.
// The parser refuses the file for another path, identity or track, and takes
// over only values in range.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ferrox/workbench/analysis.h"

using namespace fx::workbench;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  LoudnessResult out[kLoudnessSignals];
  ParseLoudness(data, size, std::string_view(text, strnlen(text, size)), SourceIdentity{}, 0, out);

  const size_t pathLength = std::min(strnlen(text, size), kStatPathSize - 1);
  const uint8_t *rest = data + pathLength + (pathLength < size ? 1 : 0);
  const size_t restSize = size - (rest - data);
  std::vector<uint8_t> file(kLoudFileSize + (restSize % 64), 0);
  for (size_t i = 0; restSize > 0 && i < file.size(); ++i) file[i] = rest[i % restSize];
  std::memcpy(file.data(), "FXLD", 4);
  file[7] &= 0x7f;  // a version that is at least 1 and not negative
  file[4] |= 1;
  std::fill(file.begin() + 8, file.begin() + 8 + kStatPathSize, 0);
  std::memcpy(file.data() + 8, data, pathLength);
  const std::string path(text, pathLength);
  auto le64 = [&](size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | file[at + i];
    return v;
  };
  SourceIdentity stored;
  stored.size = le64(4104);
  stored.mtimeNs = static_cast<int64_t>(le64(4112));
  stored.headHash = le64(4120);
  stored.tailHash = le64(4128);
  file[4139] &= 0x3f;  // a track number: not negative, and +1 stays in range
  const auto track = static_cast<int32_t>(file[4136] | file[4137] << 8 | file[4138] << 16 | file[4139] << 24);

  SourceIdentity other = stored;
  other.headHash ^= 1;
  if (ParseLoudness(file.data(), file.size(), path + "x", stored, track, out)) __builtin_trap();
  if (ParseLoudness(file.data(), file.size(), path, other, track, out)) __builtin_trap();
  if (ParseLoudness(file.data(), file.size(), path, stored, track + 1, out)) __builtin_trap();
  if (ParseLoudness(file.data(), kLoudFileSize - 1, path, stored, track, out)) __builtin_trap();
  if (!ParseLoudness(file.data(), file.size(), path, stored, track, out)) return 0;
  for (const LoudnessResult &l : out) {
    if (l.done > 1 || !(l.integratedLufs >= kLoudnessFloor && l.integratedLufs <= kLoudnessCeiling)) __builtin_trap();
    if (!(l.truePeakDbtp >= kLoudnessFloor && l.truePeakDbtp <= kLoudnessCeiling)) __builtin_trap();
    if (!(l.rangeLu >= 0.0 && std::isfinite(l.rangeLu))) __builtin_trap();
  }
  return 0;
}
