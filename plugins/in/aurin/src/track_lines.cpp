// Stream-list lines and stream summaries of container tracks.
#include "track_lines.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace fx::aurin {

// Returns text shortened to at most `bytes` bytes without splitting a multi-byte UTF-8 character:
// cutting "é" (two bytes) at 1 finds a continuation byte at index 1 and returns "".
std::string CutUtf8(const std::string &text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t n = bytes;
  // Back off continuation bytes (10xxxxxx) to the start of their character.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

std::string KiloHertz(int32_t sampleRateHz) {
  char text[32];
  // Trailing zeros and a bare point are stripped: 44100 gives "44.100" then "44.1", 48000 gives
  // "48".
  std::snprintf(text, sizeof text, "%.3f", sampleRateHz / 1000.0);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

void FormatTrackLine(const source::TrackInfo &track, const char *prefix, char *out) {
  const std::string layout = source::FoldDescription(track.layout, source::Fold51(track.positions, 1.0f));
  int n = std::snprintf(out, kTrackLineBytes, "[%s%d] %s %s %s (%s kHz, %d channels)", prefix, track.number,
                        track.language.empty() ? "unknown" : track.language.c_str(), track.codecName.c_str(),
                        layout.c_str(), KiloHertz(track.sampleRateHz).c_str(), track.channels);
  // The title is added only when the line was not truncated and at least four bytes remain.
  if (n < 0 || n >= kTrackLineBytes - 4 || track.title.empty()) return;
  // The remaining bytes minus the space, the two quotes and the NUL bound the title; CutUtf8 keeps
  // it from ending in half a character.
  const size_t room = static_cast<size_t>(kTrackLineBytes - n - 4);  // space, two quotes, NUL
  std::snprintf(out + n, static_cast<size_t>(kTrackLineBytes - n), " \"%s\"", CutUtf8(track.title, room).c_str());
}

void StreamFacts::SetTrack(const source::TrackInfo &track) {
  trackNumber = track.number;
  codec = track.codecName;
  language = track.language;
  title = track.title;
  sourceLayout = track.layout;
  // A track without a positive channel count keeps the count already stored.
  if (track.channels > 0) channels = track.channels;
}

StreamFacts TrackFacts(const source::TrackInfo &track, const source::Fold51 *fold, const ac3::Ac3StreamInfo &in) {
  StreamFacts f;
  f.SetTrack(track);
  // Values the track gives are preferred; the AC-3 header fills in missing ones, and the track's
  // bit rate in bits per second becomes kbps.
  f.sampleRateHz = track.sampleRateHz > 0 ? track.sampleRateHz : in.sampleRateHz;
  f.bitRateKbps = track.bitRate > 0 ? static_cast<int32_t>(track.bitRate / 1000) : in.bitRateKbps;
  f.durationSec = track.durationSec;
  // Without a fold the stream is AC-3, whose frame holds a fixed number of blocks of 256 samples;
  // otherwise the track's own frame size is used.
  const int frameSamples = fold == nullptr ? ac3::kAc3BlocksPerFrame * ac3::kAc3BlockSamples : track.frameSamples;
  if (frameSamples > 0 && f.sampleRateHz > 0)
    f.frames = static_cast<int32_t>(std::llround(track.durationSec * f.sampleRateHz / frameSamples));
  if (fold == nullptr) {
    f.channelMask = ac3::Ac3ChannelMask(in.acmod, in.lfeon);
    // The sign is flipped here and flipped back in FillSummary, so the summary carries the value
    // Ac3DialnormDb returns.
    f.dialnorm = -ac3::Ac3DialnormDb(in.dialnorm);
    f.langcod = in.langcod;
    f.layout = ac3::Ac3ChannelSetName(f.channelMask);
  } else {
    f.channelMask = fold->ChannelMask();
    f.folded = fold->Folded();
    f.layout = f.folded ? source::FoldDescription(track.layout, *fold) : ac3::Ac3ChannelSetName(f.channelMask);
  }
  return f;
}

namespace {

template <size_t N>
void Put(char (&field)[N], const std::string &text) {
  // The field is filled with at most N - 1 bytes, cut on a character boundary, and always ends
  // with a NUL.
  std::snprintf(field, N, "%s", CutUtf8(text, N - 1).c_str());
}

}  // namespace

void FillSummary(const StreamFacts &f, int32_t version, FxStreamSummary *out) {
  FxStreamSummary s{};
  // Any version of 3 or more is written as 3, and anything other than 2 or 3 as 1.
  s.version = version >= 3 ? 3 : (version == 2 ? 2 : 1);
  s.sampleRateHz = f.sampleRateHz;
  s.bitRateKbps = f.bitRateKbps;
  s.channelMask = f.channelMask;
  s.dialnormDb = -f.dialnorm;
  s.langcod = f.langcod;
  s.frames = f.frames;
  s.brokenFrames = f.brokenFrames;
  s.durationSec = f.durationSec;
  Put(s.layout, f.layout);
  s.trackNumber = f.trackNumber;
  s.channels = f.channels;
  s.folded = f.folded ? 1 : 0;
  Put(s.codec, f.codec);
  Put(s.language, f.language);
  Put(s.title, f.title);
  Put(s.sourceLayout, f.sourceLayout);
  // Without decoded blocks the gain statistics stay zero.
  if (f.gain.blocks > 0) {
    s.gainFrames = f.gain.frames;
    s.gainBlocks = f.gain.blocks;
    s.dualMono = f.dualMono ? 1 : 0;
    for (int k = 0; k < 2; ++k) {
      s.dialnormMinDb[k] = f.gain.dialnormMinDb[k];
      s.dialnormMaxDb[k] = f.gain.dialnormMaxDb[k];
      s.dynrngBlocks[k] = f.gain.dynrng[k].count;
      s.dynrngMinDb[k] = f.gain.dynrng[k].minDb;
      s.dynrngMaxDb[k] = f.gain.dynrng[k].maxDb;
      s.comprFrames[k] = f.gain.compr[k].count;
      s.comprMinDb[k] = f.gain.compr[k].minDb;
      s.comprMaxDb[k] = f.gain.compr[k].maxDb;
    }
  }
  // Only the part of the struct that the requested version knows is copied: version 1 stops before
  // trackNumber and version 2 before gainFrames, so out must hold at least that many bytes.
  const size_t bytes = s.version >= 3   ? sizeof s
                       : s.version == 2 ? offsetof(FxStreamSummary, gainFrames)
                                        : offsetof(FxStreamSummary, trackNumber);
  std::memcpy(out, &s, bytes);
}

}  // namespace fx::aurin
