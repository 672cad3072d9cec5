// The analysis file beside a source: its path with ".stat" appended, a fixed
// record of 116600 little-endian bytes, written and read field by field.
//
//   0       char[4096]        source path, zero-terminated and zero-filled
//   4096    double[6]         peakSnapshot (L, C, R, Ls, Rs, LFE)
//   4144    double[6]         sumSnapshot
//   4192    7 x LevelResult   slots L, C, R, Ls, Rs, LFE, M (16056 bytes each:
//                             level, upperLevel, peakHist[1002], rmsHist[1002],
//                             int32 done, 4 zero bytes)
//   116584  int32             frames
//   116588  int32             brokenFrames
//   116592  uint32            source size, low 32 bits
//   116596  uint32            source size, high 32 bits (0 below 4 GiB)
#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ferrox/workbench/analysis.h"

namespace fx::workbench {

namespace {

constexpr size_t kSnapshotOffset = 4096;
constexpr size_t kSumSnapshotOffset = 4144;
constexpr size_t kResultsOffset = 4192;
constexpr size_t kResultSize = 16056;
constexpr size_t kFramesOffset = 116584;
constexpr size_t kBrokenOffset = 116588;
constexpr size_t kSizeLowOffset = 116592;
constexpr size_t kSizeHighOffset = 116596;
static_assert(kResultsOffset + kLevelSlots * kResultSize == kFramesOffset);
static_assert(kSizeHighOffset + 4 == kStatFileSize);

class Writer {
 public:
  explicit Writer(uint8_t *base) : base_(base) {}
  void U32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) base_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void F64(size_t at, double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) base_[at + i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  void F64s(size_t at, const double *v, size_t n) {
    for (size_t i = 0; i < n; ++i) F64(at + 8 * i, v[i]);
  }

 private:
  uint8_t *base_;
};

class Reader {
 public:
  explicit Reader(const uint8_t *base) : base_(base) {}
  uint32_t U32(size_t at) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(base_[at + i]) << (8 * i);
    return v;
  }
  double F64(size_t at) const {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(base_[at + i]) << (8 * i);
    return std::bit_cast<double>(bits);
  }
  void F64s(size_t at, double *v, size_t n) const {
    for (size_t i = 0; i < n; ++i) v[i] = F64(at + 8 * i);
  }

 private:
  const uint8_t *base_;
};

bool WriteAll(int fd, const uint8_t *p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::atomic<uint32_t> g_tempCounter{0};

}  // namespace

std::string AnalysisFilePath(std::string_view sourcePath) {
  std::string path(sourcePath);
  path += ".stat";
  return path;
}

std::vector<uint8_t> SerializeAnalysis(const AnalysisData &data) {
  std::vector<uint8_t> bytes(kStatFileSize, 0);
  std::memcpy(bytes.data(), data.sourcePath.data(), std::min(data.sourcePath.size(), kStatPathSize - 1));
  Writer w(bytes.data());
  w.F64s(kSnapshotOffset, data.peakSnapshot, kChannelSlots);
  w.F64s(kSumSnapshotOffset, data.sumSnapshot, kChannelSlots);
  for (int s = 0; s < kLevelSlots; ++s) {
    const LevelResult &r = data.results[s];
    const size_t at = kResultsOffset + s * kResultSize;
    w.F64(at, r.level);
    w.F64(at + 8, r.upperLevel);
    w.F64s(at + 16, r.peakHist, kHistogramSize);
    w.F64s(at + 16 + 8 * kHistogramSize, r.rmsHist, kHistogramSize);
    w.U32(at + 16 + 16 * kHistogramSize, static_cast<uint32_t>(r.done));
  }
  w.U32(kFramesOffset, static_cast<uint32_t>(data.frames));
  w.U32(kBrokenOffset, static_cast<uint32_t>(data.brokenFrames));
  w.U32(kSizeLowOffset, static_cast<uint32_t>(data.sourceSize));
  w.U32(kSizeHighOffset, static_cast<uint32_t>(data.sourceSize >> 32));
  return bytes;
}

bool ParseAnalysis(const uint8_t *bytes, size_t size, std::string_view sourcePath, uint64_t sourceSize,
                   AnalysisData *data) {
  if (bytes == nullptr || size < kStatFileSize || data == nullptr) return false;
  const char *storedPath = reinterpret_cast<const char *>(bytes);
  const size_t pathLength = strnlen(storedPath, kStatPathSize);
  if (pathLength == kStatPathSize) return false;  // not terminated
  if (std::string_view(storedPath, pathLength) != sourcePath) return false;
  Reader r(bytes);
  const uint64_t storedSize =
      r.U32(kSizeLowOffset) | static_cast<uint64_t>(r.U32(kSizeHighOffset)) << 32;
  if (storedSize != sourceSize) return false;

  data->sourcePath.assign(storedPath, pathLength);
  r.F64s(kSnapshotOffset, data->peakSnapshot, kChannelSlots);
  r.F64s(kSumSnapshotOffset, data->sumSnapshot, kChannelSlots);
  for (int s = 0; s < kLevelSlots; ++s) {
    LevelResult &res = data->results[s];
    const size_t at = kResultsOffset + s * kResultSize;
    res.level = r.F64(at);
    res.upperLevel = r.F64(at + 8);
    r.F64s(at + 16, res.peakHist, kHistogramSize);
    r.F64s(at + 16 + 8 * kHistogramSize, res.rmsHist, kHistogramSize);
    res.done = r.U32(at + 16 + 16 * kHistogramSize) != 0 ? 1 : 0;
  }
  data->frames = static_cast<int32_t>(r.U32(kFramesOffset));
  data->brokenFrames = static_cast<int32_t>(r.U32(kBrokenOffset));
  data->sourceSize = storedSize;
  return true;
}

bool SaveAnalysis(const AnalysisData &data) {
  // The path field holds at most 4095 bytes; a file that could never match its
  // source is not worth writing.
  if (data.sourcePath.empty() || data.sourcePath.size() >= kStatPathSize) return false;
  const std::vector<uint8_t> bytes = SerializeAnalysis(data);
  const std::string path = AnalysisFilePath(data.sourcePath);
  // Written under a temporary name and renamed, so an interrupted write never
  // leaves a file that looks complete.
  const std::string temp = path + ".tmp." + std::to_string(::getpid()) + "." +
                           std::to_string(g_tempCounter.fetch_add(1, std::memory_order_relaxed));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes.data(), bytes.size());
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool LoadAnalysis(const std::string &sourcePath, AnalysisData *data) {
  if (sourcePath.empty() || data == nullptr) return false;
  struct stat source {};
  if (::stat(sourcePath.c_str(), &source) != 0) return false;
  const int fd = ::open(AnalysisFilePath(sourcePath).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<uint8_t> bytes(kStatFileSize);
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  return ParseAnalysis(bytes.data(), got, sourcePath, static_cast<uint64_t>(source.st_size), data);
}

}  // namespace fx::workbench
