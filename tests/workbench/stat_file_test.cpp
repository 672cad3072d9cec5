// The analysis file beside a source: layout, round trip, and the files that
// must not be taken over.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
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

uint32_t LeU32(const fx::ac3::test::Bytes &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

double LeF64(const fx::ac3::test::Bytes &b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[at + i];
  return std::bit_cast<double>(v);
}

class StatFile : public fx::workbench::test::ScratchFolder {
 protected:
  std::string Source(const std::string &name, size_t size) {
    const std::string path = Path(name);
    fx::ac3::test::WriteFile(path, fx::ac3::test::Bytes(size, 0x42));
    return path;
  }
  // Every field distinct, so a swapped or shifted field shows.
  static std::unique_ptr<AnalysisData> Sample(const std::string &source, uint64_t size) {
    auto d = std::make_unique<AnalysisData>();
    d->sourcePath = source;
    d->sourceSize = size;
    for (int k = 0; k < kChannelSlots; ++k) {
      d->peakSnapshot[k] = 0.01 * (k + 1);
      d->sumSnapshot[k] = -0.02 * (k + 1);
    }
    for (int s = 0; s < kLevelSlots; ++s) {
      LevelResult &r = d->results[s];
      r.level = s + 0.125;
      r.upperLevel = s + 0.25;
      for (int i = 0; i < kHistogramSize - 1; ++i) {
        r.peakHist[i] = s * 10000 + i;
        r.rmsHist[i] = s * 10000 + i + 0.5;
      }
      r.done = s % 2;
    }
    d->frames = 123456;
    d->brokenFrames = 78;
    return d;
  }
  static void ExpectEqual(const AnalysisData &a, const AnalysisData &b) {
    EXPECT_EQ(a.sourcePath, b.sourcePath);
    EXPECT_EQ(a.sourceSize, b.sourceSize);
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

TEST_F(StatFile, RoundTripInTheDocumentedLayout) {
  const std::string src = Source("film.ac3", 5000);
  const auto saved = Sample(src, 5000);
  ASSERT_TRUE(SaveAnalysis(*saved));
  const fx::ac3::test::Bytes b = fx::ac3::test::ReadFile(src + ".stat");
  ASSERT_EQ(b.size(), 116608u);
  // The track record closes the file: "FXTK" and the track (0 here).
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data()) + 116600, 4), "FXTK");
  EXPECT_EQ(LeU32(b, 116604), 0u);

  EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data())), src);
  for (size_t i = src.size(); i < 4096; ++i) ASSERT_EQ(b[i], 0) << i;
  EXPECT_EQ(LeF64(b, 4096), 0.01);
  EXPECT_EQ(LeF64(b, 4096 + 5 * 8), 0.06);
  EXPECT_EQ(LeF64(b, 4144), -0.02);
  for (int s = 0; s < kLevelSlots; ++s) {
    const size_t at = 4192 + s * 16056;
    EXPECT_EQ(LeF64(b, at), s + 0.125);
    EXPECT_EQ(LeF64(b, at + 8), s + 0.25);
    EXPECT_EQ(LeF64(b, at + 16 + 8 * 7), s * 10000 + 7.0);
    EXPECT_EQ(LeF64(b, at + 8032 + 8 * 1000), s * 10000 + 1000.5);
    EXPECT_EQ(LeF64(b, at + 8032 + 8 * 1001), 0.0);
    EXPECT_EQ(LeU32(b, at + 16048), static_cast<uint32_t>(s % 2));
    EXPECT_EQ(LeU32(b, at + 16052), 0u);
  }
  EXPECT_EQ(LeU32(b, 116584), 123456u);
  EXPECT_EQ(LeU32(b, 116588), 78u);
  EXPECT_EQ(LeU32(b, 116592), 5000u);
  EXPECT_EQ(LeU32(b, 116596), 0u);

  auto loaded = std::make_unique<AnalysisData>();
  ASSERT_TRUE(LoadAnalysis(src, loaded.get()));
  ExpectEqual(*loaded, *saved);
}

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
         const std::string upper = saveFor("Movie.ac3", 4000);
         const std::string lower = Source("movie.ac3", 4000);
         fs::copy_file(upper + ".stat", lower + ".stat");
         return lower;
       }},
      {"AnotherSize",
       [&] {
         const std::string src = saveFor("grown.ac3", 4000);
         Source("grown.ac3", 4001);
         return src;
       }},
      {"ShortFile",
       [&] {
         const std::string src = saveFor("cut.ac3", 4000);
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
  d->frames = 42;
  ASSERT_TRUE(SaveAnalysis(*d));
  std::set<std::string> names;
  for (const auto &e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"again.ac3", "again.ac3.stat"}));
  auto loaded = std::make_unique<AnalysisData>();
  ASSERT_TRUE(LoadAnalysis(src, loaded.get()));
  EXPECT_EQ(loaded->frames, 42);
}

TEST_F(StatFile, UnwritablePlacesAreSkipped) {
  // /proc refuses new files even to root, like a DVD or a read-only folder.
  EXPECT_FALSE(SaveAnalysis(*Sample("/proc/self/status", 100)));
  EXPECT_FALSE(SaveAnalysis(*Sample(Path("no-folder/x.ac3"), 100)));
  EXPECT_FALSE(SaveAnalysis(*Sample("", 100)));
  // A path the 4096-byte field cannot hold could never be matched again.
  EXPECT_FALSE(SaveAnalysis(*Sample(Path(std::string(4096, 'n')), 100)));
  EXPECT_FALSE(fs::exists("/proc/self/status.stat"));
}

TEST(StatFileParse, SizesFrom4GiBOnAndUnterminatedPaths) {
  auto d = std::make_unique<AnalysisData>();
  d->sourcePath = "/media/big.ac3";
  d->sourceSize = (5ull << 32) + 77;
  const std::vector<uint8_t> bytes = SerializeAnalysis(*d);
  auto out = std::make_unique<AnalysisData>();
  EXPECT_TRUE(ParseAnalysis(bytes.data(), bytes.size(), d->sourcePath, (5ull << 32) + 77, out.get()));
  EXPECT_EQ(out->sourceSize, (5ull << 32) + 77);
  EXPECT_FALSE(ParseAnalysis(bytes.data(), bytes.size(), d->sourcePath, 77, out.get()));
  EXPECT_FALSE(ParseAnalysis(bytes.data(), bytes.size(), d->sourcePath, (1ull << 32) + 77, out.get()));

  std::vector<uint8_t> unterminated(kStatFileSize, 0);
  std::memset(unterminated.data(), 'a', kStatPathSize);
  EXPECT_FALSE(ParseAnalysis(unterminated.data(), unterminated.size(), std::string(kStatPathSize, 'a'), 0,
                             out.get()));
}

}  // namespace
