// The stream's gain words: dynamic range (dynrng, compr) and dialogue level
// (dialnorm) applied to the transform coefficients as the gain control asks,
// and gathered over a stream by the scan.
#include <algorithm>
#include <cmath>

#include "ac3_internal.h"

namespace fx::ac3 {

namespace {

// dynrng XXXYYYYY: 2^(X+1) x (32 + Y) / 64, X a signed 3-bit value.
double DynrngGain(int32_t word) {
  const int x = static_cast<int8_t>(static_cast<uint8_t>(word & 0xFF)) >> 5;
  return std::ldexp((32 + (word & 0x1F)) / 64.0, x + 1);
}

// compr XXXXYYYY: 2^(X+1) x (16 + Y) / 32, X a signed 4-bit value.
double ComprGain(int32_t word) {
  const int x = static_cast<int8_t>(static_cast<uint8_t>(word & 0xFF)) >> 4;
  return std::ldexp((16 + (word & 0x0F)) / 32.0, x + 1);
}

// The share `percent` of a gain, in dB: gain^(percent / 100).
float Share(double gain, int32_t percent) {
  if (percent >= 100) return static_cast<float>(gain);
  if (percent <= 0) return 1.0f;
  return static_cast<float>(std::pow(gain, percent / 100.0));
}

void Note(Ac3GainWordStats &st, double db) {
  const float v = static_cast<float>(db);
  st.minDb = st.count == 0 ? v : std::min(st.minDb, v);
  st.maxDb = st.count == 0 ? v : std::max(st.maxDb, v);
  ++st.count;
}

// The control with its values inside their ranges.
Ac3GainControl Clamped(const Ac3GainControl &c) {
  return Ac3GainControl{std::clamp(c.cutPercent, 0, 100), std::clamp(c.boostPercent, 0, 100),
                        c.heavy != 0 ? 1 : 0, std::clamp(c.dialogueTarget, -31, 0)};
}

void NoteDialnorm(Ac3GainWordSummary *sum, int k, int32_t dialnorm, bool first) {
  const int32_t db = Ac3DialnormDb(dialnorm);
  sum->dialnormMinDb[k] = first ? db : std::min(sum->dialnormMinDb[k], db);
  sum->dialnormMaxDb[k] = first ? db : std::max(sum->dialnormMaxDb[k], db);
}

}  // namespace

double Ac3DynrngDb(int32_t word) { return 20.0 * std::log10(DynrngGain(word)); }
double Ac3ComprDb(int32_t word) { return 20.0 * std::log10(ComprGain(word)); }
int32_t Ac3DialnormDb(int32_t dialnorm) { return -((dialnorm & 31) == 0 ? 31 : (dialnorm & 31)); }

bool Ac3GainControlOn(const Ac3GainControl &control) {
  const Ac3GainControl c = Clamped(control);
  return c.cutPercent > 0 || c.boostPercent > 0 || c.heavy != 0 || c.dialogueTarget != 0;
}

void SetAc3GainControl(Ac3DecoderState *state, const Ac3GainControl &control) {
  if (state == nullptr) return;
  Private *p = Priv(state);
  const Ac3GainControl c = Clamped(control);
  p->gainOn = Ac3GainControlOn(c) ? 1 : 0;
  p->gainHeavy = c.heavy;
  for (int w = 0; w < 256; ++w) {
    const double g = DynrngGain(w);
    p->dynrngGain[w] = Share(g, g < 1.0 ? c.cutPercent : c.boostPercent);
    p->comprGain[w] = static_cast<float>(ComprGain(w));
  }
  // The gain that brings dialogue at dialnorm to the target.
  for (int d = 0; d < 32; ++d)
    p->levelGain[d] = c.dialogueTarget == 0
                          ? 1.0f
                          : static_cast<float>(std::pow(10.0, (c.dialogueTarget - Ac3DialnormDb(d)) / 20.0));
}

void ApplyBlockGain(Ac3DecoderState *s, const Private *p) {
  const Ac3StreamInfo &in = s->info;
  const AudioBlock &ab = p->ab;
  // Heavy mode takes the frame's compr word where it sent one; dynrng holds
  // the word of this block or of the last block of this frame that sent one.
  const bool heavy = p->gainHeavy != 0;
  const float g0 = (heavy && in.compre ? p->comprGain[in.compr & 0xFF] : p->dynrngGain[ab.dynrng]) *
                   p->levelGain[in.dialnorm & 31];
  float g1 = g0;
  if (in.acmod == 0)
    g1 = (heavy && in.compr2e ? p->comprGain[in.compr2 & 0xFF] : p->dynrngGain[ab.dynrng2]) *
         p->levelGain[in.dialnorm2 & 31];
  const int slots = in.nfchans + in.lfeon;
  for (int c = 0; c < slots && c < kAc3Slots; ++c) {
    const float g = c == 1 ? g1 : g0;
    if (g == 1.0f) continue;
    float *__restrict x = s->samples[c];
    for (int i = 0; i < kAc3BlockSamples; ++i) x[i] *= g;
  }
}

void NoteFrameWords(Ac3GainWordSummary *sum, const Ac3StreamInfo &in) {
  const bool first = sum->frames == 0;
  NoteDialnorm(sum, 0, in.dialnorm, first);
  if (in.compre) Note(sum->compr[0], Ac3ComprDb(in.compr));
  if (in.acmod == 0) {
    // The second channel's level counts from the first dual-mono frame on.
    const bool first2 = sum->dialnormMinDb[1] == 0;
    NoteDialnorm(sum, 1, in.dialnorm2, first2);
    if (in.compr2e) Note(sum->compr[1], Ac3ComprDb(in.compr2));
  }
  ++sum->frames;
}

void NoteBlockWords(Ac3GainWordSummary *sum, const Ac3StreamInfo &in, const AudioBlock &ab) {
  if (ab.dynrnge) Note(sum->dynrng[0], Ac3DynrngDb(ab.dynrng));
  if (in.acmod == 0 && ab.dynrng2e) Note(sum->dynrng[1], Ac3DynrngDb(ab.dynrng2));
  ++sum->blocks;
}

}  // namespace fx::ac3
