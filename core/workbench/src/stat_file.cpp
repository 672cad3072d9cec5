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
//   116600  char[4]           "FXID": the source's identity follows
//   116604  int64             source modification time, ns since the epoch
//   116612  uint64            FNV-1a hash of the source's first 64 KiB
//   116620  uint64            FNV-1a hash of the source's last 64 KiB
//   116628  char[4]           "FXTK": the audio track record follows
//   116632  uint32            the container's audio track (raw AC-3: 0)
//
// The loudness file beside it: the source path with ".loud" appended, 4208
// little-endian bytes (a later version may append fields: a reader takes the
// fields it knows from any file of its version or later that is long enough).
//
//   0       char[4]           "FXLD"
//   4       uint32            version (1)
//   8       char[4096]        source path, zero-terminated and zero-filled
//   4104    uint64            source size
//   4112    int64             source modification time, ns since the epoch
//   4120    uint64            FNV-1a hash of the source's first 64 KiB
//   4128    uint64            FNV-1a hash of the source's last 64 KiB
//   4136    uint32            the container's audio track (raw AC-3: 0)
//   4140    uint32            0
//   4144    2 x 32 bytes      the channels, then the stereo mix: double
//                             integrated LUFS, double range LU, double true
//                             peak dBTP, uint32 done, 4 zero bytes
#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <memory>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ferrox/source.h"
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
constexpr size_t kIdentityMarkOffset = 116600;
constexpr size_t kMtimeOffset = 116604;
constexpr size_t kHeadHashOffset = 116612;
constexpr size_t kTailHashOffset = 116620;
constexpr char kIdentityMark[4] = {'F', 'X', 'I', 'D'};
constexpr size_t kHashSpan = 64 * 1024;
static_assert(kResultsOffset + kLevelSlots * kResultSize == kFramesOffset);
static_assert(kSizeHighOffset + 4 == kStatRecordSize && kIdentityMarkOffset == kStatRecordSize);
constexpr size_t kTrackMarkOffset = kTailHashOffset + 8;
constexpr size_t kTrackOffset = kTrackMarkOffset + 4;
constexpr char kTrackMark[4] = {'F', 'X', 'T', 'K'};
static_assert(kTrackOffset + 4 == kStatFileSize);

constexpr char kLoudMark[4] = {'F', 'X', 'L', 'D'};
constexpr uint32_t kLoudVersion = 1;
constexpr size_t kLoudVersionOffset = 4;
constexpr size_t kLoudPathOffset = 8;
constexpr size_t kLoudSizeOffset = kLoudPathOffset + kStatPathSize;
constexpr size_t kLoudMtimeOffset = kLoudSizeOffset + 8;
constexpr size_t kLoudHeadOffset = kLoudMtimeOffset + 8;
constexpr size_t kLoudTailOffset = kLoudHeadOffset + 8;
constexpr size_t kLoudTrackOffset = kLoudTailOffset + 8;
constexpr size_t kLoudResultsOffset = kLoudTrackOffset + 8;
constexpr size_t kLoudResultSize = 32;
static_assert(kLoudResultsOffset + kLoudnessSignals * kLoudResultSize == kLoudFileSize);

class Writer {
 public:
  explicit Writer(uint8_t *base) : base_(base) {}
  void U32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) base_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void U64(size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) base_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void F64(size_t at, double v) { U64(at, std::bit_cast<uint64_t>(v)); }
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
  uint64_t U64(size_t at) const {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(base_[at + i]) << (8 * i);
    return v;
  }
  double F64(size_t at) const { return std::bit_cast<double>(U64(at)); }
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

uint64_t Fnv1a(const uint8_t *p, size_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// Reads exactly n bytes at `at`.
bool ReadAt(int fd, uint8_t *p, size_t n, off_t at) {
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
    at += r;
  }
  return true;
}

// Opens a file for reading only when it is a regular file: a FIFO or a
// device at that name is never waited for. -1 otherwise; `st` gets its status.
int OpenRegular(const std::string &path, struct stat *st) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool Finite(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

// Every value of a parsed file within its range.
bool Plausible(const AnalysisData &d) {
  if (d.frames < 0 || d.brokenFrames < 0 || d.brokenFrames > d.frames) return false;
  for (int k = 0; k < kChannelSlots; ++k) {
    if (!Finite(d.peakSnapshot[k], 0.0, kMaxStoredLevel)) return false;
    if (!Finite(d.sumSnapshot[k], 0.0, kMaxStoredLevel)) return false;
  }
  // Histogram entries count samples or windows: whole numbers a double holds
  // exactly; the last entry is always empty.
  constexpr double kMaxCount = 9007199254740992.0;  // 2^53
  for (const LevelResult &r : d.results) {
    if (!Finite(r.level, 0.0, kMaxStoredLevel) || !Finite(r.upperLevel, 0.0, kMaxStoredLevel)) return false;
    for (const double *hist : {r.peakHist, r.rmsHist}) {
      for (int i = 0; i < kHistogramSize; ++i) {
        if (!Finite(hist[i], 0.0, kMaxCount) || std::floor(hist[i]) != hist[i]) return false;
      }
      if (hist[kHistogramSize - 1] != 0.0) return false;
    }
  }
  return true;
}

bool PlausibleLoudness(const LoudnessResult &l) {
  return l.done <= 1 && Finite(l.integratedLufs, kLoudnessFloor, kLoudnessCeiling) &&
         Finite(l.truePeakDbtp, kLoudnessFloor, kLoudnessCeiling) &&
         Finite(l.rangeLu, 0.0, kLoudnessCeiling - kLoudnessFloor);
}

// Writes `bytes` to `path` under a temporary name and renames it, so an
// interrupted write never leaves a file that looks complete.
bool WriteWhole(const std::string &path, const std::vector<uint8_t> &bytes) {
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

// The whole regular file at `path` when it holds `minSize` to `maxSize` bytes.
bool ReadWhole(const std::string &path, size_t minSize, size_t maxSize, std::vector<uint8_t> *bytes) {
  struct stat st {};
  const int fd = OpenRegular(path, &st);
  if (fd < 0) return false;
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size < minSize || size > maxSize) {
    ::close(fd);
    return false;
  }
  bytes->assign(static_cast<size_t>(size), 0);
  const bool read = ReadAt(fd, bytes->data(), bytes->size(), 0);
  ::close(fd);
  return read;
}

}  // namespace

bool ReadSourceIdentity(const std::string &path, SourceIdentity *identity) {
  if (identity == nullptr) return false;
  struct stat st {};
  const int fd = OpenRegular(path, &st);
  if (fd < 0) return false;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const size_t span = static_cast<size_t>(std::min<uint64_t>(size, kHashSpan));
  std::vector<uint8_t> buffer(span);
  SourceIdentity id;
  id.size = size;
  id.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  bool ok = ReadAt(fd, buffer.data(), span, 0);
  id.headHash = Fnv1a(buffer.data(), span);
  ok = ok && ReadAt(fd, buffer.data(), span, static_cast<off_t>(size - span));
  id.tailHash = Fnv1a(buffer.data(), span);
  ::close(fd);
  if (ok) *identity = id;
  return ok;
}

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
  std::memcpy(bytes.data() + kIdentityMarkOffset, kIdentityMark, sizeof kIdentityMark);
  w.U64(kMtimeOffset, static_cast<uint64_t>(data.sourceMtimeNs));
  w.U64(kHeadHashOffset, data.sourceHeadHash);
  w.U64(kTailHashOffset, data.sourceTailHash);
  std::memcpy(bytes.data() + kTrackMarkOffset, kTrackMark, sizeof kTrackMark);
  w.U32(kTrackOffset, static_cast<uint32_t>(data.track));
  return bytes;
}

bool ParseAnalysis(const uint8_t *bytes, size_t size, std::string_view sourcePath, const SourceIdentity &source,
                   AnalysisData *data, int32_t track) {
  if (bytes == nullptr || size != kStatFileSize || data == nullptr) return false;
  const char *storedPath = reinterpret_cast<const char *>(bytes);
  const size_t pathLength = strnlen(storedPath, kStatPathSize);
  if (pathLength == kStatPathSize) return false;  // not terminated
  if (std::string_view(storedPath, pathLength) != sourcePath) return false;
  if (std::memcmp(bytes + kIdentityMarkOffset, kIdentityMark, sizeof kIdentityMark) != 0) return false;
  Reader r(bytes);
  SourceIdentity stored;
  stored.size = r.U32(kSizeLowOffset) | static_cast<uint64_t>(r.U32(kSizeHighOffset)) << 32;
  stored.mtimeNs = static_cast<int64_t>(r.U64(kMtimeOffset));
  stored.headHash = r.U64(kHeadHashOffset);
  stored.tailHash = r.U64(kTailHashOffset);
  if (!(stored == source)) return false;
  if (std::memcmp(bytes + kTrackMarkOffset, kTrackMark, sizeof kTrackMark) != 0) return false;
  if (track < 0 || r.U32(kTrackOffset) != static_cast<uint32_t>(track)) return false;

  auto parsed = std::make_unique<AnalysisData>();
  AnalysisData &d = *parsed;
  d.sourcePath.assign(storedPath, pathLength);
  r.F64s(kSnapshotOffset, d.peakSnapshot, kChannelSlots);
  r.F64s(kSumSnapshotOffset, d.sumSnapshot, kChannelSlots);
  for (int s = 0; s < kLevelSlots; ++s) {
    LevelResult &res = d.results[s];
    const size_t at = kResultsOffset + s * kResultSize;
    res.level = r.F64(at);
    res.upperLevel = r.F64(at + 8);
    r.F64s(at + 16, res.peakHist, kHistogramSize);
    r.F64s(at + 16 + 8 * kHistogramSize, res.rmsHist, kHistogramSize);
    const uint32_t done = r.U32(at + 16 + 16 * kHistogramSize);
    if (done > 1) return false;
    res.done = static_cast<int32_t>(done);
  }
  d.frames = static_cast<int32_t>(r.U32(kFramesOffset));
  d.brokenFrames = static_cast<int32_t>(r.U32(kBrokenOffset));
  d.sourceSize = stored.size;
  d.sourceMtimeNs = stored.mtimeNs;
  d.sourceHeadHash = stored.headHash;
  d.sourceTailHash = stored.tailHash;
  d.track = track;
  if (!Plausible(d)) return false;
  *data = std::move(d);
  return true;
}

std::string LoudnessFilePath(std::string_view sourcePath) {
  std::string path(sourcePath);
  path += ".loud";
  return path;
}

std::vector<uint8_t> SerializeLoudness(const AnalysisData &data) {
  std::vector<uint8_t> bytes(kLoudFileSize, 0);
  std::memcpy(bytes.data(), kLoudMark, sizeof kLoudMark);
  Writer w(bytes.data());
  w.U32(kLoudVersionOffset, kLoudVersion);
  std::memcpy(bytes.data() + kLoudPathOffset, data.sourcePath.data(),
              std::min(data.sourcePath.size(), kStatPathSize - 1));
  w.U64(kLoudSizeOffset, data.sourceSize);
  w.U64(kLoudMtimeOffset, static_cast<uint64_t>(data.sourceMtimeNs));
  w.U64(kLoudHeadOffset, data.sourceHeadHash);
  w.U64(kLoudTailOffset, data.sourceTailHash);
  w.U32(kLoudTrackOffset, static_cast<uint32_t>(data.track));
  for (int k = 0; k < kLoudnessSignals; ++k) {
    const LoudnessResult &l = data.loudness[k];
    const size_t at = kLoudResultsOffset + k * kLoudResultSize;
    w.F64(at, l.integratedLufs);
    w.F64(at + 8, l.rangeLu);
    w.F64(at + 16, l.truePeakDbtp);
    w.U32(at + 24, static_cast<uint32_t>(l.done));
  }
  return bytes;
}

bool ParseLoudness(const uint8_t *bytes, size_t size, std::string_view sourcePath, const SourceIdentity &source,
                   int32_t track, LoudnessResult (&out)[kLoudnessSignals]) {
  if (bytes == nullptr || size < kLoudFileSize) return false;
  if (std::memcmp(bytes, kLoudMark, sizeof kLoudMark) != 0) return false;
  Reader r(bytes);
  if (r.U32(kLoudVersionOffset) < kLoudVersion) return false;
  const char *storedPath = reinterpret_cast<const char *>(bytes + kLoudPathOffset);
  const size_t pathLength = strnlen(storedPath, kStatPathSize);
  if (pathLength == kStatPathSize || std::string_view(storedPath, pathLength) != sourcePath) return false;
  SourceIdentity stored;
  stored.size = r.U64(kLoudSizeOffset);
  stored.mtimeNs = static_cast<int64_t>(r.U64(kLoudMtimeOffset));
  stored.headHash = r.U64(kLoudHeadOffset);
  stored.tailHash = r.U64(kLoudTailOffset);
  if (!(stored == source)) return false;
  if (track < 0 || r.U32(kLoudTrackOffset) != static_cast<uint32_t>(track)) return false;
  LoudnessResult parsed[kLoudnessSignals];
  for (int k = 0; k < kLoudnessSignals; ++k) {
    LoudnessResult &l = parsed[k];
    const size_t at = kLoudResultsOffset + k * kLoudResultSize;
    l.integratedLufs = r.F64(at);
    l.rangeLu = r.F64(at + 8);
    l.truePeakDbtp = r.F64(at + 16);
    const uint32_t done = r.U32(at + 24);
    if (done > 1) return false;
    l.done = static_cast<int32_t>(done);
    if (!PlausibleLoudness(l)) return false;
  }
  std::copy(std::begin(parsed), std::end(parsed), std::begin(out));
  return true;
}

bool SaveAnalysis(const AnalysisData &data) {
  // The path field holds at most 4095 bytes; a file that could never match its
  // source is not worth writing.
  if (data.sourcePath.empty() || data.sourcePath.size() >= kStatPathSize) return false;
  if (!WriteWhole(AnalysisFilePath(data.sourcePath), SerializeAnalysis(data))) return false;
  const std::string loud = LoudnessFilePath(data.sourcePath);
  if (data.loudness[kLoudnessSource].done == 0) {
    // No loudness measured: an older file there would belong to other results.
    ::unlink(loud.c_str());
    return true;
  }
  return WriteWhole(loud, SerializeLoudness(data));
}

bool LoadAnalysis(const std::string &sourcePath, AnalysisData *data, int32_t track) {
  if (sourcePath.empty() || data == nullptr) return false;
  SourceIdentity source;
  if (!ReadSourceIdentity(sourcePath, &source)) return false;
  std::vector<uint8_t> bytes;
  if (!ReadWhole(AnalysisFilePath(sourcePath), kStatFileSize, kStatFileSize, &bytes)) return false;
  if (!ParseAnalysis(bytes.data(), bytes.size(), sourcePath, source, data, track)) return false;
  // The loudness file is optional (analysis files written before it existed
  // have none): without a valid one the loudness stays unmeasured.
  for (LoudnessResult &l : data->loudness) l = LoudnessResult{};
  if (ReadWhole(LoudnessFilePath(sourcePath), kLoudFileSize, kLoudFileMaxSize, &bytes))
    ParseLoudness(bytes.data(), bytes.size(), sourcePath, source, track, data->loudness);
  return true;
}

}  // namespace fx::workbench
