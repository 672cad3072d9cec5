// Channel mixer of the AC-3 input plug-in.
#include "mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace fx::aurin {

const float kCentreMixLevels[4] = {0.2928f, 0.2468f, 0.2071f, 0.2468f};
const float kSurroundMixLevels[4] = {0.2928f, 0.2071f, 0.0f, 0.2071f};

namespace {

// Delays beyond ten minutes at 48 kHz are not built (the line stays off)
// rather than exhausting memory on a mistyped value.
constexpr int64_t kMaxDelaySamples = int64_t{48000} * 600;

// Slots of the surround channels per acmod (-1: none).
constexpr int kSurroundSlots[8][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1},
                                      {2, -1},  {3, -1},  {2, 3},   {3, 4}};

inline float Clamp(float v, float lim) { return v > lim ? lim : (v < -lim ? -lim : v); }

}  // namespace

bool DelayLine::Make(int64_t n) {
  Free();
  if (n <= 0 || n > kMaxDelaySamples) return false;
  data.reset(new (std::nothrow) float[static_cast<size_t>(n + 1)]());
  if (!data) return false;
  size = n + 1;
  pos = 0;
  return true;
}

void DelayLine::Run(const float *in, float *out) {
  constexpr int64_t n = ac3::kAc3BlockSamples;
  float *d = data.get();
  const size_t f = sizeof(float);
  if (size <= n) {
    // The line's contents (oldest first), then the start of the block; the
    // line keeps the block's last `size` samples.
    const int64_t tail = size - pos;
    std::memcpy(out, d + pos, static_cast<size_t>(tail) * f);
    std::memcpy(out + tail, d, static_cast<size_t>(pos) * f);
    std::memcpy(out + size, in, static_cast<size_t>(n - size) * f);
    std::memcpy(d, in + (n - size), static_cast<size_t>(size) * f);
    pos = 0;
    return;
  }
  const int64_t first = std::min(n, size - pos);
  std::memcpy(out, d + pos, static_cast<size_t>(first) * f);
  std::memcpy(d + pos, in, static_cast<size_t>(first) * f);
  std::memcpy(out + first, d, static_cast<size_t>(n - first) * f);
  std::memcpy(d, in + first, static_cast<size_t>(n - first) * f);
  pos = (pos + n) % size;
}

void Mixer::Close() {
  for (auto &line : surround_) line.Free();
  surroundLevel_.Free();
  for (auto &line : slotLine_) line.Free();
}

void Mixer::Open(const DecoderParams &active, const ac3::Ac3StreamInfo &info) {
  active_ = active;
  Close();
  runningGain_ = 1.0f;
  if (store_.matrixMode.load() != 0) {
    std::lock_guard<std::mutex> lock(store_.mutex);
    store_.rebuild.store(0);
    RebuildMatrix(info, store_.matrix);
  } else {
    SetupSurroundDelay(info);
  }
}

void Mixer::SetupSurroundDelay(const ac3::Ac3StreamInfo &info) {
  const int64_t n = static_cast<int64_t>(info.sampleRateHz) * active_.surroundDelayMs / 1000;
  if (active_.matrix == 0 || n <= 0) return;
  if (!surround_[0].Make(n) || !surround_[1].Make(n) || !surroundLevel_.Make(n)) Close();
}

void Mixer::RebuildMatrix(const ac3::Ac3StreamInfo &info, const MatrixParams &m) {
  for (auto &line : slotLine_) line.Free();
  const double r = info.sampleRateHz;
  const auto len = [r](int32_t ms) { return static_cast<int64_t>(ms * 0.001 * r); };
  const int64_t nF = len(m.D[0]), nS = len(m.D[1]), nL = info.lfeon ? len(m.D[2]) : 0;
  const int acmod = info.acmod & 7;
  for (int slot = 0; slot < info.nfchans && slot < ac3::kAc3Slots; ++slot) {
    const bool surround = slot == kSurroundSlots[acmod][0] || slot == kSurroundSlots[acmod][1];
    slotLine_[slot].Make(surround ? nS : nF);
  }
  if (info.lfeon && info.nfchans < ac3::kAc3Slots) slotLine_[info.nfchans].Make(nL);
  runningGain_ = 1.0f;
}

void Mixer::MixBlock(const ac3::Ac3DecoderState &state, int16_t *out, int32_t *wide) {
  // Both mixers write every sample of the output block.
  if (store_.matrixMode.load() != 0) {
    std::lock_guard<std::mutex> lock(store_.mutex);
    if (store_.rebuild.exchange(0) != 0) RebuildMatrix(state.info, store_.matrix);
    MixMatrix(state, store_.matrix, out, wide);
  } else {
    MixStandard(state, out, wide);
  }
}

namespace {

// Clamps both sides to +-lim, scales them by K x gain and truncates them into
// interleaved 16-bit frames. With lim x K x gain at most 32767.5 every finite
// value fits; NaN (from a gain of 0 or infinity) gives 0.
// Kept out of line and unspecialised: with constant limits the compiler turns
// it into branchy scalar code.
__attribute__((noipa)) void ToStereo16(const float *__restrict a, const float *__restrict b, float lim,
                                       float K, float g, int16_t *__restrict out) {
  for (int i = 0; i < ac3::kAc3BlockSamples; ++i) {
    float x = Clamp(a[i], lim) * K * g;
    float y = Clamp(b[i], lim) * K * g;
    x = x == x ? x : 0.0f;
    y = y == y ? y : 0.0f;
    out[2 * i] = static_cast<int16_t>(static_cast<int32_t>(x));
    out[2 * i + 1] = static_cast<int16_t>(static_cast<int32_t>(y));
  }
}

// The same levels as 32-bit samples (x 65536), and their upper 16 bits in
// out16 for the visualisation.
__attribute__((noipa)) void ToStereo32(const float *__restrict a, const float *__restrict b, float lim,
                                       float K, float g, int32_t *__restrict out,
                                       int16_t *__restrict out16) {
  for (int i = 0; i < ac3::kAc3BlockSamples; ++i) {
    out[2 * i] = ToPcm32(Clamp(a[i], lim) * K * g);
    out[2 * i + 1] = ToPcm32(Clamp(b[i], lim) * K * g);
  }
  for (int i = 0; i < 2 * ac3::kAc3BlockSamples; ++i) out16[i] = static_cast<int16_t>(out[i] >> 16);
}

void ToStereo(const float *a, const float *b, float lim, float K, float g, int16_t *out, int32_t *wide) {
  if (wide != nullptr)
    ToStereo32(a, b, lim, K, g, wide, out);
  else
    ToStereo16(a, b, lim, K, g, out);
}

// acmod 7 in the surround-compatible matrix: the surrounds in phase on the
// left and out of phase on the right, with the LFE (when mixed) divided by
// the gain so that it keeps its level.
void SurroundMatrix7(const float *__restrict L, const float *__restrict C, const float *__restrict R,
                     const float *__restrict Ls, const float *__restrict Rs, const float *__restrict E,
                     const float *__restrict sl, float cl, float g, float *__restrict lo,
                     float *__restrict ro) {
  constexpr int n = ac3::kAc3BlockSamples;
  if (E != nullptr) {
    for (int i = 0; i < n; ++i) {
      const float T = (sl[i] * (Ls[i] + Rs[i]) + 0.707f * E[i]) / g;
      const float U = (0.707f * E[i] - sl[i] * (Ls[i] + Rs[i])) / g;
      lo[i] = 0.4142f * L[i] + cl * C[i] + 0.3f * sl[i] * Ls[i] + T;
      ro[i] = 0.4142f * R[i] + cl * C[i] - 0.3f * sl[i] * Rs[i] + U;
    }
  } else {
    for (int i = 0; i < n; ++i) {
      const float T = sl[i] * (Ls[i] + Rs[i]);
      lo[i] = 0.4142f * L[i] + cl * C[i] + 0.3f * sl[i] * Ls[i] + T;
      ro[i] = 0.4142f * R[i] + cl * C[i] - 0.3f * sl[i] * Rs[i] + -T;
    }
  }
}

}  // namespace

void Mixer::MixStandard(const ac3::Ac3DecoderState &state, int16_t *out, int32_t *wide) {
  const ac3::Ac3StreamInfo &in = state.info;
  const int acmod = in.acmod & 7;
  constexpr int n = ac3::kAc3BlockSamples;
  if (acmod <= 1) {
    // Single channel (or channel 1 of a dual-mono stream) to both outputs.
    const float *m = state.samples[0];
    if (wide != nullptr) {
      for (int i = 0; i < n; ++i) wide[2 * i] = wide[2 * i + 1] = ToPcm32(m[i] * 32768.0f);
      for (int i = 0; i < 2 * n; ++i) out[i] = static_cast<int16_t>(wide[i] >> 16);
      return;
    }
    for (int i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = ToPcm16(m[i] * 32768.0f);
    return;
  }
  const float cl = kCentreMixLevels[in.cmixlev & 3];
  const float slevel = kSurroundMixLevels[in.surmixlev & 3];
  const DecoderParams &p = active_;
  const bool matrix = p.matrix != 0;

  const float *ch[ac3::kAc3Slots];
  for (int c = 0; c < ac3::kAc3Slots; ++c) ch[c] = state.samples[c];
  // Surround delay: the surround samples and their mix level go through
  // lines of one length, so the level follows the delayed samples.
  const float *__restrict sl = sl_;
  if (matrix && surroundLevel_.Active() && acmod >= 4) {
    for (int j = 0; j < 2; ++j) {
      const int slot = kSurroundSlots[acmod][j];
      if (slot < 0) continue;
      surround_[j].Run(state.samples[slot], work_[slot]);
      ch[slot] = work_[slot];
    }
    for (int i = 0; i < n; ++i) levelIn_[i] = slevel;
    surroundLevel_.Run(levelIn_, sl_);
  } else {
    for (int i = 0; i < n; ++i) sl_[i] = slevel;
  }

  const float g = p.gain, f = p.frontLevel, s = p.surroundLevel, x = p.crossLevel, c = p.centreLevel;
  float *__restrict lo = lo_;
  float *__restrict ro = ro_;
  switch (acmod) {
    case 2:
      std::memcpy(lo, ch[0], sizeof lo_);
      std::memcpy(ro, ch[1], sizeof ro_);
      break;
    case 3: {
      const float *__restrict L = ch[0], *__restrict C = ch[1], *__restrict R = ch[2];
      for (int i = 0; i < n; ++i) {
        lo[i] = f * L[i] + c * cl * C[i];
        ro[i] = f * R[i] + c * cl * C[i];
      }
      break;
    }
    case 4: {
      const float *__restrict L = ch[0], *__restrict R = ch[1], *__restrict S = ch[2];
      if (matrix) {
        for (int i = 0; i < n; ++i) {
          lo[i] = 0.4142f * L[i] + sl[i] * S[i];
          ro[i] = 0.4142f * R[i] - sl[i] * S[i];
        }
      } else {
        for (int i = 0; i < n; ++i) {
          lo[i] = f * L[i] + s * sl[i] * S[i];
          ro[i] = f * R[i] + s * sl[i] * S[i];
        }
      }
      break;
    }
    case 5: {
      const float *__restrict L = ch[0], *__restrict C = ch[1], *__restrict R = ch[2], *__restrict S = ch[3];
      if (matrix) {
        for (int i = 0; i < n; ++i) {
          lo[i] = 0.4142f * L[i] + cl * C[i] + sl[i] * S[i];
          ro[i] = 0.4142f * R[i] + cl * C[i] - sl[i] * S[i];
        }
      } else {
        for (int i = 0; i < n; ++i) {
          lo[i] = f * L[i] + c * cl * C[i] + s * sl[i] * S[i];
          ro[i] = f * R[i] + c * cl * C[i] + s * sl[i] * S[i];
        }
      }
      break;
    }
    case 6: {
      const float *__restrict L = ch[0], *__restrict R = ch[1], *__restrict Ls = ch[2], *__restrict Rs = ch[3];
      if (matrix) {
        for (int i = 0; i < n; ++i) {
          lo[i] = 0.4142f * L[i] + sl[i] * (Ls[i] + Rs[i]);
          ro[i] = 0.4142f * R[i] - sl[i] * (Ls[i] + Rs[i]);
        }
      } else {
        for (int i = 0; i < n; ++i) {
          lo[i] = f * L[i] + sl[i] * (s * Ls[i] + x * Rs[i]);
          ro[i] = f * R[i] + sl[i] * (x * Ls[i] + s * Rs[i]);
        }
      }
      break;
    }
    default: {  // 7
      const float *__restrict L = ch[0], *__restrict C = ch[1], *__restrict R = ch[2], *__restrict Ls = ch[3], *__restrict Rs = ch[4];
      if (matrix) {
        // The LFE slot holds zeros when the stream has none.
        const float *E = state.samples[in.lfeon && in.nfchans < ac3::kAc3Slots ? in.nfchans : ac3::kAc3Slots - 1];
        SurroundMatrix7(L, C, R, Ls, Rs, p.lfe != 0 ? E : nullptr, sl, cl, g, lo, ro);
      } else {
        for (int i = 0; i < n; ++i) {
          lo[i] = f * L[i] + c * cl * C[i] + sl[i] * (s * Ls[i] + x * Rs[i]);
          ro[i] = f * R[i] + c * cl * C[i] + sl[i] * (x * Ls[i] + s * Rs[i]);
        }
      }
      break;
    }
  }

  // Clamp to +-0.5 / gain, swap, scale by K x gain, truncate.
  const float K = (acmod == 2 || (acmod == 5 && matrix)) ? 65535.0f : 65355.0f;
  const float lim = std::fabs(0.5f / g);
  if (p.swap != 0)
    ToStereo(ro, lo, lim, K, g, out, wide);
  else
    ToStereo(lo, ro, lim, K, g, out, wide);
}

namespace {

// One pass over samples [from, 256): the matrix sums of `base`, plus the LFE
// weighted by l5 / r5 when present, scaled by 1/k when k > 1.
template <typename Base>
inline void SumPass(Base base, const float *__restrict lfe, float l5, float r5, bool scale, float inv,
                    int from, float *__restrict lo, float *__restrict ro) {
  constexpr int n = ac3::kAc3BlockSamples;
  if (lfe != nullptr && scale) {
    for (int i = from; i < n; ++i) {
      float a, b;
      base(i, a, b);
      a += l5 * lfe[i];
      b += r5 * lfe[i];
      lo[i] = a * inv;
      ro[i] = b * inv;
    }
  } else if (scale) {
    for (int i = from; i < n; ++i) {
      float a, b;
      base(i, a, b);
      lo[i] = a * inv;
      ro[i] = b * inv;
    }
  } else {
    for (int i = from; i < n; ++i) {
      float a, b;
      base(i, a, b);
      if (lfe != nullptr) {
        a += l5 * lfe[i];
        b += r5 * lfe[i];
      }
      lo[i] = a;
      ro[i] = b;
    }
  }
}

// Matrix sums of samples [from, 256) with the current coefficients. The
// coefficients are the whole downmix: the stream's centre and surround mix
// levels are not applied on top, so each channel reaches the output with the
// weight given for it.
void MatrixSums(int acmod, const float *const *s, const float *lfe, const float *L, const float *R,
                bool scale, float inv, int from, float *lo, float *ro) {
  const float l0 = L[0], l1 = L[1], l2 = L[2], l3 = L[3], l4 = L[4], l5 = L[5];
  const float r0 = R[0], r1 = R[1], r2 = R[2], r3 = R[3], r4 = R[4], r5 = R[5];
  const float *__restrict s0 = s[0];
  const float *__restrict s1 = s[1];
  const float *__restrict s2 = s[2];
  const float *__restrict s3 = s[3];
  const float *__restrict s4 = s[4];
  switch (acmod) {
    case 0:
    case 1:
      SumPass([&](int i, float &a, float &b) { a = l0 * s0[i]; b = -a; }, lfe, l5, r5, scale, inv, from, lo, ro);
      break;
    case 2:
      SumPass([&](int i, float &a, float &b) {
        a = l0 * s0[i] + l2 * s1[i];
        b = r0 * s0[i] + r2 * s1[i];
      }, lfe, l5, r5, scale, inv, from, lo, ro);
      break;
    case 3:
      SumPass([&](int i, float &a, float &b) {
        a = l0 * s0[i] + l1 * s1[i] + l2 * s2[i];
        b = r0 * s0[i] + r1 * s1[i] + r2 * s2[i];
      }, lfe, l5, r5, scale, inv, from, lo, ro);
      break;
    case 4:
      SumPass([&](int i, float &a, float &b) {
        a = l0 * s0[i] + l2 * s1[i] + l3 * s2[i];
        b = r0 * s0[i] + r2 * s1[i] + r3 * s2[i];
      }, lfe, l5, r5, scale, inv, from, lo, ro);
      break;
    case 5:
      SumPass([&](int i, float &a, float &b) {
        a = l0 * s0[i] + l1 * s1[i] + l2 * s2[i] + l3 * s3[i];
        b = r0 * s0[i] + r1 * s1[i] + r2 * s2[i] + r3 * s3[i];
      }, lfe, l5, r5, scale, inv, from, lo, ro);
      break;
    case 6:
      SumPass([&](int i, float &a, float &b) {
        a = l0 * s0[i] + l2 * s1[i] + l3 * s2[i] + l4 * s3[i];
        b = r0 * s0[i] + r2 * s1[i] + r3 * s2[i] + r4 * s3[i];
      }, lfe, l5, r5, scale, inv, from, lo, ro);
      break;
    default:
      SumPass([&](int i, float &a, float &b) {
        a = l0 * s0[i] + l1 * s1[i] + l2 * s2[i] + l3 * s3[i] + l4 * s4[i];
        b = r0 * s0[i] + r1 * s1[i] + r2 * s2[i] + r3 * s3[i] + r4 * s4[i];
      }, lfe, l5, r5, scale, inv, from, lo, ro);
      break;
  }
}

}  // namespace

void Mixer::MixMatrix(const ac3::Ac3DecoderState &state, MatrixParams &m, int16_t *out, int32_t *wide) {
  const ac3::Ac3StreamInfo &in = state.info;
  const int acmod = in.acmod & 7;
  constexpr int n = ac3::kAc3BlockSamples;
  const float *ch[ac3::kAc3Slots];
  for (int slot = 0; slot < ac3::kAc3Slots; ++slot) {
    ch[slot] = state.samples[slot];
    if (!slotLine_[slot].Active()) continue;
    slotLine_[slot].Run(state.samples[slot], work_[slot]);
    ch[slot] = work_[slot];
  }
  static constexpr int kInputs[8] = {1, 1, 2, 3, 3, 4, 4, 5};
  const bool hasLfe = in.lfeon != 0 && in.nfchans < ac3::kAc3Slots;
  const int k = kInputs[acmod] + (hasLfe ? 1 : 0);
  const float inv = 1.0f / static_cast<float>(k);
  const float *lfe = hasLfe ? ch[in.nfchans] : nullptr;

  // The limiter: a sample whose peak exceeds 0.5 lowers the whole matrix
  // (and the running gain) for every later sample; that sample stays as it is.
  int from = 0;
  while (from < n) {
    MatrixSums(acmod, ch, lfe, m.L, m.R, k > 1, inv, from, lo_, ro_);
    if (m.A == 0) break;
    int over = 0;
    for (int i = from; i < n; ++i) over |= (std::fabs(lo_[i]) > 0.5f) | (std::fabs(ro_[i]) > 0.5f);
    if (over == 0) break;
    int i = from;
    for (; i < n; ++i) {
      const float a = std::fabs(lo_[i]), b = std::fabs(ro_[i]);
      const float peak = a > b ? a : b;
      if (peak > 0.5f) {
        const float factor = 0.5f / peak;
        for (int j = 0; j < 6; ++j) {
          m.L[j] *= factor;
          m.R[j] *= factor;
        }
        runningGain_ *= factor;
        break;
      }
    }
    from = i + 1;
  }
  ToStereo(lo_, ro_, 0.5f, 65535.0f, 1.0f, out, wide);
}

}  // namespace fx::aurin
