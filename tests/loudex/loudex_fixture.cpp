// The MP3 frame-header walker of the Loudex tests.
#include "loudex_fixture.h"

#include <cstring>

namespace fx::loudex::test {

std::vector<Mp3Frame> ParseFrames(const std::vector<uint8_t> &file) {
  static const int kBitrates1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1};
  static const int kBitrates2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1};
  static const int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  std::vector<Mp3Frame> frames;
  size_t pos = 0;
  // An ID3v2 header is 10 bytes, and bytes 6 to 9 hold its body size at seven bits per byte. For
  // example, 00 00 02 01 skips 10 + 257 bytes.
  if (file.size() >= 10 && std::memcmp(file.data(), "ID3", 3) == 0)
    pos = 10 + ((file[6] << 21) | (file[7] << 14) | (file[8] << 7) | file[9]);
  while (pos + 4 <= file.size()) {
    const uint8_t *h = file.data() + pos;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) break;
    Mp3Frame f;
    const int v = (h[1] >> 3) & 3;
    f.version = v == 3 ? 1 : v == 2 ? 2 : v == 0 ? 25 : 0;
    f.layer = 4 - ((h[1] >> 1) & 3);
    f.crc = (h[1] & 1) == 0;
    const int bi = h[2] >> 4, ri = (h[2] >> 2) & 3;
    // The walk ends at any of these: a reserved version, a layer other than III, the reserved rate
    // index, or a free-format or invalid bitrate.
    if (f.version == 0 || f.layer != 3 || ri == 3 || bi == 0 || bi == 15) break;
    f.bitrate = (f.version == 1 ? kBitrates1 : kBitrates2)[bi];
    f.rate = kRates[f.version == 1 ? 0 : f.version == 2 ? 1 : 2][ri];
    const int padding = (h[2] >> 1) & 1;
    f.privateBit = h[2] & 1;
    f.mode = h[3] >> 6;
    f.copyright = (h[3] >> 3) & 1;
    f.original = (h[3] >> 2) & 1;
    // Worked example: 128 kbit/s at 44100 in MPEG-1 gives 144*128000/44100 = 417 bytes, plus one
    // when the padding bit is set. MPEG-2 and 2.5 use 72 instead of 144.
    f.size = size_t((f.version == 1 ? 144 : 72) * f.bitrate * 1000 / f.rate + padding);
    f.offset = pos;
    // Only the frame's first 64 bytes are searched for the tag, and the search stays inside both
    // the frame and the file.
    for (size_t i = 4; i + 4 <= f.size && i < 64 && pos + i + 4 <= file.size(); ++i)
      if (std::memcmp(h + i, "Xing", 4) == 0 || std::memcmp(h + i, "Info", 4) == 0) f.tag = true;
    frames.push_back(f);
    pos += f.size;
  }
  return frames;
}

}  // namespace fx::loudex::test
