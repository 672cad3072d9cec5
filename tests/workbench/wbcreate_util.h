// Helpers of the demux and create tests: WAV and AC-3 fixtures made on the
// spot, a recording job observer, running programs, signal measures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ac3_test_util.h"
#include "ferrox/test/process.h"
#include "ferrox/workbench/job.h"

namespace fx::workbench::test {

using fx::ac3::test::Bytes;

// A fresh empty folder for one test (absolute, ends without '/').
std::string TempFolder(const std::string &name);

// Writes a 16-bit PCM WAV file, samples interleaved.
void WriteWav16(const std::string &path, int rate, int channels, const std::vector<int16_t> &samples);
// Writes a WAV file of any accepted encoding from raw little-endian bytes.
void WriteWavRaw(const std::string &path, int rate, int channels, int bits, int formatTag,
                 const Bytes &data);
// The samples of a 16-bit WAV file (all channels interleaved).
std::vector<int16_t> ReadWav16(const std::string &path, int *rate = nullptr, int *channels = nullptr);

// A tone: amplitude (of 32768) x sin(2 pi f n / rate), n in [0, count).
std::vector<int16_t> Tone(double freq, int rate, int count, double amplitude);
// Interleaves equal-length channels.
std::vector<int16_t> Interleave(const std::vector<std::vector<int16_t>> &channels);

// An AC-3 stream from libavcodec's encoder with dither flags cleared, so the
// core decodes it the same way every time.
Bytes MakeAc3(int acmod, int lfeon, int rate, int kbps, double seconds);

// Records the messages (as English lines) and progress; can request an
// abort after some progress reports.
class RecordingObserver : public fx::workbench::JobObserver {
 public:
  void OnRange(int64_t total) override { range = total; }
  void OnProgress(int64_t done) override;
  void OnMessage(const JobMessage &message) override { log.push_back(FormatMessage(message)); }
  bool Logged(const std::string &line) const;
  std::string LogText() const;

  int64_t range = 0;
  int64_t progressCalls = 0;
  int64_t abortAfter = -1;  // progress reports before RequestAbort (-1 never)
  std::vector<std::string> log;
};

// A recording observer that runs `during` once, at the job's second
// progress report (a job's partial files exist by then).
class HookObserver : public RecordingObserver {
 public:
  void OnProgress(int64_t done) override {
    RecordingObserver::OnProgress(done);
    if (progressCalls >= 2 && during) std::exchange(during, nullptr)();
  }
  std::function<void()> during;
};

// Runs a command line through the shell; returns the exit status and fills
// the standard output and error.
int RunShell(const std::string &command, std::string *out = nullptr, std::string *err = nullptr);
// Quotes a string for the shell.
inline std::string Quote(const std::string &text) { return fx::test::ShellQuote(text); }
std::string WorkbenchProgram();

bool FileExists(const std::string &path);
// Names in a folder, recursively, relative to it (files only), sorted.
std::vector<std::string> ListFiles(const std::string &folder);

// The syncframes of a stream, back to back.
std::vector<Bytes> SplitFrames(const Bytes &stream);

// Pearson correlation of two signals after the best shift of `b` by
// 0..maxLag samples (either direction).
double BestCorrelation(const std::vector<double> &a, const std::vector<double> &b, int maxLag);
double Rms(const std::vector<float> &v, size_t from, size_t to);

}  // namespace fx::workbench::test
