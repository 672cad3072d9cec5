// Audio-block decoding: parse, exponents, bit allocation, mantissas with
// grouping and dither, coupling and rematrixing (A/52 sections 5.4.3 and 7).
#include <algorithm>
#include <cstring>

#include "ac3_internal.h"

namespace fx::ac3 {
namespace {

// ---- Grouped mantissa tables (values in 16-bit fixed point).

// Invalid codes map to zeros (the frame is broken anyway).
struct GroupTables {
  // Lookup tables for grouped mantissas. g3 is indexed by a 5-bit group code, of which 27 (3^3)
  // are valid. g5 and g11 take 7-bit codes, with 125 and 121 valid. Rows for the other codes stay
  // zero.
  int16_t g3[32][3];
  int16_t g5[128][3];
  int16_t g11[128][2];
  int16_t q7[8];
  int16_t q15[16];
  // Everything is zero-initialised first, so any code the loops below do not fill yields zeros.
  constexpr GroupTables() : g3{}, g5{}, g11{}, q7{}, q15{} {
    for (int v = 0; v < 7; ++v) q7[v] = kQ7[v];
    for (int v = 0; v < 15; ++v) q15[v] = kQ15[v];
    // Each code is split into base-3 digits, most significant first. For example, v = 17 gives
    // 17/9 = 1, (17%9)/3 = 2 and 17%3 = 2, that is 0, 21845, 21845.
    for (int v = 0; v < 27; ++v) {
      g3[v][0] = kQ3[v / 9];
      g3[v][1] = kQ3[(v % 9) / 3];
      g3[v][2] = kQ3[v % 3];
    }
    for (int v = 0; v < 125; ++v) {
      g5[v][0] = kQ5[v / 25];
      g5[v][1] = kQ5[(v % 25) / 5];
      g5[v][2] = kQ5[v % 5];
    }
    // Each code is split into two base-11 digits. For example, v = 60 gives 60/11 = 5 and 60%11 =
    // 5, so both values are 0.
    for (int v = 0; v < 121; ++v) {
      g11[v][0] = kQ11[v / 11];
      g11[v][1] = kQ11[v % 11];
    }
  }
  // The levels are k/n of 32768, truncated: 21845 is 2/3, 26214 is 4/5, 29789 is 10/11, 28086 is
  // 6/7 and 30583 is 14/15 of 32768.
  static constexpr int16_t kQ3[3] = {-21845, 0, 21845};
  static constexpr int16_t kQ5[5] = {-26214, -13107, 0, 13107, 26214};
  static constexpr int16_t kQ11[11] = {-29789, -23831, -17873, -11915, -5957, 0,
                                       5957,   11915,  17873,  23831,  29789};
  static constexpr int16_t kQ7[7] = {-28086, -18724, -9362, 0, 9362, 18724, 28086};
  static constexpr int16_t kQ15[15] = {-30583, -26214, -21845, -17476, -13107, -8738, -4369, 0,
                                       4369,   8738,   13107,  17476,  21845,  26214, 30583};
};
// One compile-time instance, shared by every decoder and thread; it is only ever read.
constexpr GroupTables kGroups;

// Mantissa reader with the grouping state of one block.
// Holds its own copy of the bit reader so the position stays in a register
// while mantissas are stored; the caller copies the position back.
struct MantissaReader {
  // DecodeMantissas copies this position back into the block's reader once all mantissas are read.
  BitReader br;
  // Sticky flag for an invalid code. It is only checked after all mantissas of the block, so one
  // bad code rejects the whole block.
  bool bad = false;
  // A pointer to the current group's row and the count of values still unused from it. The reader
  // is built once per block, so a group started in one channel continues into the next bin or
  // channel that uses the same bap.
  const int16_t *pend1 = nullptr;  // pending 3-level values
  int left1 = 0;
  const int16_t *pend2 = nullptr;  // 5-level
  int left2 = 0;
  const int16_t *pend4 = nullptr;  // 11-level
  int left4 = 0;

  explicit MantissaReader(const BitReader &r) : br(r) {}

  // Value of one non-zero bap, signed 16-bit fixed point.
  inline int Read(int bap) {
    if (bap >= 6) {
      const int bits = kMantBits[bap];
      // bap 6 and up are plain signed mantissas of kMantBits[bap] bits, shifted up to 16-bit
      // scale. For example, 5 bits holding -3 give -3 × 2048 = -6144.
      return br.GetSigned(bits) * (1 << (16 - bits));
    }
    // The grouped quantisers read a new group only every second or third
    // value; the choice is made without branches (peek, then advance or not),
    // since it follows no pattern the processor could predict.
    switch (bap) {
      case 1: {
        // The 5 bits are always peeked, but the position only moves when a new group is due. An
        // out-of-range peek counts as bad only in that case.
        const uint32_t v = br.Peek(5);
        const bool need = left1 == 0;
        br.pos += need ? 5u : 0u;
        bad = bad | (need & (v > 26));
        pend1 = need ? kGroups.g3[v] : pend1;
        left1 = need ? 3 : left1;
        // With left1 at 3, 2 and 1 this reads index 0, 1 and 2 of the row. The post-decrement uses
        // up one value.
        return pend1[3 - left1--];
      }
      case 2: {
        const uint32_t v = br.Peek(7);
        const bool need = left2 == 0;
        br.pos += need ? 7u : 0u;
        bad = bad | (need & (v > 124));
        pend2 = need ? kGroups.g5[v] : pend2;
        left2 = need ? 3 : left2;
        return pend2[3 - left2--];
      }
      case 3: {
        // 7-level symmetric code in 3 bits; the value 7 is invalid.
        const uint32_t v = br.Get(3);
        bad = bad | (v > 6);
        return kGroups.q7[v];
      }
      case 4: {
        const uint32_t v = br.Peek(7);
        const bool need = left4 == 0;
        br.pos += need ? 7u : 0u;
        bad = bad | (need & (v > 120));
        pend4 = need ? kGroups.g11[v] : pend4;
        left4 = need ? 2 : left4;
        // An 11-level group holds two values, so the index runs 0, 1.
        return pend4[2 - left4--];
      }
      case 5: {
        // 15-level code in 4 bits; the value 15 is invalid.
        const uint32_t v = br.Get(4);
        bad = bad | (v > 14);
        return kGroups.q15[v];
      }
      default:
        // bap 0 never gets here, because callers substitute dither or zero for it.
        return 0;
    }
  }
};

// out[i] = mant[i] * 2^-(15 + exp[i]); the scale is built from its exponent
// bits so the loop vectorises.
void ScaleMantissas(const int32_t *__restrict mant, const uint8_t *__restrict exp,
                    float *__restrict out, int n) {
  // The float exponent field 112 - exp gives 2^(112-127-exp) = 2^-(15+exp), which stays a normal
  // float for exp 0..24. For example, exp 0 and mant 16384 give 0.5.
  for (int i = 0; i < n; ++i) {
    const uint32_t bits = static_cast<uint32_t>(112 - exp[i]) << 23;
    float scale;
    std::memcpy(&scale, &bits, sizeof scale);
    out[i] = static_cast<float>(mant[i]) * scale;
  }
}

// ---- Exponents.

// Decodes `ngrps` 7-bit groups starting from `prev`, writing each exponent
// `rep` times from `out`. Invalid groups and exponents outside 0..24 set `bad`;
// stored values are kept within 0..24.
void DecodeExponents(BitReader &br, int prev, int ngrps, int rep, uint8_t *out, bool &bad) {
  // Each 7-bit group codes three successive differences through kExpGroups. `rep` is 1, 2 or 4 for
  // the D15, D25 and D45 strategies. Only the stored copy is clamped; the running `prev` keeps the
  // unclamped sum.
  for (int g = 0; g < ngrps; ++g) {
    uint32_t v = br.Get(7);
    // Decoding goes on after a bad group, so the bit position still matches the coded length. The
    // caller then drops the block through `bad`.
    if (v > 124) bad = true;
    const Triple &t = kExpGroups[v];
    const int d[3] = {t.a, t.b, t.c};
    for (int i = 0; i < 3; ++i) {
      prev += d[i];
      int e = prev;
      // The unsigned compare catches both negative values and values above 24 in one test.
      if (static_cast<unsigned>(e) > 24u) {
        bad = true;
        e = e < 0 ? 0 : 24;
      }
      for (int r = 0; r < rep; ++r) *out++ = static_cast<uint8_t>(e);
    }
  }
}

// ---- Bit allocation (A/52 7.2.2).

struct AllocParams {
  int sdecay, fdecay, sgain, dbknee, floor;
  int fscod;
};

// Adds two log-domain powers: the larger value plus a kLatab correction, indexed by half their
// difference and capped at 255. Equal inputs use kLatab[0].
inline int LogAdd(int a, int b) {
  int c = a - b;
  int address = std::min(std::abs(c) >> 1, 255);
  return c >= 0 ? a + kLatab[address] : b + kLatab[address];
}

// Low-frequency compensation for one band. A next band exactly 256 higher sets a fixed value (384
// below band 7, 320 below band 20). A falling band lowers it by 64, and from band 20 on it falls
// by 128 each band. It never drops below 0.
inline int CalcLowcomp(int a, int b0, int b1, int bin) {
  if (bin < 7) {
    if (b0 + 256 == b1)
      a = 384;
    else if (b0 > b1)
      a = std::max(0, a - 64);
  } else if (bin < 20) {
    if (b0 + 256 == b1)
      a = 320;
    else if (b0 > b1)
      a = std::max(0, a - 64);
  } else {
    a = std::max(0, a - 128);
  }
  return a;
}

struct DeltaInfo {
  // Only modes 0 and 1 apply a delta; Allocate ignores the others.
  int mode;  // deltbae: 0 reuse, 1 new, 2/3 none
  int nseg;
  const uint8_t *offst, *len, *ba;
};

// Computes bap[start..end-1] from exp[start..end-1].
void Allocate(const uint8_t *exp, uint8_t *bap, int start, int end, const AllocParams &ap,
              int fgain, int snroffset, bool coupling, int fastleak, int slowleak,
              const DeltaInfo *delta) {
  // Follows the A/52 steps in order: PSD from exponents, band integration, excitation with fast
  // and slow leak, masking curve against the hearing threshold, delta changes, then the bap
  // lookup. psd holds up to 256 bins and the band arrays up to 50 bands.
  if (end <= start) return;
  int16_t psd[256];
  int bndpsd[50], excite[50], mask[50];
  // Each exponent step lowers the PSD by 128: exp 0 gives 3072 and exp 24 gives 0.
  for (int bin = start; bin < end; ++bin) psd[bin] = static_cast<int16_t>(3072 - (exp[bin] << 7));

  // Band integration.
  int j = start, k = kMasktab[start], lastbin;
  // Combines the bins of each band with LogAdd, from the band of `start` to the band of end-1. The
  // last band is cut off at `end`.
  do {
    lastbin = std::min<int>(kBndtab[k + 1], end);
    int v = psd[j++];
    for (; j < lastbin; ++j) v = LogAdd(v, psd[j]);
    bndpsd[k] = v;
    ++k;
  } while (end > lastbin);

  // Excitation.
  const int bndstrt = kMasktab[start];
  const int bndend = kMasktab[end - 1] + 1;
  int begin;
  // The non-coupled path. Bands 0 and 1 have no leak yet. When only seven bands are in range, band
  // 6 has no successor, so bndpsd[7] is neither read nor compared.
  if (!coupling) {
    int lowcomp = 0;
    lowcomp = CalcLowcomp(lowcomp, bndpsd[0], bndpsd[1], 0);
    excite[0] = bndpsd[0] - fgain - lowcomp;
    lowcomp = CalcLowcomp(lowcomp, bndpsd[1], bndpsd[2], 1);
    excite[1] = bndpsd[1] - fgain - lowcomp;
    begin = 7;
    // For bands 2..6 both leaks restart from the band itself. The loop stops after the first band
    // whose PSD does not exceed the next one's, and `begin` moves past it.
    for (int bin = 2; bin < 7; ++bin) {
      if (bndend != 7 || bin != 6) lowcomp = CalcLowcomp(lowcomp, bndpsd[bin], bndpsd[bin + 1], bin);
      fastleak = bndpsd[bin] - fgain;
      slowleak = bndpsd[bin] - ap.sgain;
      excite[bin] = fastleak - lowcomp;
      if (bndend != 7 || bin != 6) {
        if (bndpsd[bin] <= bndpsd[bin + 1]) {
          begin = bin + 1;
          break;
        }
      }
    }
    // Up to band 22 the leaks carry lowcomp. From 22 on, the common loop below runs without it. If
    // bndend is 22 or less, that loop does nothing.
    const int top = std::min(bndend, 22);
    for (int bin = begin; bin < top; ++bin) {
      if (bndend != 7 || bin != 6) lowcomp = CalcLowcomp(lowcomp, bndpsd[bin], bndpsd[bin + 1], bin);
      fastleak = std::max(fastleak - ap.fdecay, bndpsd[bin] - fgain);
      slowleak = std::max(slowleak - ap.sdecay, bndpsd[bin] - ap.sgain);
      excite[bin] = std::max(fastleak - lowcomp, slowleak);
    }
    begin = 22;
  } else {
    // Coupling starts at its first band with the leak values passed in by the caller.
    begin = bndstrt;
  }
  for (int bin = begin; bin < bndend; ++bin) {
    fastleak = std::max(fastleak - ap.fdecay, bndpsd[bin] - fgain);
    slowleak = std::max(slowleak - ap.sdecay, bndpsd[bin] - ap.sgain);
    excite[bin] = std::max(fastleak, slowleak);
  }

  // Masking curve.
  for (int bin = bndstrt; bin < bndend; ++bin) {
    int e = excite[bin];
    // Below dbknee the mask is raised by a quarter of the shortfall.
    if (bndpsd[bin] < ap.dbknee) e += (ap.dbknee - bndpsd[bin]) >> 2;
    // The mask never falls below the hearing threshold of the band at this sample rate.
    mask[bin] = std::max<int>(e, kHth[bin][ap.fscod]);
  }

  // Delta bit allocation.
  if (delta != nullptr && (delta->mode == 0 || delta->mode == 1)) {
    // Segment offsets count from the end of the previous segment. ba 0..3 maps to -4..-1 and ba
    // 4..7 to +1..+4, in steps of 128; e.g. ba 2 gives -256. Bands from 50 on are skipped.
    int band = 0;
    for (int seg = 0; seg <= delta->nseg; ++seg) {
      band += delta->offst[seg];
      int d = delta->ba[seg] >= 4 ? (delta->ba[seg] - 3) << 7 : (delta->ba[seg] - 4) << 7;
      for (int n = 0; n < delta->len[seg]; ++n, ++band)
        if (band < 50) mask[band] += d;
    }
  }

  // Bit allocation pointers.
  int i = start;
  j = kMasktab[start];
  do {
    lastbin = std::min<int>(kBndtab[j + 1], end);
    // The mask minus the SNR offset and floor is clamped at 0 and rounded down to a multiple of 32
    // (0x1fe0 keeps bits 5..12). The floor is then added back.
    int m = mask[j] - snroffset - ap.floor;
    if (m < 0) m = 0;
    m = (m & 0x1fe0) + ap.floor;
    for (; i < lastbin; ++i) {
      // The distance (psd - mask) / 32, limited to 0..63, selects the bap.
      int address = (psd[i] - m) >> 5;
      address = std::min(63, std::max(0, address));
      bap[i] = kBaptab[address];
    }
    ++j;
  } while (end > lastbin);
}

// Takes the process-wide dither position only when `need` is set, advances a local copy, and hands
// the final position back when destroyed. The sequence reference is always bound.
struct DitherLock {
  bool held;
  uint32_t pos;
  const DitherSequence &seq;
  explicit DitherLock(bool need) : held(need), pos(need ? DitherAcquire() : 0), seq(Dither()) {}
  ~DitherLock() {
    if (held) DitherRelease(pos);
  }
  int Next() { return NextDither(seq, pos); }
};

// ---- Parse (A/52 5.4.3).

// Block switch, dither and dynamic range flags, the coupling strategy and
// coordinates, and the rematrixing flags. False for a coupling range that
// ends before it begins.
bool ParseCouplingAndRematrix(const Ac3DecoderState *s, Private *p, BitReader &br) {
  // Fields are read in bitstream order; any reordering shifts every later field. A field the block
  // does not send keeps its value from the previous block in p->ab, e.g. the coupling strategy
  // while cplstre is 0.
  AudioBlock &ab = p->ab;
  const int nfchans = s->info.nfchans;
  const int acmod = s->info.acmod;
  for (int ch = 0; ch < nfchans; ++ch) ab.blksw[ch] = static_cast<uint8_t>(br.Get1());
  for (int ch = 0; ch < nfchans; ++ch) ab.dithflag[ch] = static_cast<uint8_t>(br.Get1());
  ab.dynrnge = static_cast<uint8_t>(br.Get1());
  if (ab.dynrnge) ab.dynrng = static_cast<uint8_t>(br.Get(8));
  if (acmod == 0) {
    ab.dynrng2e = static_cast<uint8_t>(br.Get1());
    if (ab.dynrng2e) ab.dynrng2 = static_cast<uint8_t>(br.Get(8));
  }
  ab.cplstre = static_cast<uint8_t>(br.Get1());
  if (ab.cplstre) {
    ab.cplinu = static_cast<uint8_t>(br.Get1());
    if (ab.cplinu) {
      for (int ch = 0; ch < nfchans; ++ch) ab.chincpl[ch] = static_cast<uint8_t>(br.Get1());
      if (acmod == 2) ab.phsflginu = static_cast<uint8_t>(br.Get1());
      ab.cplbegf = static_cast<uint8_t>(br.Get(4));
      ab.cplendf = static_cast<uint8_t>(br.Get(4));
      // cplbegf above cplendf + 2 would leave fewer than one subband. For example, cplbegf 2 and
      // cplendf 4 give 5 subbands over bins 61..120 (cplendmant 121 is exclusive).
      if (ab.cplbegf > ab.cplendf + 2) return false;
      ab.ncplsubnd = 3 + ab.cplendf - ab.cplbegf;
      ab.cplstrtmant = ab.cplbegf * 12 + 37;
      ab.cplendmant = ab.cplendf * 12 + 73;
      ab.ncplbnd = ab.ncplsubnd;
      ab.cplbndstrc[0] = 0;
      // Each set band-structure bit merges a subband into the band before it, leaving one band
      // fewer.
      for (int b = 1; b < ab.ncplsubnd; ++b) {
        ab.cplbndstrc[b] = static_cast<uint8_t>(br.Get1());
        ab.ncplbnd -= ab.cplbndstrc[b];
      }
    } else {
      // Without coupling, every channel is marked uncoupled, so later steps skip coupling for all
      // of them.
      std::memset(ab.chincpl, 0, sizeof ab.chincpl);
    }
  }
  const bool cplinu = ab.cplinu != 0;
  if (cplinu) {
    bool anyCoe = false;
    for (int ch = 0; ch < nfchans; ++ch) {
      if (!ab.chincpl[ch]) continue;
      // Coordinates are read only for coupled channels. A channel with cplcoe 0 keeps the
      // coordinates of an earlier block.
      ab.cplcoe[ch] = static_cast<uint8_t>(br.Get1());
      if (ab.cplcoe[ch]) {
        anyCoe = true;
        ab.mstrcplco[ch] = static_cast<uint8_t>(br.Get(2));
        for (int b = 0; b < ab.ncplbnd; ++b) {
          ab.cplcoexp[ch][b] = static_cast<uint8_t>(br.Get(4));
          ab.cplcomant[ch][b] = static_cast<uint8_t>(br.Get(4));
        }
      }
    }
    if (acmod == 2 && ab.phsflginu && anyCoe)
      for (int b = 0; b < ab.ncplbnd; ++b) ab.phsflg[b] = static_cast<uint8_t>(br.Get1());
  }
  if (acmod == 2) {
    ab.rematstr = static_cast<uint8_t>(br.Get1());
    if (ab.rematstr) {
      // 4 bands without coupling or when coupling begins above subband 2, 3 for cplbegf 1 or 2, 2
      // for cplbegf 0. Rematrix computes the same count and must stay in step with this.
      int n = (!cplinu || ab.cplbegf > 2) ? 4 : (ab.cplbegf > 0 ? 3 : 2);
      for (int b = 0; b < n; ++b) ab.rematflg[b] = static_cast<uint8_t>(br.Get1());
    }
  }
  return true;
}

// Exponent strategies, channel bandwidths and the exponents themselves.
// False for an invalid bandwidth code; invalid exponents set `bad`.
bool ParseExponents(const Ac3DecoderState *s, Private *p, BitReader &br, bool &bad) {
  AudioBlock &ab = p->ab;
  const int nfchans = s->info.nfchans;
  const int lfeon = s->info.lfeon;
  const bool cplinu = ab.cplinu != 0;
  if (cplinu) {
    ab.cplexpstr = static_cast<uint8_t>(br.Get(2));
    // The span is divided by the group width 3, 6 or 12 for strategies 1..3. For example, 60 bins
    // at strategy 1 give 20 groups.
    if (ab.cplexpstr)
      ab.ncplgrps = (ab.cplendmant - ab.cplstrtmant) / (3 << (ab.cplexpstr - 1));
  }
  for (int ch = 0; ch < nfchans; ++ch) ab.chexpstr[ch] = static_cast<uint8_t>(br.Get(2));
  if (lfeon) ab.lfeexpstr = static_cast<uint8_t>(br.Get1());
  for (int ch = 0; ch < nfchans; ++ch) {
    if (!ab.chexpstr[ch]) continue;
    if (cplinu && ab.chincpl[ch]) {
      // A coupled channel's own coefficients end where coupling begins, so no bandwidth code is
      // sent for it.
      ab.endmant[ch] = ab.cplstrtmant;
    } else {
      ab.chbwcod[ch] = static_cast<uint8_t>(br.Get(6));
      // Codes 0..60 give endmant 73..253; higher codes reject the block.
      if (ab.chbwcod[ch] > 60) return false;
      ab.endmant[ch] = ab.chbwcod[ch] * 3 + 73;
    }
    const int g = 3 << (ab.chexpstr[ch] - 1);
    // Slot 0 is the absolute exponent and the groups cover the rest. For example, endmant 253 with
    // g = 3 gives 252/3 = 84 groups, i.e. 252 exponents plus the absolute one.
    ab.nchgrps[ch] = (ab.endmant[ch] + g - 4) / g;
  }
  if (cplinu && ab.cplexpstr) {
    ab.cplabsexp = static_cast<uint8_t>(br.Get(4));
    // The coupling absolute exponent is doubled, and the groups are written from cplstrtmant on,
    // with no slot for the absolute value.
    DecodeExponents(br, ab.cplabsexp * 2, ab.ncplgrps, 1 << (ab.cplexpstr - 1),
                    p->cpl_exp + ab.cplstrtmant, bad);
  }
  for (int ch = 0; ch < nfchans; ++ch) {
    if (!ab.chexpstr[ch]) continue;
    int absexp = static_cast<int>(br.Get(4));
    if (absexp > 24) {  // a 4-bit value never is; kept for symmetry with the groups
      bad = true;
      absexp = 24;
    }
    p->fbw_exp[ch][0] = static_cast<uint8_t>(absexp);
    DecodeExponents(br, absexp, ab.nchgrps[ch], 1 << (ab.chexpstr[ch] - 1), &p->fbw_exp[ch][1], bad);
    ab.gainrng[ch] = static_cast<uint8_t>(br.Get(2));
  }
  if (lfeon && ab.lfeexpstr) {
    int absexp = static_cast<int>(br.Get(4));
    p->lfe_exp[0] = static_cast<uint8_t>(absexp);
    // Two groups of three plus the absolute exponent give the LFE's 7 bins.
    DecodeExponents(br, absexp, 2, 1, &p->lfe_exp[1], bad);
  }
  return true;
}

// Bit-allocation parameters, SNR offsets, coupling leak, delta bit
// allocation and the skipped field.
void ParseAllocationInfo(const Ac3DecoderState *s, Private *p, BitReader &br) {
  // As in the other parse steps, a field the block does not send keeps the value of the block
  // before.
  AudioBlock &ab = p->ab;
  const int nfchans = s->info.nfchans;
  const int lfeon = s->info.lfeon;
  const bool cplinu = ab.cplinu != 0;
  ab.baie = static_cast<uint8_t>(br.Get1());
  if (ab.baie) {
    ab.sdcycod = static_cast<uint8_t>(br.Get(2));
    ab.fdcycod = static_cast<uint8_t>(br.Get(2));
    ab.sgaincod = static_cast<uint8_t>(br.Get(2));
    ab.dbpbcod = static_cast<uint8_t>(br.Get(2));
    ab.floorcod = static_cast<uint8_t>(br.Get(3));
  }
  ab.snroffste = static_cast<uint8_t>(br.Get1());
  if (ab.snroffste) {
    ab.csnroffst = static_cast<uint8_t>(br.Get(6));
    if (cplinu) {
      ab.cplfsnroffst = static_cast<uint8_t>(br.Get(4));
      ab.cplfgaincod = static_cast<uint8_t>(br.Get(3));
    }
    for (int ch = 0; ch < nfchans; ++ch) {
      ab.fsnroffst[ch] = static_cast<uint8_t>(br.Get(4));
      ab.fgaincod[ch] = static_cast<uint8_t>(br.Get(3));
    }
    if (lfeon) {
      ab.lfefsnroffst = static_cast<uint8_t>(br.Get(4));
      ab.lfefgaincod = static_cast<uint8_t>(br.Get(3));
    }
  }
  if (cplinu) {
    ab.cplleake = static_cast<uint8_t>(br.Get1());
    if (ab.cplleake) {
      ab.cplfleak = static_cast<uint8_t>(br.Get(3));
      ab.cplsleak = static_cast<uint8_t>(br.Get(3));
    }
  }
  ab.deltbaie = static_cast<uint8_t>(br.Get1());
  if (ab.deltbaie) {
    if (cplinu) ab.cpldeltbae = static_cast<uint8_t>(br.Get(2));
    for (int ch = 0; ch < nfchans; ++ch) ab.deltbae[ch] = static_cast<uint8_t>(br.Get(2));
    if (cplinu && ab.cpldeltbae == 1) {
      ab.cpldeltnseg = static_cast<uint8_t>(br.Get(3));
      for (int sg = 0; sg <= ab.cpldeltnseg; ++sg) {
        ab.cpldeltoffst[sg] = static_cast<uint8_t>(br.Get(5));
        ab.cpldeltlen[sg] = static_cast<uint8_t>(br.Get(4));
        ab.cpldeltba[sg] = static_cast<uint8_t>(br.Get(3));
      }
    }
    for (int ch = 0; ch < nfchans; ++ch) {
      if (ab.deltbae[ch] != 1) continue;
      ab.deltnseg[ch] = static_cast<uint8_t>(br.Get(3));
      for (int sg = 0; sg <= ab.deltnseg[ch]; ++sg) {
        ab.deltoffst[ch][sg] = static_cast<uint8_t>(br.Get(5));
        ab.deltlen[ch][sg] = static_cast<uint8_t>(br.Get(4));
        ab.deltba[ch][sg] = static_cast<uint8_t>(br.Get(3));
      }
    }
  }
  ab.skiple = static_cast<uint8_t>(br.Get1());
  if (ab.skiple) {
    ab.skipl = static_cast<uint16_t>(br.Get(9));
    // The skip field's bytes are stepped over unread.
    br.Skip(ab.skipl * 8u);
  }
}

// The side information of one block; false when it is invalid or overruns
// the frame.
bool ParseAudioBlock(const Ac3DecoderState *s, Private *p, BitReader &br) {
  bool bad = false;
  if (!ParseCouplingAndRematrix(s, p, br) || !ParseExponents(s, p, br, bad)) return false;
  ParseAllocationInfo(s, p, br);
  // `bad` gathers exponent errors; Overrun reports a reader that went past the frame.
  return !bad && !br.Overrun();
}

// ---- Bit allocation, when anything it depends on was sent in this block.
void AllocateBlock(Ac3DecoderState *s, Private *p) {
  // Without new exponents or allocation fields the baps of the previous block stay in place. A
  // change of parameters, coupling strategy or fscod recomputes every channel; otherwise only
  // channels with new exponents are recomputed.
  AudioBlock &ab = p->ab;
  const int nfchans = s->info.nfchans;
  const int lfeon = s->info.lfeon;
  const bool cplinu = ab.cplinu != 0;
  bool anyStrategy = (cplinu && ab.cplexpstr) || (lfeon && ab.lfeexpstr);
  for (int ch = 0; ch < nfchans; ++ch) anyStrategy |= ab.chexpstr[ch] != 0;
  if (!anyStrategy && !ab.baie && !ab.snroffste && !ab.deltbaie) return;
  // Channels whose inputs did not change keep their (identical) result.
  const bool all = ab.baie || ab.snroffste || ab.deltbaie || ab.cplstre ||
                   p->allocFscod != s->info.fscod;
  p->allocFscod = s->info.fscod;
  bool allZero = ab.csnroffst == 0 && (!cplinu || ab.cplfsnroffst == 0) &&
                 (!lfeon || ab.lfefsnroffst == 0);
  for (int ch = 0; ch < nfchans; ++ch) allZero &= ab.fsnroffst[ch] == 0;
  // With every SNR offset 0, all baps are 0, so every coefficient becomes dither or zero.
  if (allZero) {
    std::memset(p->fbw_bap, 0, sizeof p->fbw_bap);
    std::memset(p->cpl_bap, 0, sizeof p->cpl_bap);
    std::memset(p->lfe_bap, 0, sizeof p->lfe_bap);
  } else {
    AllocParams ap;
    ap.sdecay = kSlowdec[ab.sdcycod];
    ap.fdecay = kFastdec[ab.fdcycod];
    ap.sgain = kSlowgain[ab.sgaincod];
    ap.dbknee = kDbpbtab[ab.dbpbcod];
    ap.floor = kFloortab[ab.floorcod];
    ap.fscod = s->info.fscod;
    for (int ch = 0; ch < nfchans; ++ch) {
      if (!all && !ab.chexpstr[ch]) continue;
      DeltaInfo d{ab.deltbae[ch], ab.deltnseg[ch], ab.deltoffst[ch], ab.deltlen[ch], ab.deltba[ch]};
      // The offset is (csnroffst - 15) × 64 + fsnroffst × 4; e.g. csnroffst 15 and fsnroffst 0
      // give 0.
      Allocate(p->fbw_exp[ch], p->fbw_bap[ch], 0, ab.endmant[ch], ap, kFastgain[ab.fgaincod[ch]],
               ab.csnroffst * 64 + ab.fsnroffst[ch] * 4 - 960, false, 0, 0, &d);
    }
    if (cplinu && (all || ab.cplexpstr)) {
      DeltaInfo d{ab.cpldeltbae, ab.cpldeltnseg, ab.cpldeltoffst, ab.cpldeltlen, ab.cpldeltba};
      Allocate(p->cpl_exp, p->cpl_bap, ab.cplstrtmant, ab.cplendmant, ap,
               kFastgain[ab.cplfgaincod], ab.csnroffst * 64 + ab.cplfsnroffst * 4 - 960, true,
               ab.cplfleak * 256 + 768, ab.cplsleak * 256 + 768, &d);
    }
    if (lfeon && (all || ab.lfeexpstr)) {
      Allocate(p->lfe_exp, p->lfe_bap, 0, 7, ap, kFastgain[ab.lfefgaincod],
               ab.csnroffst * 64 + ab.lfefsnroffst * 4 - 960, false, 0, 0, nullptr);
    }
  }
}

// ---- Mantissas, coupling.

// Copies the coupling channel into each coupled channel (dither where its
// bap is 0) and scales it by the channel's coupling coordinates.
void DecoupleChannels(Ac3DecoderState *s, Private *p, DitherLock &dither) {
  // Each subband is 12 bins. A coordinate is computed only where a new band starts, and merged
  // subbands reuse it. Exponent 15 takes the mantissa unnormalised (× 2048); otherwise the
  // mantissa gets an implied leading 16 (× 1024). In 2/0 a set phase flag negates the second
  // channel.
  AudioBlock &ab = p->ab;
  const int nfchans = s->info.nfchans;
  const int acmod = s->info.acmod;
  const int b0 = ab.cplstrtmant, n = ab.cplendmant - ab.cplstrtmant;
  for (int ch = 0; ch < nfchans; ++ch) {
    if (!ab.chincpl[ch]) continue;
    float *out = s->samples[ch];
    alignas(16) int32_t mant[256];
    if (ab.dithflag[ch]) {
      // Each coupled channel with dither draws its own values where the coupling bap is 0.
      for (int bin = b0; bin < b0 + n; ++bin) mant[bin] = p->cpl_bap[bin] ? p->cplmant[bin] : dither.Next();
    } else {
      for (int bin = b0; bin < b0 + n; ++bin) mant[bin] = p->cplmant[bin];
    }
    ScaleMantissas(mant + b0, p->cpl_exp + b0, out + b0, n);
    int bnd = -1;
    float coord = 0.0f;
    for (int sb = 0; sb < ab.ncplsubnd; ++sb) {
      if (!ab.cplbndstrc[sb]) {
        ++bnd;
        const int cexp = ab.cplcoexp[ch][bnd];
        const int cmant = ab.cplcomant[ch][bnd];
        const int m = cexp == 15 ? cmant * 2048 : (cmant + 16) * 1024;
        coord = static_cast<float>(m) * kExpScale[cexp + 3 * ab.mstrcplco[ch]] * 8.0f;
        if (acmod == 2 && ab.phsflginu && ch == 1 && ab.phsflg[bnd]) coord = -coord;
      }
      float *o = out + b0 + 12 * sb;
      for (int k = 0; k < 12; ++k) o[k] = coord * o[k];
    }
  }
}

// Reads the mantissas of every channel (the coupling channel's with the
// first coupled channel) and scales them into the block's samples; false
// when they are invalid or overrun the frame.
bool DecodeMantissas(Ac3DecoderState *s, Private *p, BitReader &br) {
  // Follows bitstream order: each channel's mantissas, the coupling channel's right after the
  // first coupled channel's, then the LFE's. The grouping state in `mr` carries across all of
  // them.
  AudioBlock &ab = p->ab;
  const int nfchans = s->info.nfchans;
  const int lfeon = s->info.lfeon;
  const bool cplinu = ab.cplinu != 0;
  bool needDither = false;
  for (int ch = 0; ch < nfchans; ++ch) needDither |= ab.dithflag[ch] != 0;
  // A scan of the stream's words leaves the process-wide dither sequence
  // where it was: only decoding takes values from it.
  DitherLock dither(needDither && p->wordScan == nullptr);
  MantissaReader mr(br);
  bool cplDone = false;
  for (int ch = 0; ch < nfchans; ++ch) {
    float *out = s->samples[ch];
    const uint8_t *bap = p->fbw_bap[ch];
    const uint8_t *exp = p->fbw_exp[ch];
    const int end = ab.endmant[ch];
    alignas(16) int32_t mant[256];
    if (ab.dithflag[ch]) {
      for (int bin = 0; bin < end; ++bin) mant[bin] = bap[bin] ? mr.Read(bap[bin]) : dither.Next();
    } else {
      for (int bin = 0; bin < end; ++bin) mant[bin] = bap[bin] ? mr.Read(bap[bin]) : 0;
    }
    ScaleMantissas(mant, exp, out, end);
    if (cplinu && ab.chincpl[ch] && !cplDone) {
      cplDone = true;
      for (int bin = ab.cplstrtmant; bin < ab.cplendmant; ++bin)
        p->cplmant[bin] = static_cast<int16_t>(p->cpl_bap[bin] ? mr.Read(p->cpl_bap[bin]) : 0);
    }
    // Checked per channel so a frame that runs out stops early.
    if (mr.br.Overrun()) return false;
  }
  if (lfeon) {
    float *out = s->samples[nfchans];
    for (int bin = 0; bin < 7; ++bin)
      if (p->lfe_bap[bin]) out[bin] = static_cast<float>(mr.Read(p->lfe_bap[bin])) * kExpScale[p->lfe_exp[bin]];
  }
  // The shared reader resumes after the last mantissa.
  br.pos = mr.br.pos;
  if (mr.bad || br.Overrun()) return false;

  if (!cplinu) return true;
  // Decoupling has to wait until cplmant has been read inside the channel loop. It draws from the
  // same dither lock.
  DecoupleChannels(s, p, dither);
  return true;
}

// ---- Rematrixing (2/0 mode): sum and difference back to left and right.
void Rematrix(Ac3DecoderState *s, const Private *p) {
  // Bands run kLo..kHi inclusive, cut at the bin before coupling begins (36 + 12 × cplbegf). For
  // example, cplbegf 2 gives three bands, the last covering bins 37..60.
  const AudioBlock &ab = p->ab;
  const bool cplinu = ab.cplinu != 0;
  static constexpr int kLo[4] = {13, 25, 37, 61};
  static constexpr int kHi[4] = {24, 36, 60, 252};
  const int nbands = (!cplinu || ab.cplbegf > 2) ? 4 : (ab.cplbegf > 0 ? 3 : 2);
  const int limit = cplinu ? 36 + 12 * ab.cplbegf : 252;
  float *l = s->samples[0], *r = s->samples[1];
  for (int b = 0; b < nbands; ++b) {
    if (!ab.rematflg[b]) continue;
    const int hi = std::min(kHi[b], limit);
    for (int bin = kLo[b]; bin <= hi; ++bin) {
      const float a = l[bin], c = r[bin];
      l[bin] = a + c;
      r[bin] = a - c;
    }
  }
}

}  // namespace

bool DecodeAudioBlock(Ac3DecoderState *s, Private *p, BitReader &br) {
  // The order is parse, allocation, mantissas, then rematrixing for 2/0 only. A false result
  // leaves the samples partly written, and the caller treats the block as broken.
  if (!ParseAudioBlock(s, p, br)) return false;
  AllocateBlock(s, p);
  if (!DecodeMantissas(s, p, br)) return false;
  if (s->info.acmod == 2) Rematrix(s, p);
  return true;
}

}  // namespace fx::ac3
