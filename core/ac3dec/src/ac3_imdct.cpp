// Synthesis: the 512-sample and the pair of 256-sample inverse transforms of
// A/52 7.9.4 (complex IFFT of 128 or 2 x 64 points between the pre- and
// post-twiddles), windowing and overlap-add without the standard's factor 2.
#include <cstring>

#include "ac3_internal.h"

namespace fx::ac3 {
namespace {

// The transforms are built for AVX2 as well as for the x86-64 baseline; the
// loader picks the one the processor runs. Both do the same operations in the
// same order (no fused multiply-add), so they give identical samples.
// FX_AC3_NO_MULTIVERSION (CMake FERROX_MULTIVERSION=OFF) keeps the baseline
// only, for tools whose runtime cannot run the loader's resolvers.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(FX_AC3_NO_MULTIVERSION)
#define FX_AC3_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define FX_AC3_VECTOR_CLONES
#endif

// In-place complex inverse FFT (exp(+j...)) of n points, decimation in
// frequency: input in natural order, output in bit-reversed order. Separate
// real and imaginary arrays; every stage but the last two vectorises.
inline __attribute__((always_inline)) void InverseFft(float *__restrict re, float *__restrict im,
                                                      int n, const TransformTables &t) {
  for (int h = n / 2; h >= 4; h >>= 1) {
    const float *__restrict wr = t.rootRe + h;
    const float *__restrict wi = t.rootIm + h;
    for (int base = 0; base < n; base += 2 * h) {
      float *__restrict ar = re + base;
      float *__restrict ai = im + base;
      float *__restrict br = re + base + h;
      float *__restrict bi = im + base + h;
      for (int k = 0; k < h; ++k) {
        const float dr = ar[k] - br[k], di = ai[k] - bi[k];
        ar[k] = ar[k] + br[k];
        ai[k] = ai[k] + bi[k];
        br[k] = dr * wr[k] - di * wi[k];
        bi[k] = dr * wi[k] + di * wr[k];
      }
    }
  }
  for (int i = 0; i < n; i += 4) {
    // The last two stages at once: half lengths 2 (twiddles 1, +j) and 1.
    const float s0r = re[i] + re[i + 2], s0i = im[i] + im[i + 2];
    const float d0r = re[i] - re[i + 2], d0i = im[i] - im[i + 2];
    const float s1r = re[i + 1] + re[i + 3], s1i = im[i + 1] + im[i + 3];
    // (x1 - x3) * j
    const float d1r = -(im[i + 1] - im[i + 3]), d1i = re[i + 1] - re[i + 3];
    re[i] = s0r + s1r;
    im[i] = s0i + s1i;
    re[i + 1] = s0r - s1r;
    im[i + 1] = s0i - s1i;
    re[i + 2] = d0r + d1r;
    im[i + 2] = d0i + d1i;
    re[i + 3] = d0r - d1r;
    im[i + 3] = d0i - d1i;
  }
}

// Four floats; GCC and clang vector extensions (no processor-specific code).
typedef float V4 __attribute__((vector_size(16)));

inline V4 Load(const float *p) {
  V4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store(float *p, V4 v) { std::memcpy(p, &v, sizeof v); }
inline V4 Reverse(V4 v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); }
inline V4 Gather(const float *p, const uint8_t *idx) { return V4{p[idx[0]], p[idx[1]], p[idx[2]], p[idx[3]]}; }

// Window and de-interleave one quarter: out[2n] = a[n] * w[2n] and
// out[2n + 1] = b[63 - n] * w[2n + 1] for n = 0..63, plus add[] when given.
// The signs of A/52's formulas are folded into the window tables.
inline void WindowQuarter(float *__restrict out, const float *a, const float *b, const float *w,
                          const float *add) {
  for (int n = 0; n < 64; n += 4) {
    const V4 va = Load(a + n);
    const V4 vb = Reverse(Load(b + 60 - n));
    V4 lo = __builtin_shufflevector(va, vb, 0, 4, 1, 5) * Load(w + 2 * n);
    V4 hi = __builtin_shufflevector(va, vb, 2, 6, 3, 7) * Load(w + 2 * n + 4);
    if (add != nullptr) {
      lo += Load(add + 2 * n);
      hi += Load(add + 2 * n + 4);
    }
    Store(out + 2 * n, lo);
    Store(out + 2 * n + 4, hi);
  }
}

// Post-twiddle of a bit-reversed FFT result: y[n] = z[bitrev[n]] * (xcos[n] + j xsin[n]).
inline void PostTwiddle(const float *zr, const float *zi, float *__restrict yr, float *__restrict yi,
                        const float *xc, const float *xs, const uint8_t *bitrev, int n) {
  for (int k = 0; k < n; k += 4) {
    const V4 r = Gather(zr, bitrev + k), i = Gather(zi, bitrev + k);
    const V4 c = Load(xc + k), s = Load(xs + k);
    Store(yr + k, r * c - i * s);
    Store(yi + k, i * c + r * s);
  }
}

FX_AC3_VECTOR_CLONES void Imdct512(float *__restrict data, float *__restrict delay,
                                   float (*work)[128], const TransformTables &t) {
  float *__restrict zr = work[0];
  float *__restrict zi = work[1];
  // Z[k] = (X[255 - 2k] xcos1[k] - X[2k] xsin1[k]) + j (X[2k] xcos1[k] + X[255 - 2k] xsin1[k])
  for (int k = 0; k < 128; k += 4) {
    const V4 b = __builtin_shufflevector(Load(data + 2 * k), Load(data + 2 * k + 4), 0, 2, 4, 6);
    const V4 a = __builtin_shufflevector(Load(data + 252 - 2 * k), Load(data + 248 - 2 * k), 3, 1, 7, 5);
    const V4 c = Load(t.xcos1 + k), s = Load(t.xsin1 + k);
    Store(zr + k, a * c - b * s);
    Store(zi + k, b * c + a * s);
  }
  InverseFft(zr, zi, 128, t);
  float *__restrict yr = work[2];
  float *__restrict yi = work[3];
  PostTwiddle(zr, zi, yr, yi, t.xcos1, t.xsin1, t.bitrev128, 128);
  WindowQuarter(data, yi + 64, yr, t.winData, delay);
  WindowQuarter(data + 128, yr, yi + 64, t.winData + 128, delay + 128);
  WindowQuarter(delay, yr + 64, yi, t.winDelay, nullptr);
  WindowQuarter(delay + 128, yi, yr + 64, t.winDelay + 128, nullptr);
}

FX_AC3_VECTOR_CLONES void Imdct256Pair(float *__restrict data, float *__restrict delay,
                                       float (*work)[128], const TransformTables &t) {
  // work[0]/[1]: first transform (even coefficients), work[2]/[3]: second (odd),
  // each 64 complex values; the upper halves hold the post-twiddled results.
  float *z1r = work[0], *z1i = work[1], *z2r = work[2], *z2i = work[3];
  for (int k = 0; k < 64; k += 4) {
    // Columns of the 4 x 4 blocks X[4k..4k+15] (b1, b2) and X[240-4k..255-4k] (a1, a2).
    const V4 f0 = Load(data + 4 * k), f1 = Load(data + 4 * k + 4), f2 = Load(data + 4 * k + 8),
             f3 = Load(data + 4 * k + 12);
    const V4 f01 = __builtin_shufflevector(f0, f1, 0, 1, 4, 5);
    const V4 f23 = __builtin_shufflevector(f2, f3, 0, 1, 4, 5);
    const V4 b1 = __builtin_shufflevector(f01, f23, 0, 2, 4, 6);
    const V4 b2 = __builtin_shufflevector(f01, f23, 1, 3, 5, 7);
    const V4 g0 = Load(data + 252 - 4 * k), g1 = Load(data + 248 - 4 * k),
             g2 = Load(data + 244 - 4 * k), g3 = Load(data + 240 - 4 * k);
    const V4 g01 = __builtin_shufflevector(g0, g1, 2, 3, 6, 7);
    const V4 g23 = __builtin_shufflevector(g2, g3, 2, 3, 6, 7);
    const V4 a1 = __builtin_shufflevector(g01, g23, 0, 2, 4, 6);
    const V4 a2 = __builtin_shufflevector(g01, g23, 1, 3, 5, 7);
    const V4 c = Load(t.xcos2 + k), s = Load(t.xsin2 + k);
    Store(z1r + k, a1 * c - b1 * s);
    Store(z1i + k, b1 * c + a1 * s);
    Store(z2r + k, a2 * c - b2 * s);
    Store(z2i + k, b2 * c + a2 * s);
  }
  InverseFft(z1r, z1i, 64, t);
  InverseFft(z2r, z2i, 64, t);
  float *y1r = work[0] + 64, *y1i = work[1] + 64, *y2r = work[2] + 64, *y2i = work[3] + 64;
  PostTwiddle(z1r, z1i, y1r, y1i, t.xcos2, t.xsin2, t.bitrev64, 64);
  PostTwiddle(z2r, z2i, y2r, y2i, t.xcos2, t.xsin2, t.bitrev64, 64);
  WindowQuarter(data, y1i, y1r, t.winData, delay);
  WindowQuarter(data + 128, y1r, y1i, t.winData + 128, delay + 128);
  WindowQuarter(delay, y2r, y2i, t.winDelay, nullptr);
  WindowQuarter(delay + 128, y2i, y2r, t.winDelay + 128, nullptr);
}

}  // namespace

void SynthesizeBlock(Ac3DecoderState *s, Private *p) {
  const TransformTables &t = Transforms();
  const int nfchans = s->info.nfchans;
  for (int ch = 0; ch < nfchans; ++ch) {
    if (p->ab.blksw[ch])
      Imdct256Pair(s->samples[ch], p->delay[ch], p->work, t);
    else
      Imdct512(s->samples[ch], p->delay[ch], p->work, t);
  }
  if (s->info.lfeon) Imdct512(s->samples[nfchans], p->delay[nfchans], p->work, t);
}

}  // namespace fx::ac3
