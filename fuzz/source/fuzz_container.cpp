// Opens arbitrary bytes as a container, lists its audio tracks, and reads
// every track's packets: AC-3 tracks through our decoder, other codecs
// through libavcodec and the fold onto the six slots.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "ferrox/source.h"

namespace {

constexpr int kMaxTracks = 4;
constexpr int kMaxPackets = 400;
constexpr int kMaxFrames = 40;

void Blocks(fx::ac3::Ac3DecoderState *) {}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string error;
  auto c = fx::source::Container::OpenMemory(data, size, &error);
  if (c == nullptr) {
    Check(!error.empty());
    return 0;
  }
  const auto &tracks = c->Tracks();
  Check(!tracks.empty());
  // The track choice by number and language always names a listed track.
  for (const char *text : {"0", "1", "eng", "und"}) {
    fx::source::TrackChoice choice;
    Check(fx::source::ParseTrackChoice(text, &choice));
    const int n = c->Find(choice, &error);
    Check(n == -1 || (n >= 0 && static_cast<size_t>(n) < tracks.size()));
  }
  for (const auto &t : tracks) {
    if (t.number >= kMaxTracks) break;
    // Going back to the start of a damaged container may fail: then the track is not read.
    if (!c->Select(t.number)) continue;
    fx::source::Packet p;
    fx::source::Status s = fx::source::Status::kOk;
    for (int i = 0; i < kMaxPackets && (s = c->ReadPacket(&p)) == fx::source::Status::kOk; ++i)
      Check(p.data != nullptr && p.size > 0);
    if (s == fx::source::Status::kError) Check(!c->Error().empty());

    if (!c->Select(t.number)) continue;
    if (t.IsAc3()) {
      auto feed = std::make_unique<fx::source::Ac3TrackFeed>();
      feed->container = c.get();
      auto dec = std::make_unique<fx::ac3::Ac3DecoderState>();
      std::memset(dec.get(), 0, sizeof *dec);
      dec->refillContext = feed.get();
      if (fx::ac3::OpenAc3Decoder(dec.get(), fx::source::Ac3TrackRefill, Blocks) == 0)
        for (int i = 0; i < kMaxFrames && fx::ac3::DecodeAc3Frame(dec.get()) != fx::ac3::kAc3EndOfInput; ++i) {
        }
      continue;
    }
    auto d = fx::source::Decoder::Open(*c, &error);
    if (d == nullptr) continue;
    alignas(64) static float slots[fx::ac3::kAc3Slots][fx::ac3::kAc3BlockSamples];
    fx::source::Frame f;
    for (int i = 0; i < kMaxFrames && d->Next(&f) == fx::source::Status::kOk; ++i) {
      Check(f.samples > 0 && f.layout != nullptr && f.planes != nullptr);
      const fx::source::Fold51 fold(*f.layout, 0.5f);
      Check(fold.Nfchans() + fold.Lfeon() <= fx::ac3::kAc3Slots);
      for (int at = 0; at < f.samples; at += fx::ac3::kAc3BlockSamples) {
        const int n = f.samples - at < fx::ac3::kAc3BlockSamples ? f.samples - at : fx::ac3::kAc3BlockSamples;
        fold.Apply(f.planes, at, n, slots, 0);
      }
    }
  }
  return 0;
}
