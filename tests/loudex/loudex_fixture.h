// Test helpers for Loudex and its encoder library: where they are and an MP3
// frame-header walker (module loading, the test signal and the independent
// decoder are in tests/support).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ferrox/test/compress_module.h"
#include "ferrox/test/decode.h"
#include "ferrox/test/files.h"


namespace fx::loudex::test {

using namespace fx::test;

inline std::string ModulePath() { return fx::test::CompressModulePath("Loudex"); }
inline std::string LamePath() { return std::string(FX_BIN_DIR) + "plugins/out/lame/lame3100.so"; }

// One MPEG audio frame header.
struct Mp3Frame {
  size_t offset = 0;
  size_t size = 0;
  int version = 0;   // 1, 2 or 25 (MPEG 2.5)
  int layer = 0;
  int bitrate = 0;   // kbit/s
  int rate = 0;
  int mode = 0;      // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  bool crc = false;
  bool privateBit = false;
  bool copyright = false;
  bool original = false;
  bool tag = false;  // carries a "Xing"/"Info" tag
};
// Walks the frames of an MP3 file (after an ID3v2 tag); stops at the first
// byte that is not a frame header.
std::vector<Mp3Frame> ParseFrames(const std::vector<uint8_t> &file);

}  // namespace fx::loudex::test
