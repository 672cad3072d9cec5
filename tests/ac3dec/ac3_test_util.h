// Helpers of the AC-3 decoder tests: decoding a byte buffer with the core and
// with libavcodec, making streams with libavcodec's encoder, clearing dither
// flags, and comparing outputs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ferrox/ac3dec.h"
#include "ferrox/test/ac3_frames.h"
#include "ferrox/test/files.h"

namespace fx::ac3::test {

using fx::test::Ac3FrameLength;
using fx::test::Bytes;
using fx::test::FixAc3Crcs;
using fx::test::ReadFile;
using fx::test::WriteFile;

// Output of the core: one vector per slot in use (nfchans + lfeon of the first
// frame), and the per-call results.
struct CoreOutput {
  Ac3StreamInfo info{};
  int openResult = -1;
  int frames = 0;   // the decoder's counts after the last call
  int broken = 0;
  int otherRate = 0;
  std::vector<std::vector<float>> slots;
  std::vector<std::vector<int32_t>> blockBits;  // per frame: bit position of each block
  std::vector<size_t> frameEnds;                // input offset after each frame
};

// Decodes `data` fed in chunks of `chunk` bytes, with the gain control
// `control` set after open.
CoreOutput DecodeCore(const Bytes &data, size_t chunk = 2047, const Ac3GainControl &control = {});

// libavcodec's decoder with these decoder options (by default dynamic range
// control off). Channels are reordered to the core's slot order for
// `acmod`/`lfeon`; samples are left as libavcodec gives them (full scale 1.0).
struct RefOutput {
  int frames = 0;
  int errors = 0;
  std::vector<std::vector<float>> slots;
};
using LibavOptions = std::vector<std::pair<std::string, std::string>>;
RefOutput DecodeLibav(const Bytes &data, int acmod, int lfeon,
                      const LibavOptions &options = {{"drc_scale", "0"}});

struct EncodeRequest {
  int acmod = 2;
  int lfeon = 0;
  int sampleRate = 48000;
  int bitRateKbps = 192;
  int coupling = -1;     // -1 encoder's choice, 0 off, 1 on
  int rematrixing = 1;
  double seconds = 0.5;
  int cplStartBand = -1;
  int nfchans() const { return acmod == 0 ? 2 : (acmod == 1 ? 1 : (acmod == 2 ? 2 : (acmod < 5 ? 3 : (acmod < 7 ? 4 : 5)))); }
};
// A request for a stream of `seconds` of these parameters.
EncodeRequest Request(int acmod, int lfeon, int rate, int kbps, int coupling = -1, int remat = 1,
                      double seconds = 0.25);

// A stream made with libavcodec's AC-3 encoder from synthetic signals
// (different tones and noise per channel).
Bytes Encode(const EncodeRequest &req);

// Clears every dithflag (using the core to find the audio blocks) and
// recomputes both CRCs of each frame.
Bytes ClearDither(const Bytes &stream);

// Signal-to-noise ratio of `ours` against `ref` x scale, in dB.
double SnrDb(const std::vector<float> &ours, const std::vector<float> &ref, double scale);

}  // namespace fx::ac3::test
