// Channel mixer of the AC-3 input plug-in.
#include "mixer.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace aurin {

// Each table has four entries, chosen by the stream's two-bit cmixlev or surmixlev field.
// MixStandard and MixMatrix mask the index with &3, so it can never leave the table.
const float kCentreMixLevels[4] = {0.2928f, 0.2468f, 0.2071f, 0.2468f};
const float kSurroundMixLevels[4] = {0.2928f, 0.2071f, 0.0f, 0.2071f};

namespace {

// Delays beyond ten minutes at 48 kHz are not built (the line stays off)
// rather than exhausting memory on a mistyped value.
constexpr int64_t kMaxDelaySamples = int64_t{48000} * 600;

// Slots of the surround channels per acmod (-1: none).
constexpr int kSurroundSlots[8][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1},
                                      {2, -1},  {3, -1},  {2, 3},   {3, 4}};

// Limits v to the range [-lim, lim] and expects lim to be non-negative. A NaN fails both
// comparisons, so it is returned unchanged.
inline float Clamp(float v, float lim) { return v > lim ? lim : (v < -lim ? -lim : v); }

}  // namespace

// Frees any old buffer first, so a failed Make always leaves the line off. The ring has n+1 zeroed
// slots. A sample swapped in at a position comes back out when the position wraps round to it
// again. For example, with n = 2 (size 3), the input a, b, c, d gives the output 0, 0, 0, a.
bool DelayLine::Make(int64_t n) {
  Free();
  if (n <= 0 || n > kMaxDelaySamples) return false;
  // The nothrow form gives null on allocation failure, which is checked next. The trailing ()
  // zero-fills the buffer, so the first outputs are silence.
  data.reset(new (std::nothrow) float[static_cast<size_t>(n + 1)]());
  if (!data) return false;
  size = n + 1;
  pos = 0;
  return true;
}

void Mixer::Close() {
  for (auto &line : surround_) line.Free();
  surroundLevel_.Free();
  for (auto &line : slotLine_) line.Free();
}

void Mixer::Open(const DecoderParams &active, const Ac3StreamInfo &info) {
  // SetupSurroundDelay reads active_, so active_ must be assigned before that call.
  active_ = active;
  Close();
  runningGain_ = 1.0f;
  // Under the store mutex, a pending rebuild request is cleared because this call builds the lines
  // from the current matrix anyway. MixBlock therefore does not build them a second time.
  if (store_.matrixMode.load() != 0) {
    std::lock_guard<std::mutex> lock(store_.mutex);
    store_.rebuild.store(0);
    RebuildMatrix(info, store_.matrix);
  } else {
    SetupSurroundDelay(info);
  }
}

void Mixer::SetupSurroundDelay(const Ac3StreamInfo &info) {
  // Integer arithmetic in 64 bits, truncating. For example, 44100 Hz and 15 ms give 661 samples.
  const int64_t n = static_cast<int64_t>(info.sampleRateHz) * active_.surroundDelayMs / 1000;
  if (active_.matrix == 0 || n <= 0) return;
  // The level line is made last. If any of the three allocations fails, Close frees all of them.
  // So when surroundLevel_ is active, both surround lines are too, which is the only one
  // MixStandard checks.
  if (!surround_[0].Make(n) || !surround_[1].Make(n) || !surroundLevel_.Make(n)) Close();
}

void Mixer::RebuildMatrix(const Ac3StreamInfo &info, const MatrixParams &m) {
  // Old lines are freed first, so a slot the new stream does not use stops delaying.
  for (auto &line : slotLine_) line.Free();
  const double r = info.sampleRateHz;
  // Converts milliseconds to samples, truncating. For example, 12 ms at 48000 Hz is 576. A zero,
  // negative or oversized length makes Make fail, so that slot plays undelayed.
  const auto len = [r](int32_t ms) { return static_cast<int64_t>(ms * 0.001 * r); };
  const int64_t nF = len(m.D[0]), nS = len(m.D[1]), nL = info.lfeon ? len(m.D[2]) : 0;
  const int acmod = info.acmod & 7;
  for (int slot = 0; slot < info.nfchans && slot < kAc3Slots; ++slot) {
    // Surround slots take D[1] and all other full-bandwidth slots take D[0]. The LFE slot takes
    // D[2].
    const bool surround = slot == kSurroundSlots[acmod][0] || slot == kSurroundSlots[acmod][1];
    slotLine_[slot].Make(surround ? nS : nF);
  }
  // The LFE channel sits in the slot right after the full-bandwidth channels. It only gets a line
  // if that index fits in kAc3Slots.
  if (info.lfeon && info.nfchans < kAc3Slots) slotLine_[info.nfchans].Make(nL);
  runningGain_ = 1.0f;
}

void Mixer::MixBlock(const Ac3DecoderState &state, int16_t *out) {
  std::memset(out, 0, kOutBytes);
  if (store_.matrixMode.load() != 0) {
    std::lock_guard<std::mutex> lock(store_.mutex);
    // exchange(0) takes a pending rebuild request in one step, so a request set while this block
    // mixes is seen on the next block. The mutex keeps store_.matrix steady while MixMatrix reads
    // it and may write lowered coefficients back into it.
    if (store_.rebuild.exchange(0) != 0) RebuildMatrix(state.info, store_.matrix);
    MixMatrix(state, store_.matrix, out);
  } else {
    MixStandard(state, out);
  }
}

void Mixer::MixStandard(const Ac3DecoderState &state, int16_t *out) {
  const Ac3StreamInfo &in = state.info;
  const int acmod = in.acmod & 7;
  const int n = kAc3BlockSamples;
  // Uses channel 0 alone at a fixed 32768 scale, ignoring gain, clamp, swap and delay.
  if (acmod <= 1) {
    // Single channel (or channel 1 of a dual-mono stream) to both outputs.
    for (int i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = ToPcm16(state.samples[0][i] * 32768.0f);
    return;
  }
  // The delay swaps below work on this copy. state.samples is const and stays as decoded.
  std::memcpy(work_, state.samples, sizeof work_);
  const float cl = kCentreMixLevels[in.cmixlev & 3];
  const float slevel = kSurroundMixLevels[in.surmixlev & 3];
  const DecoderParams &p = active_;

  // Surround delay: the surround samples and their mix level go through
  // lines of one length with one shared position.
  if (p.matrix != 0 && surroundLevel_.Active() && acmod >= 4) {
    // b is -1 for acmod 4 and 5, which carry one surround channel.
    const int a = kSurroundSlots[acmod][0], b = kSurroundSlots[acmod][1];
    float *level = surroundLevel_.data.get();
    float *la = surround_[0].data.get(), *lb = surround_[1].data.get();
    int64_t pos = surroundLevel_.pos;
    const int64_t size = surroundLevel_.size;
    for (int i = 0; i < n; ++i) {
      // The mix level goes through a ring of the same length as the samples. A change of surmixlev
      // therefore applies when the samples decoded with it reach the output, not before.
      std::swap(work_[a][i], la[pos]);
      if (b >= 0) std::swap(work_[b][i], lb[pos]);
      sl_[i] = level[pos];
      level[pos] = slevel;
      if (++pos == size) pos = 0;
    }
    // Only surroundLevel_ keeps the shared position. The pos fields of surround_ are not used
    // here.
    surroundLevel_.pos = pos;
  } else {
    for (int i = 0; i < n; ++i) sl_[i] = slevel;
  }

  const float g = p.gain, f = p.frontLevel, s = p.surroundLevel, x = p.crossLevel, c = p.centreLevel;
  const float K = (acmod == 2 || (acmod == 5 && p.matrix != 0)) ? 65535.0f : 65355.0f;
  // Clamping at 0.5/|g| before multiplying by g keeps every output within ±0.5·K. For example,
  // with g = 2 the limit is 0.25, so 0.3 becomes 0.25 and then 0.5 after the gain. With g = 0 the
  // limit is infinite and the output is 0.
  const float lim = std::fabs(0.5f / g);
  const bool matrix = p.matrix != 0;
  const float *lfe = in.lfeon && in.nfchans < kAc3Slots ? work_[in.nfchans] : nullptr;
  for (int i = 0; i < n; ++i) {
    const float sl = sl_[i];
    float lo = 0.0f, ro = 0.0f;
    switch (acmod) {
      case 2:
        lo = work_[0][i];
        ro = work_[1][i];
        break;
      case 3: {
        const float L = work_[0][i], C = work_[1][i], R = work_[2][i];
        lo = f * L + c * cl * C;
        ro = f * R + c * cl * C;
        break;
      }
      case 4: {
        const float L = work_[0][i], R = work_[1][i], S = work_[2][i];
        if (matrix) {
          lo = 0.4142f * L + sl * S;
          ro = 0.4142f * R - sl * S;
        } else {
          lo = f * L + s * sl * S;
          ro = f * R + s * sl * S;
        }
        break;
      }
      case 5: {
        const float L = work_[0][i], C = work_[1][i], R = work_[2][i], S = work_[3][i];
        if (matrix) {
          lo = 0.4142f * L + cl * C + sl * S;
          ro = 0.4142f * R + cl * C - sl * S;
        } else {
          lo = f * L + c * cl * C + s * sl * S;
          ro = f * R + c * cl * C + s * sl * S;
        }
        break;
      }
      case 6: {
        const float L = work_[0][i], R = work_[1][i], Ls = work_[2][i], Rs = work_[3][i];
        if (matrix) {
          lo = 0.4142f * L + sl * (Ls + Rs);
          ro = 0.4142f * R - sl * (Ls + Rs);
        } else {
          lo = f * L + sl * (s * Ls + x * Rs);
          ro = f * R + sl * (x * Ls + s * Rs);
        }
        break;
      }
      default: {  // 7
        const float L = work_[0][i], C = work_[1][i], R = work_[2][i], Ls = work_[3][i],
                    Rs = work_[4][i];
        if (matrix) {
          float T, U;
          if (p.lfe != 0) {
            const float LFE = lfe != nullptr ? lfe[i] : 0.0f;
            // Dividing by g cancels the later multiply by g, so the surround and LFE terms bypass
            // the user gain. They still count toward the clamp.
            T = (sl * (Ls + Rs) + 0.707f * LFE) / g;
            U = (0.707f * LFE - sl * (Ls + Rs)) / g;
          } else {
            T = sl * (Ls + Rs);
            U = -(sl * (Ls + Rs));
          }
          lo = 0.4142f * L + cl * C + 0.3f * sl * Ls + T;
          ro = 0.4142f * R + cl * C - 0.3f * sl * Rs + U;
        } else {
          lo = f * L + c * cl * C + sl * (s * Ls + x * Rs);
          ro = f * R + c * cl * C + sl * (x * Ls + s * Rs);
        }
        break;
      }
    }
    lo = Clamp(lo, lim);
    ro = Clamp(ro, lim);
    // The swap comes after clamping, so both sides are limited alike.
    if (p.swap != 0) std::swap(lo, ro);
    out[2 * i] = ToPcm16(lo * K * g);
    out[2 * i + 1] = ToPcm16(ro * K * g);
  }
}

// Delays each active slot in place, then sums the channels with per-position coefficients: 0 left,
// 1 centre, 2 right, 3 and 4 surrounds, 5 LFE. Layouts without a centre skip index 1.
void Mixer::MixMatrix(const Ac3DecoderState &state, MatrixParams &m, int16_t *out) {
  const Ac3StreamInfo &in = state.info;
  const int acmod = in.acmod & 7;
  const int n = kAc3BlockSamples;
  std::memcpy(work_, state.samples, sizeof work_);
  for (int slot = 0; slot < kAc3Slots; ++slot) {
    DelayLine &line = slotLine_[slot];
    if (!line.Active()) continue;
    float *d = line.data.get();
    int64_t pos = line.pos;
    for (int i = 0; i < n; ++i) {
      std::swap(work_[slot][i], d[pos]);
      if (++pos == line.size) pos = 0;
    }
    line.pos = pos;
  }
  const float cl = kCentreMixLevels[in.cmixlev & 3];
  const float sl = kSurroundMixLevels[in.surmixlev & 3];
  static constexpr int kInputs[8] = {1, 1, 2, 3, 3, 4, 4, 5};
  const bool hasLfe = in.lfeon != 0 && in.nfchans < kAc3Slots;
  const int k = kInputs[acmod] + (hasLfe ? 1 : 0);
  // The mix is divided by the number of inputs. For example, acmod 7 with LFE gives k = 6, so inv
  // is about 0.1667.
  const float inv = 1.0f / static_cast<float>(k);
  const float *lfe = hasLfe ? work_[in.nfchans] : nullptr;
  // These are local copies, so a lowering within this block applies to the block's later samples.
  // They are written back only if lowered.
  float L[6], R[6];
  std::memcpy(L, m.L, sizeof L);
  std::memcpy(R, m.R, sizeof R);
  bool lowered = false;
  for (int i = 0; i < n; ++i) {
    const float s0 = work_[0][i], s1 = work_[1][i], s2 = work_[2][i], s3 = work_[3][i],
                s4 = work_[4][i];
    float lo, ro;
    switch (acmod) {
      case 0:
      case 1:
        lo = L[0] * s0;
        ro = -lo;
        break;
      case 2:
        lo = L[0] * s0 + L[2] * s1;
        ro = R[0] * s0 + R[2] * s1;
        break;
      case 3:
        lo = L[0] * s0 + L[1] * cl * s1 + L[2] * s2;
        ro = R[0] * s0 + R[1] * cl * s1 + R[2] * s2;
        break;
      case 4:
        lo = L[0] * s0 + L[2] * s1 + L[3] * sl * s2;
        ro = R[0] * s0 + R[2] * s1 + R[3] * sl * s2;
        break;
      case 5:
        lo = L[0] * s0 + L[1] * cl * s1 + L[2] * s2 + L[3] * sl * s3;
        ro = R[0] * s0 + R[1] * cl * s1 + R[2] * s2 + R[3] * sl * s3;
        break;
      case 6:
        lo = L[0] * s0 + L[2] * s1 + sl * (L[3] * s2 + L[4] * s3);
        ro = R[0] * s0 + R[2] * s1 + sl * (R[3] * s2 + R[4] * s3);
        break;
      default:
        lo = L[0] * s0 + L[1] * cl * s1 + L[2] * s2 + sl * (L[3] * s3 + L[4] * s4);
        ro = R[0] * s0 + R[1] * cl * s1 + R[2] * s2 + sl * (R[3] * s3 + R[4] * s4);
        break;
    }
    if (lfe != nullptr) {
      lo += L[5] * lfe[i];
      ro += R[5] * lfe[i];
    }
    if (k > 1) {
      lo *= inv;
      ro *= inv;
    }
    if (m.A != 0) {
      // When a sample's peak exceeds 0.5, every coefficient is scaled by 0.5/peak. For example, a
      // peak of 0.8 gives a factor of 0.625. That sample itself was mixed with the old
      // coefficients and is limited by the clamp below. runningGain_ keeps the product of all
      // factors.
      const float peak = std::fmax(std::fabs(lo), std::fabs(ro));
      if (peak > 0.5f) {
        // Lower the whole matrix for the rest of the stream.
        const float factor = 0.5f / peak;
        for (int j = 0; j < 6; ++j) {
          L[j] *= factor;
          R[j] *= factor;
        }
        runningGain_ *= factor;
        lowered = true;
      }
    }
    // Clamps to ±0.5, then scales by 65535.
    out[2 * i] = ToPcm16(Clamp(lo, 0.5f) * 65535.0f);
    out[2 * i + 1] = ToPcm16(Clamp(ro, 0.5f) * 65535.0f);
  }
  if (lowered) {
    // The lowered coefficients are written back so the lowering persists across later blocks.
    // MixBlock holds the store mutex during this write.
    std::memcpy(m.L, L, sizeof L);
    std::memcpy(m.R, R, sizeof R);
  }
}

}  // namespace aurin
