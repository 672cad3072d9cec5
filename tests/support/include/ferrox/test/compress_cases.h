// Checks shared by the tests of compress modules whose parameter strings are
// never corrected: a string is accepted or refused, and an accepted one is
// written back as given and read again as the same settings.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ferrox/test/compress_module.h"
#include "ferrox/test/files.h"

namespace fx::test {

struct ParseCase {
  const char *params;
  const char *result;  // ToParamString, null when the string is refused
  const char *desc;    // ShortDesc
};

inline void PrintTo(const ParseCase &c, std::ostream *os) { *os << '"' << c.params << '"'; }

inline void ExpectParse(CompressModule *m, const ParseCase &c, int32_t data_size) {
  EncoderSettings *s = nullptr;
  int32_t changed = 0;
  ASSERT_EQ(m->Parse(c.params, &s, &changed), c.result ? 1 : 0);
  EXPECT_EQ(changed, 0);  // nothing is ever corrected
  if (!c.result) {
    EXPECT_EQ(s, nullptr);
    return;
  }
  EXPECT_EQ(s->size, data_size);
  EXPECT_EQ(ParamStringOf(m, s), c.result);
  EXPECT_EQ(ShortDescOf(m, s), c.desc);
  EncoderSettings *again = nullptr;
  ASSERT_EQ(m->Parse(c.result, &again, &changed), 1);
  EXPECT_EQ(std::memcmp(s->data, again->data, static_cast<size_t>(data_size)), 0);
  m->FreeSettings(&again);
  m->FreeSettings(&s);
}

// The presets: `count` of them, each accepted by Parse, the first and the
// last as given.
inline void ExpectPresets(CompressModule *m, int32_t count, const TestPreset &first, const TestPreset &last) {
  TestPreset p{};
  int32_t n = 0;
  for (; m->GetTestPreset(&p, n) == 1; ++n) {
    EncoderSettings *s = nullptr;
    int32_t changed = 0;
    ASSERT_EQ(m->Parse(p.params, &s, &changed), 1) << p.params;
    m->FreeSettings(&s);
  }
  EXPECT_EQ(n, count);
  ASSERT_EQ(m->GetTestPreset(&p, 0), 1);
  EXPECT_STREQ(p.params, first.params);
  EXPECT_STREQ(p.name, first.name);
  ASSERT_EQ(m->GetTestPreset(&p, count - 1), 1);
  EXPECT_STREQ(p.params, last.params);
  EXPECT_STREQ(p.name, last.name);
  EXPECT_EQ(m->GetTestPreset(&p, -1), 0);
}

// The names in a folder, sorted.
inline std::vector<std::string> Listing(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A module loaded for a test, with a private folder for its files.
class ModuleTest : public ::testing::Test {
 protected:
  explicit ModuleTest(const std::string &name) : m(CompressModulePath(name)), temp(name) {}
  void SetUp() override {
    ASSERT_TRUE(m.Ok()) << m.Lib().Error();
    LoadedModule::frequency_calls.clear();
  }
  std::vector<std::string> Listing() const { return fx::test::Listing(dir); }

  // Opens `first`, writes a block, opens `second` without closing, then
  // unloads: each unfinished output is removed when the next step comes.
  void ExpectAbandonedOutputsRemoved(const char *params, const WAVEFORMATEX &f, const std::string &first,
                                     const std::string &second) {
    const std::vector<uint8_t> pcm = MakePcm(f, 1.5);
    EncoderSettings *s = nullptr;
    int32_t changed = 0, flag = 0;
    ASSERT_EQ(m->Parse(params, &s, &changed), 1);
    ASSERT_EQ(m->Open((dir + first).c_str(), s, &f, &flag), 0);
    ASSERT_EQ(m->WriteBlock(pcm.data()), 0);
    EXPECT_EQ(Listing(), std::vector<std::string>{first});
    ASSERT_EQ(m->Open((dir + second).c_str(), s, &f, &flag), 0);
    EXPECT_EQ(Listing(), std::vector<std::string>{second});
    m->Quit();
    EXPECT_TRUE(Listing().empty());
    m->Init();
    m->FreeSettings(&s);
  }

  LoadedModule m;
  TempFolder temp;
  std::string dir = temp.Path();
};

}  // namespace fx::test
