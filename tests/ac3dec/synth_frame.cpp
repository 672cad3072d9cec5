/*
 * Builds one AC-3 syncframe bit by bit. The header and BSI come from SynthBsi. Then the callback
 * is asked once for each of the six blocks, in order, and each SynthBlock's fields are written.
 * Fresh blocks send D45 exponents and fixed bit-allocation fields, and other blocks reuse them.
 * The bytes are then zero-padded or cut to the frame length, and both CRCs are set last.
 */
#include "synth_frame.h"

#include "ac3_internal.h"

namespace fx::ac3::test {

Bytes SynthFrame(const SynthBsi &bsi, const std::function<SynthBlock(int)> &block,
                 std::vector<size_t> *blockStarts) {
  // Full-bandwidth channel count for each acmod; for example, acmod 0 (1+1) carries two channels.
  static const int kNf[8] = {2, 1, 2, 3, 3, 4, 4, 5};
  const int nf = kNf[bsi.acmod];
  // The size table holds 16-bit words, so the byte length is twice the entry.
  const size_t length = fx::ac3::kFrameSizes[bsi.frmsizecod].words[bsi.fscod] * 2u;
  BitWriter w;
  w.Put(0x0B77, 16);
  w.Put(0, 16);  // crc1
  w.Put(static_cast<uint32_t>(bsi.fscod), 2);
  w.Put(static_cast<uint32_t>(bsi.frmsizecod), 6);
  w.Put(8, 5);  // bsid
  w.Put(0, 3);  // bsmod
  w.Put(static_cast<uint32_t>(bsi.acmod), 3);
  // cmixlev is present only for acmods 3, 5 and 7, which have three front channels.
  if ((bsi.acmod & 1) && bsi.acmod != 1) w.Put(0, 2);
  // surmixlev is present when a surround channel exists (acmod bit 4).
  if (bsi.acmod & 4) w.Put(0, 2);
  // dsurmod is present only in 2/0 mode.
  if (bsi.acmod == 2) w.Put(0, 2);
  w.Put(static_cast<uint32_t>(bsi.lfeon), 1);
  w.Put(27, 5);  // dialnorm
  w.Put(0, 1);   // compre
  if (bsi.langcod >= 0) {
    w.Put(1, 1);
    w.Put(static_cast<uint32_t>(bsi.langcod), 8);
  } else {
    w.Put(0, 1);
  }
  w.Put(0, 1);  // audprodie
  if (bsi.acmod == 0) {
    w.Put(27, 5);
    w.Put(0, 3);  // compr2e, langcod2e, audprodi2e
  }
  w.Put(0, 2);  // copyrightb, origbs
  w.Put(0, 2);  // timecod1e, timecod2e
  if (bsi.addbsiBytes > 0) {
    w.Put(1, 1);
    w.Put(static_cast<uint32_t>(bsi.addbsiBytes - 1), 6);
    for (int i = 0; i < bsi.addbsiBytes; ++i) w.Put(0xA5, 8);
  } else {
    w.Put(0, 1);
  }
  for (int blk = 0; blk < 6; ++blk) {
    const SynthBlock b = block(blk);
    // The 40 bits are sync, crc1, fscod and frmsizecod, so offsets count from the BSI.
    if (blockStarts) blockStarts->push_back(w.bits - 40);
    for (int ch = 0; ch < nf; ++ch) w.Put(0, 1);                      // blksw
    for (int ch = 0; ch < nf; ++ch) w.Put(b.dither ? 1 : 0, 1);       // dithflag
    w.Put(0, 1);                                                      // dynrnge
    if (bsi.acmod == 0) w.Put(0, 1);                                  // dynrng2e
    const bool cpl = b.cplbegf >= 0;
    w.Put(b.fresh ? 1 : 0, 1);  // cplstre
    if (b.fresh) {
      w.Put(cpl ? 1 : 0, 1);  // cplinu
      if (cpl) {
        for (int ch = 0; ch < nf; ++ch) w.Put(1, 1);  // chincpl
        if (bsi.acmod == 2) w.Put(0, 1);              // phsflginu
        w.Put(static_cast<uint32_t>(b.cplbegf), 4);
        w.Put(static_cast<uint32_t>(b.cplendf), 4);
        // This counts coupling sub-bands; for example, cplbegf 0 and cplendf 0 give 3 sub-bands
        // and 2 strc bits, since the first sub-band has none.
        const int nsub = 3 + b.cplendf - b.cplbegf;
        for (int s = 1; s < nsub; ++s) w.Put(0, 1);  // cplbndstrc: every sub-band a band
      }
    }
    // With every cplbndstrc bit 0, bands equal sub-bands.
    const int ncplbnd = cpl ? 3 + b.cplendf - b.cplbegf : 0;
    if (cpl) {
      for (int ch = 0; ch < nf; ++ch) {
        w.Put(b.fresh ? 1 : 0, 1);  // cplcoe
        if (b.fresh) {
          w.Put(0, 2);  // mstrcplco
          for (int bnd = 0; bnd < ncplbnd; ++bnd) w.Put(0, 8);
        }
      }
    }
    if (bsi.acmod == 2) {
      w.Put(b.fresh ? 1 : 0, 1);  // rematstr
      if (b.fresh) {
        int n = b.rematflags;
        // Default rematflg count: 4 without coupling or when cplbegf > 2, 3 for cplbegf 1 or 2,
        // and 2 for cplbegf 0.
        if (n < 0) n = (!cpl || b.cplbegf > 2) ? 4 : (b.cplbegf > 0 ? 3 : 2);
        w.Put(0, n);
      }
    }
    const int strat = b.fresh ? 3 : 0;  // D45 or reuse
    if (cpl) w.Put(static_cast<uint32_t>(strat), 2);
    for (int ch = 0; ch < nf; ++ch) w.Put(static_cast<uint32_t>(strat), 2);
    if (bsi.lfeon) w.Put(b.fresh ? 1 : 0, 1);
    // Coupling ends the channel mantissas at its start; for example, cplbegf 2 gives 61, and
    // chbwcod 0 without coupling gives 73.
    const int endmant = cpl ? 37 + 12 * b.cplbegf : b.chbwcod * 3 + 73;
    if (b.fresh && !cpl)
      for (int ch = 0; ch < nf; ++ch) w.Put(static_cast<uint32_t>(b.chbwcod), 6);
    // Exponents: coupling, channels, LFE.
    if (b.fresh) {
      if (cpl) {
        w.Put(6, 4);  // cplabsexp
        // With D45, a group covers 12 bins, so there is one group per 12-bin coupling band.
        const int ngrps = (12 * ncplbnd) / 12;
        for (int g = 0; g < ngrps; ++g) w.Put(62, 7);
      }
      // D45 group count; for example, endmant 73 gives 81 / 12 = 6 groups.
      const int ngrps = (endmant + 8) / 12;
      for (int ch = 0; ch < nf; ++ch) {
        w.Put(static_cast<uint32_t>(b.absexp), 4);
        for (int g = 0; g < ngrps; ++g) w.Put(b.group, 7);
        w.Put(0, 2);  // gainrng
      }
      if (bsi.lfeon) {
        w.Put(static_cast<uint32_t>(b.absexp), 4);
        // The LFE sends two exponent groups after its absolute exponent.
        w.Put(62, 7);
        w.Put(62, 7);
      }
    }
    w.Put(b.fresh ? 1 : 0, 1);  // baie
    if (b.fresh) w.Put(0x1A5, 11);  // sdcycod, fdcycod, sgaincod, dbpbcod, floorcod
    w.Put(b.fresh ? 1 : 0, 1);  // snroffste
    if (b.fresh) {
      w.Put(static_cast<uint32_t>(b.csnroffst), 6);
      if (cpl) w.Put(0, 7);
      // fsnroffst takes 4 zero bits and fgaincod takes 3 bits valued 4, packed as the value 4.
      for (int ch = 0; ch < nf; ++ch) w.Put(4, 7);  // fsnroffst 0, fgaincod 4
      if (bsi.lfeon) w.Put(4, 7);
    }
    if (cpl) w.Put(0, 1);  // cplleake
    w.Put(0, 1);           // deltbaie
    if (b.skipBytes >= 0) {
      w.Put(1, 1);
      w.Put(static_cast<uint32_t>(b.skipBytes), 9);
      for (int i = 0; i < b.skipBytes; ++i) w.Put(0x5A, 8);
    } else {
      w.Put(0, 1);
    }
    // All baps are 0: no mantissas.
  }
  Bytes out = w.bytes;
  out.resize(length, 0);  // a skip field may run past the frame; it is cut here
  // The CRCs are set after the resize because they cover the final frame length.
  FixAc3Crcs(out.data(), length);
  return out;
}

}  // namespace fx::ac3::test
