/*
 * Builds the fixtures and measures used by the workbench tests. It writes and reads WAV files
 * through the wavfile header routines, makes sine tones and interleaves channels, encodes AC-3
 * streams and splits them back into syncframes, and runs shell commands, catching standard error
 * in a temporary file. Folders made by TempFolder are held by a gtest global environment, so their
 * paths stay usable across tests until the test program ends. RecordingObserver counts progress
 * reports and can request an abort.
 */
#include "wbcreate_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "ferrox/test/files.h"
#include "ferrox/test/process.h"
#include "ferrox/wavfile.h"

namespace fx::workbench::test {

using namespace fx::wavfile;
namespace fs = std::filesystem;

namespace {

// Removes every folder made by TempFolder when the test program ends.
class TempFolders : public ::testing::Environment {
 public:
  // Runs after all tests; clearing the vector destroys every TempFolder it owns.
  void TearDown() override { folders.clear(); }
  std::vector<std::unique_ptr<fx::test::TempFolder>> folders;
};

// Registered during static initialisation; the raw pointer lets TempFolder hand its folders to the
// environment.
TempFolders *g_tempFolders = static_cast<TempFolders *>(
    ::testing::AddGlobalTestEnvironment(new TempFolders));  // gtest owns it

}  // namespace

std::string TempFolder(const std::string &name) {
  auto folder = std::make_unique<fx::test::TempFolder>("fx-wbcreate-" + name);
  if (folder->Path().empty()) throw std::runtime_error("cannot make a folder for " + name);
  std::string path = fs::absolute(folder->Path()).lexically_normal().string();
  // Drops a trailing slash so callers can append "/name"; the size check keeps the root "/"
  // intact.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  g_tempFolders->folders.push_back(std::move(folder));
  return path;
}

void WriteWavRaw(const std::string &path, int rate, int channels, int bits, int formatTag,
                 const Bytes &data) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot create " + path);
  WAVEFORMATEX fmt{};
  fmt.wFormatTag = static_cast<uint16_t>(formatTag);
  fmt.nChannels = static_cast<uint16_t>(channels);
  fmt.nSamplesPerSec = static_cast<uint32_t>(rate);
  // Bytes per frame, for example 2 channels of 16 bits give 4, and at 48000 Hz nAvgBytesPerSec is
  // 192000.
  fmt.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
  fmt.nAvgBytesPerSec = fmt.nSamplesPerSec * fmt.nBlockAlign;
  fmt.wBitsPerSample = static_cast<uint16_t>(bits);
  WriteWavHeader(&fmt, f);
  std::fwrite(data.data(), 1, data.size(), f);
  FinishWavHeader(&fmt, f);
  std::fclose(f);
}

void WriteWav16(const std::string &path, int rate, int channels, const std::vector<int16_t> &samples) {
  Bytes data(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Low byte first, whatever the host order; the cast to uint16_t stops sign extension, so -2
    // becomes the bytes FE FF.
    data[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
    data[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(samples[i]) >> 8) & 0xFF);
  }
  WriteWavRaw(path, rate, channels, 16, 1, data);
}

std::vector<int16_t> ReadWav16(const std::string &path, int *rate, int *channels) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw std::runtime_error("cannot open " + path);
  WavSourceInfo info;
  const uint32_t frames = ReadWavHeader(f, &info);
  // A failed header read or any bit depth other than 16 is rejected, and the file is closed before
  // throwing.
  if (frames == kWavReadFailed || info.bitsPerSample != 16) {
    std::fclose(f);
    throw std::runtime_error("not a 16-bit WAV: " + path);
  }
  std::vector<int16_t> samples(static_cast<size_t>(frames) * info.channels);
  const size_t got = std::fread(samples.data(), 2, samples.size(), f);
  std::fclose(f);
  // A short file yields fewer samples rather than zero padding.
  samples.resize(got);
  if (rate) *rate = static_cast<int>(info.sampleRate);
  if (channels) *channels = static_cast<int>(info.channels);
  return samples;
}

std::vector<int16_t> Tone(double freq, int rate, int count, double amplitude) {
  std::vector<int16_t> v(static_cast<size_t>(count));
  for (int n = 0; n < count; ++n)
    v[n] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * freq * n / rate)));
  return v;
}

std::vector<int16_t> Interleave(const std::vector<std::vector<int16_t>> &channels) {
  // at(0) throws on an empty list; the length comes from the first channel, and sample i of
  // channel c goes to i*C+c (2 channels, i=3, c=1 gives index 7).
  const size_t n = channels.at(0).size();
  std::vector<int16_t> out(n * channels.size());
  for (size_t i = 0; i < n; ++i)
    for (size_t c = 0; c < channels.size(); ++c) out[i * channels.size() + c] = channels[c][i];
  return out;
}

Bytes MakeAc3(int acmod, int lfeon, int rate, int kbps, double seconds) {
  fx::ac3::test::EncodeRequest req;
  req.acmod = acmod;
  req.lfeon = lfeon;
  req.sampleRate = rate;
  req.bitRateKbps = kbps;
  req.seconds = seconds;
  return fx::ac3::test::ClearDither(fx::ac3::test::Encode(req));
}

void RecordingObserver::OnProgress(int64_t) {
  ++progressCalls;
  // With abortAfter 3, the fourth report requests the abort, and so does every later one.
  if (abortAfter >= 0 && progressCalls > abortAfter) RequestAbort();
}

bool RecordingObserver::Logged(const std::string &line) const {
  return std::find(log.begin(), log.end(), line) != log.end();
}

std::string RecordingObserver::LogText() const {
  std::string text;
  for (const auto &l : log) text += l + "\n";
  return text;
}

int RunShell(const std::string &command, std::string *out, std::string *err) {
  // The folder, and with it the err file, lasts only for this call.
  const fx::test::TempFolder folder("fx-wbcreate-run");
  if (folder.Path().empty()) return -1;
  const std::string errFile = folder / "err";
  int status = -1;
  std::string output = fx::test::RunProgram(command + " 2>" + Quote(errFile), &status);
  if (out) *out = std::move(output);
  if (err) *err = fx::test::ReadText(errFile);
  return status;
}

// FX_BIN_DIR is joined without a separator, so it must end in one.
std::string WorkbenchProgram() { return std::string(FX_BIN_DIR) + "ferrox-workbench"; }

bool FileExists(const std::string &path) { return fs::exists(path); }

std::vector<std::string> ListFiles(const std::string &folder) {
  std::vector<std::string> names;
  // A missing folder gives an empty list rather than an exception.
  if (!fs::exists(folder)) return names;
  for (const auto &e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<Bytes> SplitFrames(const Bytes &s) {
  std::vector<Bytes> frames;
  // Five bytes must remain to read a frame length; a zero length or a truncated frame ends the
  // split, so trailing bytes are dropped.
  for (size_t pos = 0; pos + 5 <= s.size();) {
    const size_t len = fx::test::Ac3FrameLength(&s[pos]);
    if (len == 0 || pos + len > s.size()) break;
    frames.emplace_back(s.begin() + static_cast<long>(pos), s.begin() + static_cast<long>(pos + len));
    pos += len;
  }
  return frames;
}

double BestCorrelation(const std::vector<double> &a, const std::vector<double> &b, int maxLag) {
  // -2 is returned when no lag leaves at least two overlapping samples with nonzero variance in
  // both signals.
  double best = -2.0;
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      const long j = static_cast<long>(i) + lag;
      if (j < 0 || j >= static_cast<long>(b.size())) continue;
      const double x = a[i], y = b[static_cast<size_t>(j)];
      sa += x;
      sb += y;
      saa += x * x;
      sbb += y * y;
      sab += x * y;
      ++n;
    }
    if (n < 2) continue;
    // Sums give covariance directly, for example a={1,2,3}, b={2,4,6}, lag 0: cov=28-24=4, va=2,
    // vb=8, r=4/4=1.
    const double cov = sab - sa * sb / n;
    const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    if (va <= 0 || vb <= 0) continue;
    best = std::max(best, cov / std::sqrt(va * vb));
  }
  return best;
}

double Rms(const std::vector<float> &v, size_t from, size_t to) {
  to = std::min(to, v.size());
  // to is clamped to the vector; an empty range gives 0, and {3,4} over [0,2) gives sqrt(12.5),
  // about 3.54.
  if (from >= to) return 0.0;
  double s = 0;
  for (size_t i = from; i < to; ++i) s += static_cast<double>(v[i]) * v[i];
  return std::sqrt(s / static_cast<double>(to - from));
}

}  // namespace fx::workbench::test
