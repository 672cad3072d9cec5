// Synthesis: the 512-sample and the pair of 256-sample inverse transforms of
// A/52 7.9.4 (complex IFFT of 128 or 2 x 64 points between the pre- and
// post-twiddles), windowing and overlap-add without the standard's factor 2.
#include "ac3_internal.h"

namespace ac3 {
namespace {

// In-place complex inverse FFT (exp(+j...)) of n points whose input is in
// bit-reversed order; separate real and imaginary arrays.
void InverseFft(float *__restrict re, float *__restrict im, int n, const TransformTables &t) {
  for (int i = 0; i < n; i += 4) {
    // Two radix-2 stages at once: lengths 2 and 4 (twiddle +j).
    const float a0r = re[i] + re[i + 1], a0i = im[i] + im[i + 1];
    const float a1r = re[i] - re[i + 1], a1i = im[i] - im[i + 1];
    const float b0r = re[i + 2] + re[i + 3], b0i = im[i + 2] + im[i + 3];
    const float b1r = re[i + 2] - re[i + 3], b1i = im[i + 2] - im[i + 3];
    re[i] = a0r + b0r;
    im[i] = a0i + b0i;
    re[i + 2] = a0r - b0r;
    im[i + 2] = a0i - b0i;
    // (b1r + j b1i) * j = -b1i + j b1r
    re[i + 1] = a1r - b1i;
    im[i + 1] = a1i + b1r;
    re[i + 3] = a1r + b1i;
    im[i + 3] = a1i - b1r;
  }
  for (int h = 4; h < n; h <<= 1) {
    const float *__restrict wr = t.rootRe + h;
    const float *__restrict wi = t.rootIm + h;
    for (int base = 0; base < n; base += 2 * h) {
      float *__restrict ar = re + base;
      float *__restrict ai = im + base;
      float *__restrict br = re + base + h;
      float *__restrict bi = im + base + h;
      for (int k = 0; k < h; ++k) {
        const float xr = br[k] * wr[k] - bi[k] * wi[k];
        const float xi = br[k] * wi[k] + bi[k] * wr[k];
        br[k] = ar[k] - xr;
        bi[k] = ai[k] - xi;
        ar[k] = ar[k] + xr;
        ai[k] = ai[k] + xi;
      }
    }
  }
}

void Imdct512(float *__restrict data, float *__restrict delay, float (*work)[128],
              const TransformTables &t) {
  float *__restrict zr = work[0];
  float *__restrict zi = work[1];
  for (int k = 0; k < 128; ++k) {
    const float a = data[255 - 2 * k], b = data[2 * k];
    const int idx = t.bitrev128[k];
    zr[idx] = a * t.xcos1[k] - b * t.xsin1[k];
    zi[idx] = b * t.xcos1[k] + a * t.xsin1[k];
  }
  InverseFft(zr, zi, 128, t);
  float *__restrict yr = work[2];
  float *__restrict yi = work[3];
  for (int n = 0; n < 128; ++n) {
    yr[n] = zr[n] * t.xcos1[n] - zi[n] * t.xsin1[n];
    yi[n] = zi[n] * t.xcos1[n] + zr[n] * t.xsin1[n];
  }
  const float *w = t.window;
  for (int n = 0; n < 64; ++n) {
    data[2 * n] = -yi[64 + n] * w[2 * n] + delay[2 * n];
    data[2 * n + 1] = yr[63 - n] * w[2 * n + 1] + delay[2 * n + 1];
    data[128 + 2 * n] = -yr[n] * w[128 + 2 * n] + delay[128 + 2 * n];
    data[128 + 2 * n + 1] = yi[127 - n] * w[128 + 2 * n + 1] + delay[128 + 2 * n + 1];
  }
  for (int n = 0; n < 64; ++n) {
    delay[2 * n] = -yr[64 + n] * w[255 - 2 * n];
    delay[2 * n + 1] = yi[63 - n] * w[254 - 2 * n];
    delay[128 + 2 * n] = yi[n] * w[127 - 2 * n];
    delay[128 + 2 * n + 1] = -yr[127 - n] * w[126 - 2 * n];
  }
}

void Imdct256Pair(float *__restrict data, float *__restrict delay, float (*work)[128],
                  const TransformTables &t) {
  // work[0]/[1]: first transform (even coefficients), work[2]/[3]: second (odd),
  // each 64 complex values; the upper halves hold the post-twiddled results.
  float *z1r = work[0], *z1i = work[1], *z2r = work[2], *z2i = work[3];
  for (int k = 0; k < 64; ++k) {
    const int idx = t.bitrev64[k];
    const float a1 = data[254 - 4 * k], b1 = data[4 * k];
    const float a2 = data[255 - 4 * k], b2 = data[4 * k + 1];
    z1r[idx] = a1 * t.xcos2[k] - b1 * t.xsin2[k];
    z1i[idx] = b1 * t.xcos2[k] + a1 * t.xsin2[k];
    z2r[idx] = a2 * t.xcos2[k] - b2 * t.xsin2[k];
    z2i[idx] = b2 * t.xcos2[k] + a2 * t.xsin2[k];
  }
  InverseFft(z1r, z1i, 64, t);
  InverseFft(z2r, z2i, 64, t);
  float *y1r = work[0] + 64, *y1i = work[1] + 64, *y2r = work[2] + 64, *y2i = work[3] + 64;
  for (int n = 0; n < 64; ++n) {
    y1r[n] = z1r[n] * t.xcos2[n] - z1i[n] * t.xsin2[n];
    y1i[n] = z1i[n] * t.xcos2[n] + z1r[n] * t.xsin2[n];
    y2r[n] = z2r[n] * t.xcos2[n] - z2i[n] * t.xsin2[n];
    y2i[n] = z2i[n] * t.xcos2[n] + z2r[n] * t.xsin2[n];
  }
  const float *w = t.window;
  for (int n = 0; n < 64; ++n) {
    data[2 * n] = -y1i[n] * w[2 * n] + delay[2 * n];
    data[2 * n + 1] = y1r[63 - n] * w[2 * n + 1] + delay[2 * n + 1];
    data[128 + 2 * n] = -y1r[n] * w[128 + 2 * n] + delay[128 + 2 * n];
    data[128 + 2 * n + 1] = y1i[63 - n] * w[128 + 2 * n + 1] + delay[128 + 2 * n + 1];
  }
  for (int n = 0; n < 64; ++n) {
    delay[2 * n] = -y2r[n] * w[255 - 2 * n];
    delay[2 * n + 1] = y2i[63 - n] * w[254 - 2 * n];
    delay[128 + 2 * n] = y2i[n] * w[127 - 2 * n];
    delay[128 + 2 * n + 1] = -y2r[63 - n] * w[126 - 2 * n];
  }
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

}  // namespace ac3
