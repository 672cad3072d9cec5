// The analysis file beside a source: layout, round trip, and the files that
// must not be taken over.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "analysis_test_util.h"
#include "ferrox/workbench/analysis.h"

using namespace fx::workbench;
namespace fs = std::filesystem;

namespace {

// Reads four bytes at `at` as a little-endian unsigned value. The top byte is widened to uint32_t
// before its shift by 24, so a byte of 0x80 or more cannot reach a signed int's sign bit.
uint32_t LeU32(const fx::ac3::test::Bytes &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Assembles the eight bytes from the last down to the first, so byte `at` ends lowest, then
// reinterprets the bits as a double. The loudness test bit_casts the result back to read 8-byte
// integers.
double LeF64(const fx::ac3::test::Bytes &b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[at + i];
  return std::bit_cast<double>(v);
}

class StatFile : public fx::workbench::test::ScratchFolder {
 protected:
  // Writes `size` bytes of 0x42 under the scratch folder and returns the full path.
  std::string Source(const std::string &name, size_t size) {
    const std::string path = Path(name);
    fx::ac3::test::WriteFile(path, fx::ac3::test::Bytes(size, 0x42));
    return path;
  }
  // Every field distinct, so a swapped or shifted field shows. An existing
  // source gives its identity; otherwise only `size` is set.
  static std::unique_ptr<AnalysisData> Sample(const std::string &source, uint64_t size) {
    auto d = std::make_unique<AnalysisData>();
    d->sourcePath = source;
    d->sourceSize = size;
    // ReadSourceIdentity is trusted only when it succeeds, and its size then replaces `size`. A
    // path that cannot be read keeps the caller's size and leaves the other identity fields as
    // constructed.
    if (SourceIdentity id; ReadSourceIdentity(source, &id)) {
      d->sourceSize = id.size;
      d->sourceMtimeNs = id.mtimeNs;
      d->sourceHeadHash = id.headHash;
      d->sourceTailHash = id.tailHash;
    }
    // The two snapshot arrays run 0.01, 0.02, … and 0.02, 0.04, …, so each channel slot holds its
    // own value in each array.
    for (int k = 0; k < kChannelSlots; ++k) {
      d->peakSnapshot[k] = 0.01 * (k + 1);
      d->sumSnapshot[k] = 0.02 * (k + 1);
    }
    for (int s = 0; s < kLevelSlots; ++s) {
      LevelResult &r = d->results[s];
      r.level = s + 0.125;
      r.upperLevel = s + 0.25;
      // The last histogram entry is left at zero, because the layout checks and the range test
      // treat it as a spare that must stay empty. Each rms count is one above the peak count at
      // the same index, so swapped arrays show.
      for (int i = 0; i < kHistogramSize - 1; ++i) {
        r.peakHist[i] = s * 10000 + i;
        r.rmsHist[i] = s * 10000 + i + 1;
      }
      // done alternates 0 and 1 across the slots, so a flag moved to a neighbouring slot is
      // caught.
      r.done = s % 2;
    }
    d->frames = 123456;
    d->brokenFrames = 78;
    return d;
  }
  // The arrays go through memcmp, so every double must agree bit for bit.
  static void ExpectEqual(const AnalysisData &a, const AnalysisData &b) {
    EXPECT_EQ(a.sourcePath, b.sourcePath);
    EXPECT_EQ(a.sourceSize, b.sourceSize);
    EXPECT_EQ(a.sourceMtimeNs, b.sourceMtimeNs);
    EXPECT_EQ(a.sourceHeadHash, b.sourceHeadHash);
    EXPECT_EQ(a.sourceTailHash, b.sourceTailHash);
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.brokenFrames, b.brokenFrames);
    EXPECT_EQ(0, std::memcmp(a.peakSnapshot, b.peakSnapshot, sizeof a.peakSnapshot));
    EXPECT_EQ(0, std::memcmp(a.sumSnapshot, b.sumSnapshot, sizeof a.sumSnapshot));
    for (int s = 0; s < kLevelSlots; ++s) {
      EXPECT_EQ(a.results[s].level, b.results[s].level) << s;
      EXPECT_EQ(a.results[s].upperLevel, b.results[s].upperLevel) << s;
      EXPECT_EQ(a.results[s].done, b.results[s].done) << s;
      EXPECT_EQ(0, std::memcmp(a.results[s].peakHist, b.results[s].peakHist, sizeof a.results[s].peakHist)) << s;
      EXPECT_EQ(0, std::memcmp(a.results[s].rmsHist, b.results[s].rmsHist, sizeof a.results[s].rmsHist)) << s;
    }
  }
};

// Layout traced below: a 4096-byte path field and two six-double snapshots at 4096 and 4144. Then
// come seven 16056-byte slot records from 4192, ending at 4192 + 7 × 16056 = 116584. Frames,
// broken frames, the size as low and high 32-bit halves, "FXID" with three 8-byte identity values,
// and the track record follow.
TEST_F(StatFile, RoundTripInTheDocumentedLayout) {
  const std::string src = Source("film.ac3", 5000);
  const auto saved = Sample(src, 5000);
  ASSERT_TRUE(SaveAnalysis(*saved));
  const fx::ac3::test::Bytes b = fx::ac3::test::ReadFile(src + ".stat");
  ASSERT_EQ(b.size(), 116636u);
  // The track record closes the file: "FXTK" and the track (0 here).
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data()) + 116628, 4), "FXTK");
  EXPECT_EQ(LeU32(b, 116632), 0u);

  // A string built from the raw pointer stops at the first zero byte. This checks that the path
  // starts at byte 0 and is terminated; the loop then checks the rest of the field is zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data())), src);
  for (size_t i = src.size(); i < 4096; ++i) ASSERT_EQ(b[i], 0) << i;
  EXPECT_EQ(LeF64(b, 4096), 0.01);
  EXPECT_EQ(LeF64(b, 4096 + 5 * 8), 0.06);
  EXPECT_EQ(LeF64(b, 4144), 0.02);
  for (int s = 0; s < kLevelSlots; ++s) {
    // A slot record holds level and upper level at +0 and +8, and 1002 peak counts from +16, since
    // (8032 − 16) / 8 = 1002. It goes on with 1002 rms counts from +8032, the done flag at +16048
    // and four zero bytes up to +16056.
    const size_t at = 4192 + s * 16056;
    EXPECT_EQ(LeF64(b, at), s + 0.125);
    EXPECT_EQ(LeF64(b, at + 8), s + 0.25);
    EXPECT_EQ(LeF64(b, at + 16 + 8 * 7), s * 10000 + 7.0);
    EXPECT_EQ(LeF64(b, at + 8032 + 8 * 1000), s * 10000 + 1001.0);
    EXPECT_EQ(LeF64(b, at + 8032 + 8 * 1001), 0.0);
    EXPECT_EQ(LeU32(b, at + 16048), static_cast<uint32_t>(s % 2));
    EXPECT_EQ(LeU32(b, at + 16052), 0u);
  }
  // The size 5000 fits in the low half at 116592, so the high half at 116596 is zero.
  EXPECT_EQ(LeU32(b, 116584), 123456u);
  EXPECT_EQ(LeU32(b, 116588), 78u);
  EXPECT_EQ(LeU32(b, 116592), 5000u);
  EXPECT_EQ(LeU32(b, 116596), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[116600]), 4), "FXID");
  // The three identity values are eight bytes apart from 116604, each read little-endian in the
  // same loop.
  uint64_t mtime = 0, head = 0, tail = 0;
  for (int i = 7; i >= 0; --i) {
    mtime = mtime << 8 | b[116604 + i];
    head = head << 8 | b[116612 + i];
    tail = tail << 8 | b[116620 + i];
  }
  EXPECT_EQ(static_cast<int64_t>(mtime), saved->sourceMtimeNs);
  // A nonzero time keeps the equality above from passing on two unset fields.
  EXPECT_NE(saved->sourceMtimeNs, 0);
  EXPECT_EQ(head, saved->sourceHeadHash);
  EXPECT_EQ(tail, saved->sourceTailHash);

  auto loaded = std::make_unique<AnalysisData>();
  ASSERT_TRUE(LoadAnalysis(src, loaded.get()));
  ExpectEqual(*loaded, *saved);
}

// Every case must fail and leave the destination untouched: frames keeps the −5 set before the
// call and the path stays empty.
TEST_F(StatFile, FilesThatBelongToAnotherSourceAreNotLoaded) {
  struct Case {
    const char *name;
    // Prepares the folder and returns the source whose analysis is asked for.
    std::function<std::string()> prepare;
  };
  auto saveFor = [&](const std::string &name, size_t size) {
    const std::string src = Source(name, size);
    EXPECT_TRUE(SaveAnalysis(*Sample(src, size)));
    return src;
  };
  // Saves an analysis of a 200000-byte source, flips one bit at `at` and restores the write time.
  // Size and time still match, so only the hashes of the file's ends can tell. The last 64 KiB
  // start at 200000 − 65536 = 134464, so 199990 lies inside them.
  auto changedKeepingTime = [&](const std::string &name, size_t at) {
    const std::string src = saveFor(name, 200000);
    const fs::file_time_type when = fs::last_write_time(src);
    auto bytes = fx::ac3::test::ReadFile(src);
    bytes[at] ^= 0x01;
    fx::ac3::test::WriteFile(src, bytes);
    fs::last_write_time(src, when);
    return src;
  };
  const Case cases[] = {
      {"AnotherPath",
       [&] {
         const std::string a = saveFor("a.ac3", 4000);
         const std::string b = Source("b.ac3", 4000);
         fs::copy_file(a + ".stat", b + ".stat");
         return b;
       }},
      {"PathDiffersOnlyInCase",
       [&] {
         // Both names can exist side by side only on a case-sensitive file system. The copy under
         // the lowercase name must not load, because its recorded path differs in one letter.
         const std::string upper = saveFor("Movie.ac3", 4000);
         const std::string lower = Source("movie.ac3", 4000);
         fs::copy_file(upper + ".stat", lower + ".stat");
         return lower;
       }},
      {"AnotherSize",
       [&] {
         const std::string src = saveFor("grown.ac3", 4000);
         // Rewrites the same path one byte longer, so the recorded size of 4000 no longer matches.
         Source("grown.ac3", 4001);
         return src;
       }},
      // Recorded again at the same size, its time kept: one byte differs in
      // the last or the first 64 KiB.
      {"RecordedAgainAtTheSameSizeAndTime", [&] { return changedKeepingTime("again.ac3", 199990); }},
      {"ChangedAtTheStart", [&] { return changedKeepingTime("start.ac3", 3); }},
      {"SameBytesNewTime",
       [&] {
         const std::string src = saveFor("touched.ac3", 4000);
         // Same bytes, write time one second later: the time alone must refuse the file.
         fs::last_write_time(src, fs::last_write_time(src) + std::chrono::seconds(1));
         return src;
       }},
      {"FileOfAnOlderVersionWithoutIdentity",
       [&] {
         const std::string src = saveFor("old.ac3", 4000);
         // Cut to kStatRecordSize, the file keeps the analysis but loses the "FXID" identity and
         // the track record.
         fs::resize_file(src + ".stat", kStatRecordSize);
         return src;
       }},
      {"FifoAtTheName",
       [&] {
         const std::string src = Source("fifo.ac3", 4000);
         // A FIFO opened for reading blocks until a writer appears, so this case finishes only if
         // the loader refuses it without such an open.
         EXPECT_EQ(mkfifo((src + ".stat").c_str(), 0600), 0);
         return src;
       }},
      {"FolderAtTheName",
       [&] {
         const std::string src = Source("folder.ac3", 4000);
         fs::create_directory(src + ".stat");
         return src;
       }},
      {"ShortFile",
       [&] {
         const std::string src = saveFor("cut.ac3", 4000);
         // 116599 bytes ends one byte short of the "FXID" mark at 116600, inside the size's high
         // half.
         fs::resize_file(src + ".stat", 116599);
         return src;
       }},
      {"NoFile", [&] { return Source("fresh.ac3", 4000); }},
      {"NoSource", [&] { return Path("gone.ac3"); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = c.prepare();
    auto data = std::make_unique<AnalysisData>();
    data->frames = -5;
    EXPECT_FALSE(LoadAnalysis(src, data.get()));
    EXPECT_EQ(data->frames, -5);
    EXPECT_TRUE(data->sourcePath.empty());
  }
  // The first file of the case pair still loads for its own source.
  auto data = std::make_unique<AnalysisData>();
  EXPECT_TRUE(LoadAnalysis(Path("Movie.ac3"), data.get()));
}

TEST_F(StatFile, SaveReplacesTheOldFileAndLeavesNoTemporaryFile) {
  const std::string src = Source("again.ac3", 3000);
  auto d = Sample(src, 3000);
  ASSERT_TRUE(SaveAnalysis(*d));
  d->frames = 200000;
  ASSERT_TRUE(SaveAnalysis(*d));
  std::set<std::string> names;
  // The listing must hold exactly the source and its stat file, so the second save leaves no other
  // file behind. The reload then shows the second save's frame count.
  for (const auto &e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"again.ac3", "again.ac3.stat"}));
  auto loaded = std::make_unique<AnalysisData>();
  ASSERT_TRUE(LoadAnalysis(src, loaded.get()));
  EXPECT_EQ(loaded->frames, 200000);
}

TEST_F(StatFile, UnwritablePlacesAreSkipped) {
  // /proc refuses new files even to root, like a DVD or a read-only folder.
  EXPECT_FALSE(SaveAnalysis(*Sample("/proc/self/status", 100)));
  // A missing parent folder fails, and so does an empty path.
  EXPECT_FALSE(SaveAnalysis(*Sample(Path("no-folder/x.ac3"), 100)));
  EXPECT_FALSE(SaveAnalysis(*Sample("", 100)));
  // A path the 4096-byte field cannot hold could never be matched again.
  EXPECT_FALSE(SaveAnalysis(*Sample(Path(std::string(4096, 'n')), 100)));
  // The refused save must not have created a file beside the /proc entry.
  EXPECT_FALSE(fs::exists("/proc/self/status.stat"));
}

TEST(StatFileParse, SizesFrom4GiBOnAndUnterminatedPaths) {
  auto d = std::make_unique<AnalysisData>();
  d->sourcePath = "/media/big.ac3";
  // 5 × 2^32 + 77 splits into a low half of 77 and a high half of 5. Parsing succeeds only against
  // that exact size, not against 77 (high half dropped) or 2^32 + 77 (high half misread).
  d->sourceSize = (5ull << 32) + 77;
  const std::vector<uint8_t> bytes = SerializeAnalysis(*d);
  auto out = std::make_unique<AnalysisData>();
  // Only the size is set; the other identity fields keep their defaults, as d's do.
  const auto sized = [](uint64_t size) {
    SourceIdentity id;
    id.size = size;
    return id;
  };
  EXPECT_TRUE(ParseAnalysis(bytes.data(), bytes.size(), d->sourcePath, sized((5ull << 32) + 77), out.get()));
  EXPECT_EQ(out->sourceSize, (5ull << 32) + 77);
  EXPECT_FALSE(ParseAnalysis(bytes.data(), bytes.size(), d->sourcePath, sized(77), out.get()));
  EXPECT_FALSE(ParseAnalysis(bytes.data(), bytes.size(), d->sourcePath, sized((1ull << 32) + 77), out.get()));

  // The whole path field is filled with 'a' and has no terminating zero. Such a file is refused
  // even when the expected path is exactly those characters.
  std::vector<uint8_t> unterminated(kStatFileSize, 0);
  std::memset(unterminated.data(), 'a', kStatPathSize);
  EXPECT_FALSE(ParseAnalysis(unterminated.data(), unterminated.size(), std::string(kStatPathSize, 'a'), {},
                             out.get()));
}

// A file that belongs to the source but holds a value no analysis writes is
// refused whole: every field is range-checked.
TEST(StatFileParse, ValuesOutOfTheirRangeAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *what;
    std::function<void(AnalysisData &)> spoil;
  };
  // The cases mark the accepted ranges. Frames may not be negative, and broken frames may not
  // exceed frames. Levels and snapshots must be finite and not negative. Counts must be whole and
  // not negative, with the spare entry 1001 at zero. done may only be 0 or 1.
  const Case cases[] = {
      {"frames -5", [](AnalysisData &d) { d.frames = -5; }},
      {"broken 2^31-1", [](AnalysisData &d) { d.brokenFrames = INT32_MAX; }},
      {"broken above frames", [](AnalysisData &d) { d.brokenFrames = d.frames + 1; }},
      {"NaN level", [&](AnalysisData &d) { d.results[kSlotC].level = nan; }},
      {"infinite upper level", [&](AnalysisData &d) { d.results[kSlotM].upperLevel = inf; }},
      {"negative level", [](AnalysisData &d) { d.results[kSlotL].level = -0.1; }},
      {"level beyond +24 dBFS", [](AnalysisData &d) { d.results[kSlotL].level = 17.0; }},
      {"NaN snapshot", [&](AnalysisData &d) { d.peakSnapshot[2] = nan; }},
      {"negative sum snapshot", [](AnalysisData &d) { d.sumSnapshot[0] = -1.0; }},
      {"negative count", [](AnalysisData &d) { d.results[kSlotR].peakHist[5] = -1.0; }},
      {"fractional count", [](AnalysisData &d) { d.results[kSlotR].rmsHist[5] = 0.5; }},
      {"NaN count", [&](AnalysisData &d) { d.results[kSlotLfe].rmsHist[9] = nan; }},
      {"count in the spare entry", [](AnalysisData &d) { d.results[kSlotLs].peakHist[1001] = 1.0; }},
      {"done 2", [](AnalysisData &d) { d.results[kSlotRs].done = 2; }},
  };
  auto good = std::make_unique<AnalysisData>();
  good->sourcePath = "/m/a.ac3";
  good->frames = 100;
  good->brokenFrames = 3;
  good->results[kSlotL].level = 0.25;
  good->results[kSlotL].peakHist[10] = 48000;
  good->results[kSlotL].done = 1;
  const SourceIdentity id{};
  auto out = std::make_unique<AnalysisData>();
  const std::vector<uint8_t> fine = SerializeAnalysis(*good);
  // The good record must parse first, so each refusal below comes from its one spoiled field.
  ASSERT_TRUE(ParseAnalysis(fine.data(), fine.size(), good->sourcePath, id, out.get()));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh copy of the good record, so it spoils exactly one field.
    auto bad = std::make_unique<AnalysisData>(*good);
    c.spoil(*bad);
    const std::vector<uint8_t> bytes = SerializeAnalysis(*bad);
    // out is reset on every pass, so a refusal that wrote into it would show.
    out->frames = 7;
    EXPECT_FALSE(ParseAnalysis(bytes.data(), bytes.size(), good->sourcePath, id, out.get()));
    EXPECT_EQ(out->frames, 7) << "untouched";
  }
}

}  // namespace

namespace {

// The loudness file beside the analysis file: its layout, and that the
// analysis file still loads without it (files written before it existed) or
// beside one that belongs elsewhere, whose loudness is then not shown.
class LoudnessFile : public StatFile {
 protected:
  // Both signals are marked finished by the last member. The stereo true peak sits at
  // kLoudnessFloor, which the range test accepts.
  static void SetLoudness(AnalysisData *d) {
    d->loudness[kLoudnessSource] = {-23.25, 4.5, -1.75, 1};
    d->loudness[kLoudnessStereo] = {-20.5, 3.25, kLoudnessFloor, 1};
  }
};

TEST_F(LoudnessFile, RoundTripInTheDocumentedLayoutBesideTheAnalysisFile) {
  const std::string src = Source("film.ac3", 5000);
  const auto saved = Sample(src, 5000);
  SetLoudness(saved.get());
  saved->track = 3;
  ASSERT_TRUE(SaveAnalysis(*saved));
  // The loudness layout starts with "FXLD", then version 1 and the 4096-byte path from byte 8.
  // Size, time and the two hashes follow as 8-byte values from 4104, and the track sits at 4136.
  // From 4144 each signal has a 32-byte record of integrated loudness, range, true peak and done:
  // 4144 + 2 × 32 = 4208.
  const fx::ac3::test::Bytes b = fx::ac3::test::ReadFile(src + ".loud");
  ASSERT_EQ(b.size(), 4208u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data()), 4), "FXLD");
  EXPECT_EQ(LeU32(b, 4), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data()) + 8), src);
  // Reading through LeF64 and bit_casting back yields the eight raw little-endian bytes as an
  // integer.
  EXPECT_EQ(std::bit_cast<uint64_t>(LeF64(b, 4104)), 5000u);
  EXPECT_EQ(std::bit_cast<int64_t>(LeF64(b, 4112)), saved->sourceMtimeNs);
  EXPECT_EQ(std::bit_cast<uint64_t>(LeF64(b, 4120)), saved->sourceHeadHash);
  EXPECT_EQ(std::bit_cast<uint64_t>(LeF64(b, 4128)), saved->sourceTailHash);
  EXPECT_EQ(LeU32(b, 4136), 3u);
  EXPECT_EQ(LeF64(b, 4144), -23.25);
  EXPECT_EQ(LeF64(b, 4152), 4.5);
  EXPECT_EQ(LeF64(b, 4160), -1.75);
  EXPECT_EQ(LeU32(b, 4168), 1u);
  EXPECT_EQ(LeF64(b, 4176), -20.5);
  EXPECT_EQ(LeF64(b, 4192), kLoudnessFloor);

  auto loaded = std::make_unique<AnalysisData>();
  // Both the stat file and the loudness file recorded track 3, so the load asks for track 3.
  ASSERT_TRUE(LoadAnalysis(src, loaded.get(), 3));
  for (int k = 0; k < kLoudnessSignals; ++k) {
    EXPECT_EQ(loaded->loudness[k].integratedLufs, saved->loudness[k].integratedLufs) << k;
    EXPECT_EQ(loaded->loudness[k].rangeLu, saved->loudness[k].rangeLu) << k;
    EXPECT_EQ(loaded->loudness[k].truePeakDbtp, saved->loudness[k].truePeakDbtp) << k;
    EXPECT_EQ(loaded->loudness[k].done, 1) << k;
  }

  // A later version may append fields: the known ones are still read.
  fx::ac3::test::Bytes longer = b;
  // Version 2 with 64 extra bytes of 0x5a still loads: the reader takes a higher version and a
  // longer file and keeps the fields it knows.
  longer[4] = 2;
  longer.resize(4208 + 64, 0x5a);
  ASSERT_TRUE(fx::ac3::test::WriteFile(src + ".loud", longer));
  loaded = std::make_unique<AnalysisData>();
  ASSERT_TRUE(LoadAnalysis(src, loaded.get(), 3));
  EXPECT_EQ(loaded->loudness[kLoudnessSource].integratedLufs, -23.25);

  // Saved again without a loudness, the old loudness file goes.
  saved->loudness[kLoudnessSource] = saved->loudness[kLoudnessStereo] = LoudnessResult{};
  ASSERT_TRUE(SaveAnalysis(*saved));
  EXPECT_FALSE(fs::exists(src + ".loud"));
}

TEST_F(LoudnessFile, ALoudnessFileOfAnotherSourceOrTrackOrOutOfRangeIsNotShown) {
  const std::string src = Source("film.ac3", 5000);
  const auto saved = Sample(src, 5000);
  SetLoudness(saved.get());
  // Every case starts from these serialized bytes. setF64 writes a double little-endian at a byte
  // offset.
  const fx::ac3::test::Bytes good = SerializeLoudness(*saved);
  auto setF64 = [](fx::ac3::test::Bytes *b, size_t at, double v) {
    const auto bits = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) (*b)[at + i] = static_cast<uint8_t>(bits >> (8 * i));
  };
  struct Case {
    const char *name;
    std::function<void(fx::ac3::test::Bytes *)> change;
  };
  // 4144 is the source's integrated loudness, 4184 the stereo range and 4192 the stereo true peak.
  // Sample leaves the track at its default, which the round trip shows is written as 0, so track 1
  // is foreign.
  const Case cases[] = {
      {"valid", [](fx::ac3::test::Bytes *) {}},
      {"another mark", [](fx::ac3::test::Bytes *b) { (*b)[3] = 'X'; }},
      {"version 0", [](fx::ac3::test::Bytes *b) { (*b)[4] = 0; }},
      {"another path", [](fx::ac3::test::Bytes *b) { (*b)[9] ^= 1; }},
      {"unterminated path", [](fx::ac3::test::Bytes *b) { std::fill(b->begin() + 8, b->begin() + 4104, 'a'); }},
      {"another size", [](fx::ac3::test::Bytes *b) { (*b)[4104] ^= 1; }},
      {"another time", [](fx::ac3::test::Bytes *b) { (*b)[4112] ^= 1; }},
      {"another tail", [](fx::ac3::test::Bytes *b) { (*b)[4128] ^= 1; }},
      {"another track", [](fx::ac3::test::Bytes *b) { (*b)[4136] = 1; }},
      {"cut", [](fx::ac3::test::Bytes *b) { b->pop_back(); }},
      {"done 2", [](fx::ac3::test::Bytes *b) { (*b)[4168] = 2; }},
      {"NaN loudness", [&](fx::ac3::test::Bytes *b) { setF64(b, 4144, NAN); }},
      {"loudness above the ceiling", [&](fx::ac3::test::Bytes *b) { setF64(b, 4144, 31.0); }},
      {"negative range", [&](fx::ac3::test::Bytes *b) { setF64(b, 4184, -1.0); }},
      {"infinite peak", [&](fx::ac3::test::Bytes *b) { setF64(b, 4192, -INFINITY); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass saves the stat file and a good loudness file again, then the case's bytes replace
    // the loudness file.
    ASSERT_TRUE(SaveAnalysis(*saved));
    fx::ac3::test::Bytes b = good;
    c.change(&b);
    ASSERT_TRUE(fx::ac3::test::WriteFile(src + ".loud", b));
    auto loaded = std::make_unique<AnalysisData>();
    loaded->loudness[kLoudnessSource].done = 1;  // whatever was there is replaced
    ASSERT_TRUE(LoadAnalysis(src, loaded.get())) << "the analysis file loads all the same";
    const bool valid = std::string(c.name) == "valid";
    // One bad field drops both signals: neither one is shown as finished.
    EXPECT_EQ(loaded->loudness[kLoudnessSource].done, valid ? 1 : 0);
    EXPECT_EQ(loaded->loudness[kLoudnessStereo].done, valid ? 1 : 0);
  }
  // Without a loudness file, the analysis still loads and its loudness is not done.
  fs::remove(src + ".loud");
  auto loaded = std::make_unique<AnalysisData>();
  ASSERT_TRUE(LoadAnalysis(src, loaded.get()));
  EXPECT_EQ(loaded->loudness[kLoudnessSource].done, 0);
}

}  // namespace
