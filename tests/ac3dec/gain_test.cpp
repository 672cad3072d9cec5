// The stream's gain words (dynrng, compr, dialnorm) as the gain control
// applies them: against libavcodec's decoder, against the gains the words
// code block by block, and the scan that reports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "ac3_test_util.h"
#include "ferrox/test/process.h"

using namespace fx::ac3;
using namespace fx::ac3::test;
using fx::test::Ac3GainWords;
using fx::test::InsertAc3GainWords;

namespace {

std::string Fixture(const std::string &name) { return std::string(FX_FIXTURES_DIR) + "ac3/" + name; }

// The gains the words code, in dB (A/52: X signed, 2^(X+1) x mantissa).
double DynrngDb(int w) {
  const int x = ((w >> 5) & 7) >= 4 ? ((w >> 5) & 7) - 8 : (w >> 5) & 7;
  return 20.0 * std::log10(std::pow(2.0, x + 1) * (32 + (w & 31)) / 64.0);
}
double ComprDb(int w) {
  const int x = ((w >> 4) & 15) >= 8 ? ((w >> 4) & 15) - 16 : (w >> 4) & 15;
  return 20.0 * std::log10(std::pow(2.0, x + 1) * (16 + (w & 15)) / 32.0);
}

// The words of frame i, in four kinds of frames: a word in block 0 that the
// later blocks reuse (with compr), a word in block 0 and another in block 3,
// a word in block 3 only (blocks 0..2 at 0 dB: no carry-over from the frame
// before) with compr, and no words at all. The codes ramp over the whole
// range; dual mono sends other codes for its second channel.
Ac3GainWords Pattern(int i) {
  Ac3GainWords w;
  const int a = (i * 37 + 11) & 0xFF, b = (i * 91 + 200) & 0xFF, c = (i * 53 + 7) & 0xFF;
  switch (i % 4) {
    case 0:
      w.dynrng[0] = a, w.dynrng2[0] = b, w.compr = c, w.compr2 = 255 - c;
      break;
    case 1:
      w.dynrng[0] = a, w.dynrng[3] = b, w.dynrng2[3] = a;
      break;
    case 2:
      w.dynrng[3] = a, w.dynrng2[0] = b, w.compr = c;
      break;
    default:
      break;
  }
  w.dialnorm = 1 + (i * 7) % 31;
  w.dialnorm2 = 31 - (i * 5) % 31;
  return w;
}

// The gain in dB that block `blk` of a frame with words `w` gets on channel
// k (1: the second channel of dual mono), as A/52 and the control say.
double ExpectedDb(const Ac3GainWords &w, int blk, int k, const Ac3GainControl &c) {
  const int compr = k == 0 ? w.compr : w.compr2;
  const int *dynrng = k == 0 ? w.dynrng : w.dynrng2;
  double db = 0.0;
  if (c.heavy && compr >= 0) {
    db = ComprDb(compr);
  } else {
    int word = -1;  // the word of this block, or of the last block before it in this frame
    for (int b = 0; b <= blk; ++b)
      if (dynrng[b] >= 0) word = dynrng[b];
    if (word >= 0) db = DynrngDb(word) * (DynrngDb(word) < 0 ? c.cutPercent : c.boostPercent) / 100.0;
  }
  const int dialnorm = k == 0 ? w.dialnorm : w.dialnorm2;
  if (c.dialogueTarget != 0) db += c.dialogueTarget + dialnorm;
  return db;
}

struct Layout {
  const char *name;
  Bytes stream;
  bool dualMono = false;
};

// Streams without dither (the two decoders then agree) of several layouts,
// rates and coupling, and the dual-mono fixture.
std::vector<Layout> Layouts() {
  auto made = [](int acmod, int lfeon, int rate, int kbps, int coupling) {
    return ClearDither(Encode(Request(acmod, lfeon, rate, kbps, coupling, 1, 0.5)));
  };
  return {{"2/0 48k 192k", made(2, 0, 48000, 192, 0)},
          {"3/2+LFE 48k 448k", made(7, 1, 48000, 448, 0)},
          {"1/0 44.1k 96k", made(1, 0, 44100, 96, 0)},
          {"3/0 32k 192k coupling", made(3, 0, 32000, 192, 1)},
          {"1+1 dual mono", ReadFile(Fixture("dualmono48.nodither.ac3")), true}};
}

std::string TempPath(const std::string &name) {
  return ::testing::TempDir() + "gain_" + std::to_string(getpid()) + "_" + name;
}

TEST(GainWords, RewrittenStreamsDecodeAsTheOriginalsWithTheControlOff) {
  for (const Layout &l : Layouts()) {
    SCOPED_TRACE(l.name);
    std::vector<int> rewritten;
    const Bytes words = InsertAc3GainWords(l.stream, Pattern, &rewritten);
    const CoreOutput plain = DecodeCore(l.stream);
    std::printf("%s: %zu of %d frames rewritten\n", l.name, rewritten.size(), plain.frames);
    EXPECT_GE(rewritten.size() * 4, plain.frames * 3u) << "frames with room for the words";
    // libavcodec reads the rewritten frames without a complaint ...
    const std::string path = TempPath("words.ac3");
    fx::test::WriteFile(path, words);
    // (The raw demuxer's note that it estimates the duration is no decoder message.)
    EXPECT_EQ(fx::test::RunProgram("ffmpeg -nostdin -v warning -err_detect crccheck+bitstream -i " +
                                   fx::test::ShellQuote(path) + " -f null - 2>&1 | grep -v 'Estimating duration'"),
              "");
    std::remove(path.c_str());
    // ... and with its dynamic range control off decodes them exactly as the originals.
    const RefOutput refPlain = DecodeLibav(l.stream, plain.info.acmod, plain.info.lfeon);
    const RefOutput refWords = DecodeLibav(words, plain.info.acmod, plain.info.lfeon);
    EXPECT_EQ(refWords.errors, 0);
    EXPECT_EQ(refWords.slots, refPlain.slots);
    // So does the core with the control off.
    const CoreOutput ours = DecodeCore(words);
    EXPECT_EQ(ours.broken, 0);
    EXPECT_EQ(ours.slots, plain.slots);
  }
}

TEST(GainWords, ControlMatchesLibavcodecOnEveryLayout) {
  struct Case {
    const char *name;
    Ac3GainControl control;
    LibavOptions libav;
  };
  const Case cases[] = {
      {"line mode", {100, 100, 0, 0}, {{"drc_scale", "1"}}},
      {"half cut, half boost", {50, 50, 0, 0}, {{"drc_scale", "0.5"}}},
      {"heavy", {100, 100, 1, 0}, {{"drc_scale", "1"}, {"heavy_compr", "1"}}},
  };
  for (const Layout &l : Layouts()) {
    // libavcodec applies compr2 to the first channel of dual mono and compr
    // to the second: compare heavy mode there with equal words.
    const bool dual = l.dualMono;
    const Bytes words = InsertAc3GainWords(l.stream, [dual](int i) {
      Ac3GainWords w = Pattern(i);
      if (dual) w.compr2 = w.compr;
      return w;
    });
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(l.name) + ", " + c.name);
      const CoreOutput ours = DecodeCore(words, 2047, c.control);
      const RefOutput ref = DecodeLibav(words, ours.info.acmod, ours.info.lfeon, c.libav);
      ASSERT_EQ(ours.slots.size(), ref.slots.size());
      std::string row = std::string(l.name) + ", " + c.name + ": SNR";
      for (size_t s = 0; s < ours.slots.size(); ++s) {
        EXPECT_EQ(ours.slots[s].size(), ref.slots[s].size());
        const double snr = SnrDb(ours.slots[s], ref.slots[s], 0.5);
        EXPECT_GE(snr, 90.0) << "slot " << s;
        row += " " + std::to_string(snr).substr(0, 5);
      }
      std::printf("%s dB\n", row.c_str());
    }
  }
}

// Gain of `on` over `off` in dB across samples [from, from + n) of one slot;
// NaN when `off` is nearly silent there.
double MeasuredDb(const std::vector<float> &on, const std::vector<float> &off, size_t from, size_t n) {
  double cross = 0, energy = 0;
  for (size_t i = from; i < from + n; ++i) {
    cross += static_cast<double>(on[i]) * off[i];
    energy += static_cast<double>(off[i]) * off[i];
  }
  return energy < 1e-9 ? NAN : 20.0 * std::log10(cross / energy);
}

TEST(GainWords, EveryBlockGetsTheGainOfItsWordsWithin0_01Db) {
  const Ac3GainControl controls[] = {
      {100, 100, 0, 0}, {50, 25, 0, 0}, {0, 100, 0, 0}, {0, 0, 1, 0}, {100, 100, 1, 0}, {0, 0, 0, -20}, {70, 30, 1, -31},
  };
  for (const Layout &l : Layouts()) {
    std::vector<int> rewritten;
    const Bytes words = InsertAc3GainWords(l.stream, Pattern, &rewritten);
    const CoreOutput off = DecodeCore(words);
    std::vector<bool> changed(static_cast<size_t>(off.frames), false);
    for (int i : rewritten) changed[static_cast<size_t>(i)] = true;
    for (const Ac3GainControl &c : controls) {
      SCOPED_TRACE(std::string(l.name) + ", control " + std::to_string(c.cutPercent) + "/" +
                   std::to_string(c.boostPercent) + "/" + std::to_string(c.heavy) + "/" +
                   std::to_string(c.dialogueTarget));
      const CoreOutput on = DecodeCore(words, 2047, c);
      int checked = 0;
      for (int i = 0; i < off.frames; ++i) {
        if (!changed[static_cast<size_t>(i)]) continue;
        const Ac3GainWords w = Pattern(i);
        for (size_t s = 0; s < on.slots.size(); ++s) {
          // Slot 1 of dual mono is its second channel; the LFE follows the first.
          const int k = off.info.acmod == 0 && s == 1 ? 1 : 0;
          for (int blk = 1; blk < 6; ++blk) {
            // A block's output overlaps the block before: measure blocks
            // whose gain is that of the block before.
            const double want = ExpectedDb(w, blk, k, c);
            if (std::fabs(want - ExpectedDb(w, blk - 1, k, c)) > 1e-9) continue;
            const size_t from = (static_cast<size_t>(i) * 6 + static_cast<size_t>(blk)) * 256;
            const double got = MeasuredDb(on.slots[s], off.slots[s], from, 256);
            if (std::isnan(got)) continue;
            ASSERT_NEAR(got, want, 0.01) << "frame " << i << " block " << blk << " slot " << s;
            ++checked;
          }
        }
      }
      EXPECT_GT(checked, static_cast<int>(rewritten.size()) * 3);
    }
  }
}

TEST(GainWords, DialogueTargetFollowsEachFramesDialnormLikeLibavcodec) {
  const Bytes stream = ClearDither(Encode(Request(2, 0, 48000, 192, -1, 1, 0.5)));
  // Every frame states another dialogue level.
  const Bytes levels = InsertAc3GainWords(stream, [](int i) {
    Ac3GainWords w;
    w.dialnorm = 1 + (i * 7) % 31;
    return w;
  });
  const CoreOutput off = DecodeCore(levels);
  const CoreOutput on = DecodeCore(levels, 2047, Ac3GainControl{0, 0, 0, -24});
  const RefOutput ref = DecodeLibav(levels, 2, 0, {{"drc_scale", "0"}, {"target_level", "-24"}});
  std::vector<float> offFull = off.slots[0];  // at libavcodec's full scale
  for (float &v : offFull) v *= 2.0f;
  for (int i = 0; i < off.frames; ++i) {
    const double want = -24 + (1 + (i * 7) % 31);
    const size_t from = static_cast<size_t>(i) * 1536 + 256;
    const double ours = MeasuredDb(on.slots[0], off.slots[0], from, 1280);
    if (std::isnan(ours)) continue;
    EXPECT_NEAR(ours, want, 0.01) << "frame " << i;
    // libavcodec doubles the gain every 6 dB (not 6.02): within 0.03 dB per 6 dB.
    const double theirs = MeasuredDb(ref.slots[0], offFull, from, 1280);
    EXPECT_NEAR(theirs, want, 0.005 * std::fabs(want) + 0.01) << "frame " << i;
  }
}

TEST(GainWords, ScanReportsWhichWordsTheStreamCarriesAndTheirRange) {
  for (const Layout &l : Layouts()) {
    SCOPED_TRACE(l.name);
    std::vector<int> rewritten;
    const Bytes words = InsertAc3GainWords(l.stream, Pattern, &rewritten);
    const std::string path = TempPath("scan.ac3");
    fx::test::WriteFile(path, words);
    // What the rewriting put in.
    Ac3GainWordStats dyn[2] = {}, comp[2] = {};
    auto note = [](Ac3GainWordStats &st, double db) {
      st.minDb = st.count == 0 ? static_cast<float>(db) : std::min(st.minDb, static_cast<float>(db));
      st.maxDb = st.count == 0 ? static_cast<float>(db) : std::max(st.maxDb, static_cast<float>(db));
      ++st.count;
    };
    const bool dual = l.dualMono;
    // Frames left as they were keep the stream's dialogue levels.
    Ac3StreamSummary original{};
    const std::string plainPath = TempPath("plain.ac3");
    fx::test::WriteFile(plainPath, l.stream);
    ASSERT_EQ(SummarizeAc3Source(plainPath.c_str(), &original), 0);
    std::remove(plainPath.c_str());
    int dialMin[2] = {0, 0}, dialMax[2] = {-32, -32};
    const int frames = original.frames;
    for (int i = 0, r = 0; i < frames; ++i) {
      const bool changed = r < static_cast<int>(rewritten.size()) && rewritten[static_cast<size_t>(r)] == i;
      r += changed ? 1 : 0;
      for (int k = 0; k < (dual ? 2 : 1); ++k) {
        const int db = changed ? -(k == 0 ? Pattern(i).dialnorm : Pattern(i).dialnorm2)
                               : original.gainWords.dialnormMinDb[k];
        dialMin[k] = std::min(dialMin[k], db);
        dialMax[k] = std::max(dialMax[k], db);
      }
    }
    for (int i : rewritten) {
      const Ac3GainWords w = Pattern(i);
      for (int b = 0; b < 6; ++b) {
        if (w.dynrng[b] >= 0) note(dyn[0], DynrngDb(w.dynrng[b]));
        if (dual && w.dynrng2[b] >= 0) note(dyn[1], DynrngDb(w.dynrng2[b]));
      }
      if (w.compr >= 0) note(comp[0], ComprDb(w.compr));
      if (dual && w.compr2 >= 0) note(comp[1], ComprDb(w.compr2));
    }
    for (bool blocks : {false, true}) {
      Ac3StreamSummary sum{};
      ASSERT_EQ(SummarizeAc3Source(path.c_str(), &sum, blocks), 0);
      const Ac3GainWordSummary &g = sum.gainWords;
      EXPECT_EQ(g.frames, sum.frames);
      EXPECT_EQ(g.blocks, blocks ? sum.frames * 6 : 0);
      for (int k = 0; k < (dual ? 2 : 1); ++k) {
        EXPECT_EQ(g.compr[k].count, comp[k].count);
        EXPECT_FLOAT_EQ(g.compr[k].minDb, comp[k].minDb);
        EXPECT_FLOAT_EQ(g.compr[k].maxDb, comp[k].maxDb);
        EXPECT_EQ(g.dynrng[k].count, blocks ? dyn[k].count : 0);
        if (blocks) {
          EXPECT_FLOAT_EQ(g.dynrng[k].minDb, dyn[k].minDb);
          EXPECT_FLOAT_EQ(g.dynrng[k].maxDb, dyn[k].maxDb);
        }
        EXPECT_EQ(g.dialnormMinDb[k], dialMin[k]);
        EXPECT_EQ(g.dialnormMaxDb[k], dialMax[k]);
      }
    }
    // The driver's --info says the same.
    const std::string info = fx::test::RunProgram(std::string(FX_BIN_DIR) + "ac3dec --info " + path);
    char line[200];
    std::snprintf(line, sizeof line, "Dynamic range words (dynrng): %d of %d blocks, %+.2f to %+.2f dB\n",
                  dyn[0].count, frames * 6, dyn[0].minDb, dyn[0].maxDb);
    EXPECT_NE(info.find(line), std::string::npos) << info;
    std::snprintf(line, sizeof line, "Heavy compression words (compr): %d of %d frames, %+.2f to %+.2f dB\n",
                  comp[0].count, frames, comp[0].minDb, comp[0].maxDb);
    EXPECT_NE(info.find(line), std::string::npos) << info;
    const int first = !rewritten.empty() && rewritten[0] == 0 ? -Pattern(0).dialnorm
                                                               : original.gainWords.dialnormMinDb[0];
    std::snprintf(line, sizeof line, "Dialogue normalisation: %d dB (%d to %d dB over the stream)\n", first,
                  dialMin[0], dialMax[0]);
    EXPECT_NE(info.find(line), std::string::npos) << info;
    if (dual) {
      EXPECT_NE(info.find("Second channel dynamic range words (dynrng2): " + std::to_string(dyn[1].count) + " of"),
                std::string::npos)
          << info;
    }
    std::remove(path.c_str());
  }
}

}  // namespace
