// Loudex through its record: descriptor, parameter strings and corrections,
// descriptions, presets, the settings panel, the Advanced dialog, the
// throttle, finding the encoder library and Open's results.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "ferrox/test/fake_panel.h"
#include "ferrox/compress.h"
#include "loudex_fixture.h"

using namespace fx::loudex::test;
namespace fs = std::filesystem;

namespace {

// Returns the module's short description. The buffer starts zeroed, so the result ends wherever
// the module stopped writing. The module is handed a cursor into the buffer, not the buffer
// itself.
std::string ShortDescOf(CompressModule *m, EncoderSettings *s) {
  char buf[1024] = {};
  char *p = buf;
  m->ShortDesc(s, &p);
  return buf;
}
// Works like ShortDescOf, but for the key:value parameter string that the tables below compare
// against.
std::string ParamsOf(CompressModule *m, EncoderSettings *s) {
  char buf[1024] = {};
  char *p = buf;
  m->ToParamString(s, &p);
  return buf;
}

// Each test loads the Loudex module afresh. SetUp stops the test and prints the loader's error
// text when loading fails.
class LoudexModule : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m.Ok()) << m.Lib().Error(); }
  LoadedModule m{ModulePath()};
};

// The record's fixed values are checked with the other modules' in
// tests/compress/descriptor_test.cpp.
TEST_F(LoudexModule, DefaultAndEmptySettings) {
  EncoderSettings *d = nullptr;
  // GetDefault allocates settings that the caller owns. FreeSettings releases them and nulls the
  // pointer, as checked just below.
  m->GetDefault(&d);
  ASSERT_NE(d, nullptr);
  // The 44 bytes are eleven 32-bit fields, laid out as SettingsDataLayout walks them.
  EXPECT_EQ(d->size, 44);
  // The defaults are CBR 128 kbit/s at 44100 Hz, stereo. The parameter text puts f: first and c:
  // last.
  EXPECT_EQ(ShortDescOf(m.Record(), d), "MP3 CBR: 128 kbit/s; 44100 Hz; Stereo");
  EXPECT_EQ(ParamsOf(m.Record(), d), "f:44100 b:128 c:2");
  m->FreeSettings(&d);
  EXPECT_EQ(d, nullptr);
  // NewSettings gives a record with no data at all, and ShortDesc must cope with that.
  EncoderSettings *empty = m->NewSettings();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->size, 0);
  // A known text in the buffer shows whether ShortDesc wrote anything.
  char buf[64] = "untouched";
  char *p = buf;
  m->ShortDesc(empty, &p);  // no data: nothing written
  EXPECT_STREQ(buf, "untouched");
  m->FreeSettings(&empty);
}

// Parse: parameter string -> corrected string, changed flag (set to 0 or 1 by
// a valid text), description.
TEST_F(LoudexModule, ParseTable) {
  struct Case {
    const char *text;
    int valid;
    const char *params;  // ToParamString of the result
    int changed;
    const char *desc;    // ShortDesc (checked when not null)
  };
  const Case cases[] = {
      {"b:130", 1, "f:44100 b:128 c:2", 1, nullptr},
      {"b:320 f:22050", 1, "f:22050 b:160 c:2", 1, nullptr},
      {"b:144 f:44100 c:2", 1, "f:44100 b:160 c:2", 1, "MP3 CBR: 160 kbit/s; 44100 Hz; Stereo"},  // MPEG-2 only
      {"b:144 f:22050 c:2", 1, "f:22050 b:144 c:2", 0, nullptr},
      {"b:80 f:48000", 1, "f:48000 b:80 c:2", 0, "MP3 CBR: 80 kbit/s; 48000 Hz; Stereo"},
      {"b:96 f:11025", 1, "f:11025 b:64 c:2", 1, nullptr},    // MPEG-2.5 ends at 64
      {"a:160 v:5", 1, "f:44100 a:160 c:2", 1, "MP3 ABR: 160 kbit/s; 44100 Hz; Stereo"},
      {"b:128 a:64", 1, "f:44100 a:64 c:2", 0, nullptr},
      {"a:64 b:128", 1, "f:44100 a:64 c:2", 1, nullptr},
      {"f:22025", 1, "f:16000 b:128 c:2", 1, nullptr},
      {"c:1", 1, "f:44100 b:128 c:1", 0, "MP3 CBR: 128 kbit/s; 44100 Hz; Mono"},
      {"c:0", 1, "f:44100 b:128 c:2", 1, nullptr},
      {"c:3", 1, "f:44100 b:128 c:3", 0, "MP3 CBR: 128 kbit/s; 44100 Hz; Joint Stereo"},
      {"c:4", 1, "f:44100 b:128 c:4", 0, "MP3 CBR: 128 kbit/s; 44100 Hz; Dual Channel"},
      {"c:5", 1, "f:44100 b:128 c:1", 0, nullptr},
      {"v:10", 0, nullptr, 0, nullptr},
      {"v:-1", 0, nullptr, 0, nullptr},
      {"x:2", 0, nullptr, 0, nullptr},
      {"q:1", 0, nullptr, 0, nullptr},
      {"b", 0, nullptr, 0, nullptr},
      {"b:", 0, nullptr, 0, nullptr},
      {"i:rz", 0, nullptr, 0, nullptr},
      {"i:rp", 1, "f:44100 b:128 c:2 i:rp", 0, "MP3 CBR: 128 kbit/s; 44100 Hz; Stereo; ID Bits: [CRC] [Private]"},
      {"I:PCRO", 1, "f:44100 b:128 c:2 i:crop", 0,
       "MP3 CBR: 128 kbit/s; 44100 Hz; Stereo; ID Bits: [CRC] [Copyright] [Original] [Private]"},
      {"v:9 f:48000 x:1", 1, "f:48000 v:9 x:1 c:2", 0, "MP3 VBR: quality level 9; XING Header on; 48000 Hz; Stereo"},
      {"a:160 x:1", 1, "f:44100 a:160 x:1 c:2", 0, "MP3 ABR: 160 kbit/s; XING Header on; 44100 Hz; Stereo"},
      {"b:192 x:1", 1, "f:44100 b:192 c:2", 0, "MP3 CBR: 192 kbit/s; 44100 Hz; Stereo"},
      {"B:8 F:44100", 1, "f:44100 b:32 c:2", 1, nullptr},      // 8 only up to 22050: next allowed above
      {"a:500", 1, "f:44100 a:320 c:2", 1, nullptr},
      {"b:5 f:8000 c:1", 1, "f:8000 b:8 c:1", 1, nullptr},     // below the list: 8
      {"f:96000", 1, "f:48000 b:128 c:2", 1, nullptr},
      {"f:100", 1, "f:8000 b:64 c:2", 1, nullptr},
      {"e:392 b:64", 1, "f:44100 b:64 c:2", 0, nullptr},
      {"\"b:64\"   \"f:32000\"", 1, "f:32000 b:64 c:2", 0, nullptr},
      {"", 1, "f:44100 b:128 c:2", 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EncoderSettings *s = nullptr;
    // The value 7 is neither 0 nor 1, so a Parse that never touches the flag can be seen.
    int32_t changed = 7;
    // Parse allocates settings only for a valid text and corrects out-of-range values. For
    // example, "b:130" becomes 128 with changed 1, and "f:22025" drops to 16000.
    const int32_t valid = m->Parse(c.text, &s, &changed);
    EXPECT_EQ(valid, c.valid);
    if (!valid) {
      EXPECT_EQ(s, nullptr);
      EXPECT_EQ(changed, 7);  // an invalid text leaves the flag alone
      continue;
    }
    ASSERT_NE(s, nullptr);
    // Every valid text yields the full 44-byte record, including the empty text, which gives the
    // defaults.
    EXPECT_EQ(s->size, 44);
    EXPECT_EQ(changed, c.changed);
    // Invalid rows carry null params and desc. A valid row may leave either one null to skip that
    // check.
    if (c.params) {
      EXPECT_EQ(ParamsOf(m.Record(), s), c.params);
    }
    if (c.desc) {
      EXPECT_EQ(ShortDescOf(m.Record(), s), c.desc);
    }
    m->FreeSettings(&s);
  }
}

// The 44-byte settings data in its documented field order.
TEST_F(LoudexModule, SettingsDataLayout) {
  EncoderSettings *s = nullptr;
  int32_t changed = 0;
  ASSERT_EQ(m->Parse("a:96 f:32000 c:3 i:rc x:1 e:3100", &s, &changed), 1);
  const int32_t *d = static_cast<const int32_t *>(s->data);
  // CBR, mode, frequency, ABR, quality, XING, private, CRC, original, copyright, engine
  const int32_t expected[11] = {0, 1, 32000, 96, 0, 1, 0, 1, 0, 1, 3100};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(d[i], expected[i]) << "field " << i;
  // d was taken before SetRate. The later check of d[2] therefore shows that SetRate rewrites the
  // frequency field in the same buffer.
  m->SetRate(s, 1, 22050);
  EXPECT_EQ(d[2], 22050);
  m->FreeSettings(&s);
}

TEST_F(LoudexModule, TestPresets) {
  std::vector<std::pair<std::string, std::string>> all;
  TestPreset p{};
  // Enumeration stops at the first index GetTestPreset refuses. The 190 presets are 96 CBR, 80 ABR
  // and 14 VBR, as the spot indices 95/96 and 175/176 mark.
  for (int32_t i = 0; m->GetTestPreset(&p, i); ++i) all.emplace_back(p.params, p.name);
  ASSERT_EQ(all.size(), 190u);
  // Both ends are refused: the index one past the last, and a negative index.
  EXPECT_EQ(m->GetTestPreset(&p, 190), 0);
  EXPECT_EQ(m->GetTestPreset(&p, -1), 0);
  const std::map<size_t, std::pair<std::string, std::string>> spots = {
      {0, {"b:8 f:8000 c:1", "8Kbit_8000_mono"}},
      {3, {"b:8 f:8000 c:2", "8Kbit_8000_stereo"}},
      {23, {"b:24 f:22050 c:2", "24Kbit_22050_stereo"}},
      {24, {"b:32 f:32000 c:1", "32Kbit_32000_mono"}},
      {95, {"b:320 f:48000 c:2", "320Kbit_48000_stereo"}},
      {96, {"a:24 f:8000 c:1", "ABR_24Kbit_8000_mono"}},
      {104, {"a:32 f:32000 c:1", "ABR_32Kbit_32000_mono"}},
      {175, {"a:320 f:48000 c:2", "ABR_320Kbit_48000_stereo"}},
      {176, {"v:5 f:8000 c:1", "VBR_NORMAL_8000_mono"}},
      {179, {"v:5 f:22025 c:1", "VBR_NORMAL_22025_mono"}},
      {189, {"v:5 f:48000 c:2", "VBR_NORMAL_48000_stereo"}},
  };
  for (const auto &[index, want] : spots) EXPECT_EQ(all[index], want) << index;
  // Every preset parses; the stored 22025 needs a correction, and so does
  // 144 kbit/s at the MPEG-1 rates (it becomes 160, what MPEG-1 writes).
  for (const auto &[params, name] : all) {
    EncoderSettings *s = nullptr;
    int32_t changed = 0;
    ASSERT_EQ(m->Parse(params.c_str(), &s, &changed), 1) << params;
    // Only 32000, 44100 and 48000 are MPEG-1 rates, and their bitrate list has no 144.
    const bool mpeg1 = params.find("f:32000") != std::string::npos || params.find("f:44100") != std::string::npos ||
                       params.find("f:48000") != std::string::npos;
    // The trailing space limits the match to a value of exactly 144, as in "a:144 f:44100 c:2".
    const bool rate144 = params.find(":144 ") != std::string::npos;
    // Example: "b:144 f:44100 c:2" parses with changed 1 and comes back as 160. "b:144 f:22050
    // c:2" is kept unchanged.
    EXPECT_EQ(changed, params.find("22025") != std::string::npos || (mpeg1 && rate144) ? 1 : 0) << params;
    if (mpeg1 && rate144) EXPECT_NE(ParamsOf(m.Record(), s).find(":160 "), std::string::npos) << params;
    m->FreeSettings(&s);
  }
}

// ---- settings panel -----------------------------------------------------------

using fx::test::FakePanel;

// Reads the panel back through GuiGet into fresh settings, renders them as a parameter string, and
// frees them.
std::string PanelParams(CompressModule *m, FakePanel &panel) {
  EncoderSettings *s = nullptr;
  m->GuiGet(&panel.controls, &s);
  std::string text = ParamsOf(m, s);
  m->FreeSettings(&s);
  return text;
}

TEST_F(LoudexModule, PanelInitSetGet) {
  FakePanel panel;
  // After GuiInit, list 1 is the encoding type, 2 the bitrate or quality level, 3 the frequency
  // and 4 the mode.
  m->GuiInit(&panel.controls);
  EXPECT_EQ(panel.list(1).items, (std::vector<std::string>{"MPEG Audio Layer 3: Constant Bitrate",
                                                            "MPEG Audio Layer 3: VBR based on bitrate",
                                                            "MPEG Audio Layer 3: VBR based on quality level"}));
  EXPECT_EQ(panel.label(1).text, "");  // left to the host
  EXPECT_EQ(panel.label(3).text, "Frequency:");
  EXPECT_EQ(panel.list(3).items.size(), 7u);
  EXPECT_EQ(panel.list(3).items[0], "8000 Hz");
  EXPECT_EQ(panel.label(4).text, "Mode:");
  EXPECT_EQ(panel.list(4).items, (std::vector<std::string>{"Mono", "Stereo", "Joint Stereo", "Dual Channel"}));
  EXPECT_EQ(panel.extra().enabled, 1);
  for (int n : {1, 3, 4}) EXPECT_EQ(panel.list(n).enabled, 1) << n;
  // defaults shown: CBR, 128 kbit/s (item 8 of MPEG-1's list), 44100 (item 5), stereo (item 1)
  EXPECT_EQ(panel.label(2).text, "Bitrate:");
  // There are fourteen MPEG-1 bitrates. Index 8 is 128, after 32, 40, 48, 56, 64, 80, 96 and 112.
  EXPECT_EQ(panel.list(2).items.size(), 14u);
  EXPECT_EQ(panel.list(2).items[8], "128 kbit/s");
  EXPECT_EQ(panel.list(1).selection, 0);
  EXPECT_EQ(panel.list(2).selection, 8);
  // Frequency items rise with the rate: 8000 is 0, 16000 is 2, 22050 is 3, 44100 is 5 and 48000 is
  // 6, as the cases below use.
  EXPECT_EQ(panel.list(3).selection, 5);
  // Each mode item maps to a c: value one higher, so item 1 is c:2, stereo.
  EXPECT_EQ(panel.list(4).selection, 1);
  EXPECT_EQ(PanelParams(m.Record(), panel), "f:44100 b:128 c:2");

  struct Shown {
    const char *params;
    const char *label2;
    int type, item2, item3, item4;
    const char *back;  // GuiGet after GuiSet
  };
  // Row 1: 64 at 22050 is item 7 of the MPEG-2 list, which begins 8, 16, 24. Row 2: quality 7 is
  // item 6, since levels start at 1. Row 3: 40 is item 1 of MPEG-1's list.
  const Shown shown[] = {
      {"a:64 f:22050 c:1", "Bitrate:", 1, 7, 3, 0, "f:22050 a:64 c:1"},
      {"v:7 f:8000 c:4", "Quality level:", 2, 6, 0, 3, "f:8000 v:7 c:4"},
      {"b:40 f:48000 c:3", "Bitrate:", 0, 1, 6, 2, "f:48000 b:40 c:3"},
  };
  for (const Shown &s : shown) {
    SCOPED_TRACE(s.params);
    EncoderSettings *set = nullptr;
    int32_t changed = 0;
    ASSERT_EQ(m->Parse(s.params, &set, &changed), 1);
    // GuiSet also relabels list 2 and refills it for the type and rate. The quality-level row
    // shows this with its nine items.
    m->GuiSet(&panel.controls, set);
    m->FreeSettings(&set);
    EXPECT_EQ(panel.label(2).text, s.label2);
    EXPECT_EQ(panel.list(1).selection, s.type);
    EXPECT_EQ(panel.list(2).selection, s.item2);
    EXPECT_EQ(panel.list(3).selection, s.item3);
    EXPECT_EQ(panel.list(4).selection, s.item4);
    // For each row, GuiGet after GuiSet gives back the parsed text.
    EXPECT_EQ(PanelParams(m.Record(), panel), s.back);
    if (s.type == 2) {
      EXPECT_EQ(panel.list(2).items.size(), 9u);
      EXPECT_EQ(panel.list(2).items.front(), "1 - Low, fast");
      EXPECT_EQ(panel.list(2).items.back(), "9 - High, slow");
    }
  }
}

TEST_F(LoudexModule, PanelNotifyRules) {
  FakePanel panel;
  m->GuiInit(&panel.controls);
  struct Step {
    int list, item, which;
    const char *params;
  };
  // The notify argument is the list number minus one. Each step changes one selection, notifies,
  // and reads the whole panel back. Switching type resets to quality 5 or to 128 kbit/s.
  const Step steps[] = {
      {1, 2, 0, "f:44100 v:5 c:2"},    // type: quality level 5
      {1, 1, 0, "f:44100 a:128 c:2"},  // type: ABR 128
      {1, 0, 0, "f:44100 b:128 c:2"},  // type: CBR 128
      {2, 0, 1, "f:44100 b:32 c:2"},   // MPEG-1's first bitrate
      {3, 3, 2, "f:22050 b:32 c:2"},
      {2, 0, 1, "f:22050 b:8 c:2"},    // MPEG-2 offers 8
      {3, 6, 2, "f:48000 b:32 c:2"},   // 48000 with 8 kbit/s: the bitrate is adjusted
      {2, 13, 1, "f:48000 b:320 c:2"},
      {3, 2, 2, "f:16000 b:160 c:2"},  // 16000 with 320: the last allowed below
      {4, 0, 3, "f:16000 b:160 c:1"},  // mode
  };
  for (const Step &st : steps) {
    SCOPED_TRACE(st.params);
    // The selection is set directly on the fake control, as a user pick would be, before the
    // module is told of it.
    panel.list(st.list).selection = st.item;
    m->GuiNotify(&panel.controls, st.which);
    EXPECT_EQ(PanelParams(m.Record(), panel), st.params);
  }
  EXPECT_EQ(panel.list(3).selection, 2);  // shown again after the correction
  EXPECT_EQ(panel.list(2).selection, 13);  // 160, the last of MPEG-2's list
}

// The bitrate list offers exactly what the rate's MPEG version writes (the
// frame-header tables of ISO 11172-3 and 13818-3, MPEG-2.5 as LAME writes it).
TEST_F(LoudexModule, PanelOffersTheBitratesOfTheRatesMpegVersion) {
  // MPEG-1 runs from 32 to 320 kbit/s. MPEG-2 runs from 8 to 160, and only MPEG-2 offers 144.
  const std::vector<std::string> mpeg1 = {"32 kbit/s",  "40 kbit/s",  "48 kbit/s",  "56 kbit/s",  "64 kbit/s",
                                          "80 kbit/s",  "96 kbit/s",  "112 kbit/s", "128 kbit/s", "160 kbit/s",
                                          "192 kbit/s", "224 kbit/s", "256 kbit/s", "320 kbit/s"};
  const std::vector<std::string> mpeg2 = {"8 kbit/s",  "16 kbit/s", "24 kbit/s",  "32 kbit/s",  "40 kbit/s",
                                          "48 kbit/s", "56 kbit/s", "64 kbit/s",  "80 kbit/s",  "96 kbit/s",
                                          "112 kbit/s", "128 kbit/s", "144 kbit/s", "160 kbit/s"};
  // The MPEG-2.5 rates get only the first eight MPEG-2 entries, 8 to 64 kbit/s.
  const std::vector<std::string> mpeg25(mpeg2.begin(), mpeg2.begin() + 8);
  const struct {
    const char *params;
    const std::vector<std::string> *items;
  } cases[] = {{"b:64 f:8000", &mpeg25},  {"b:64 f:11025", &mpeg25}, {"b:64 f:16000", &mpeg2},
               {"b:64 f:22050", &mpeg2},  {"b:64 f:32000", &mpeg1},  {"b:64 f:44100", &mpeg1},
               {"a:64 f:48000", &mpeg1}};
  FakePanel panel;
  m->GuiInit(&panel.controls);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.params);
    EncoderSettings *set = nullptr;
    int32_t changed = 0;
    ASSERT_EQ(m->Parse(c.params, &set, &changed), 1);
    // 64 kbit/s is in all three lists. So no row needs a correction, and the selection must land
    // on 64 each time.
    EXPECT_EQ(changed, 0);
    m->GuiSet(&panel.controls, set);
    m->FreeSettings(&set);
    EXPECT_EQ(panel.list(2).items, *c.items);
    ASSERT_GE(panel.list(2).selection, 0);
    EXPECT_EQ(panel.list(2).items[static_cast<size_t>(panel.list(2).selection)], "64 kbit/s");
  }
}

// ---- Advanced dialog through the host services ------------------------------------

FxDialog g_seen;
// ShowDialog is given to the module as the host's dialog callback. It records the dialog and a
// copy of its checkboxes, then returns g_answer.
std::vector<FxDialogCheck> g_seenChecks;
int32_t g_answer = 1;
int32_t ShowDialog(FxDialog *d) {
  g_seen = *d;
  // The checks are copied before any are changed, so the test sees the states the module offered.
  g_seenChecks.assign(d->checks, d->checks + d->count);
  if (g_answer == 1) {
    // On answer 1, ids 1000 and 1003 (CRC and private collection) are ticked and the rest cleared.
    // The panel then reports this as i:rp.
    for (int i = 0; i < d->count; ++i) d->checks[i].checked = d->checks[i].id == 1000 || d->checks[i].id == 1003;
  }
  return g_answer;
}

TEST_F(LoudexModule, AdvancedDialog) {
  auto set_host = m.Lib().Get<FxSetHostServicesFn>(FX_EXPORT_HOST_SERVICES);
  ASSERT_NE(set_host, nullptr);
  EXPECT_EQ(m->Advanced(nullptr), 0);  // no host services: nothing shown
  // Only the dialog callback is supplied, and the other services stay null.
  FxHostServices services{FX_HOST_SERVICES_VERSION, nullptr, &ShowDialog, nullptr, nullptr};
  set_host(&services);
  FakePanel panel;
  m->GuiInit(&panel.controls);
  EncoderSettings *s = nullptr;
  int32_t changed = 0;
  // "i:o" puts only the original bit on the panel before the dialog opens.
  ASSERT_EQ(m->Parse("i:o", &s, &changed), 1);
  m->GuiSet(&panel.controls, s);
  m->FreeSettings(&s);

  g_answer = 1;
  // Advanced returns the dialog's answer. On 1 it writes the new check states back to the panel.
  EXPECT_EQ(m->Advanced(nullptr), 1);
  EXPECT_STREQ(g_seen.title, "MP3 Header Settings");
  EXPECT_STREQ(g_seen.group, "Private bit settings:");
  ASSERT_EQ(g_seenChecks.size(), 4u);
  const std::pair<int32_t, const char *> boxes[4] = {{1000, "CRC Enabled"},
                                                     {1001, "Copyright bit enabled"},
                                                     {1002, "Original bit enabled"},
                                                     {1003, "Private collection bit enabled"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g_seenChecks[i].id, boxes[i].first);
    EXPECT_STREQ(g_seenChecks[i].text, boxes[i].second);
    EXPECT_EQ(g_seenChecks[i].checked, i == 2 ? 1 : 0);  // started from the panel (original)
  }
  EXPECT_EQ(PanelParams(m.Record(), panel), "f:44100 b:128 c:2 i:rp");
  g_answer = 0;  // Cancel keeps the panel settings
  EXPECT_EQ(m->Advanced(nullptr), 0);
  EXPECT_EQ(PanelParams(m.Record(), panel), "f:44100 b:128 c:2 i:rp");
  // Host services are cleared, so later tests in the process start without them.
  set_host(nullptr);
}

// ---- throttle -------------------------------------------------------------------------

std::vector<int32_t> g_sleeps;

TEST_F(LoudexModule, NoBlockSleepsAtAnyPriority) {
  auto set_sleep = m.Lib().Get<FxSetThrottleSleepFn>(FX_EXPORT_THROTTLE_SLEEP);
  ASSERT_NE(set_sleep, nullptr);
  // The hook takes a plain function pointer. The lambda therefore captures nothing and records
  // into the global g_sleeps.
  set_sleep([](int32_t ms) { g_sleeps.push_back(ms); });
  const TempFolder temp("loudex");
  const std::string &dir = temp.Path();
  const WAVEFORMATEX src = MakePcmFormat(44100, 2, 16);
  // 9216 is the block Open reports for 44100 Hz stereo 16-bit, so this is three full blocks plus
  // 100 bytes.
  const std::vector<uint8_t> pcm(9216 * 3 + 100, 0);
  // priority is written through the module record before each encode. At 0, 3 and 5, no sleep may
  // reach the recorder.
  for (int32_t priority : {0, 3, 5}) {
    g_sleeps.clear();
    *m->priority = priority;
    ASSERT_EQ(EncodeWith(m.Record(), "b:128", src, pcm, dir + "t.mp3"), 0);
    EXPECT_TRUE(g_sleeps.empty()) << priority;
  }
  *m->priority = 0;
  // The sleep hook is removed, so later encodes do not touch g_sleeps.
  set_sleep(nullptr);
  fs::remove_all(dir);
}

// ---- Open --------------------------------------------------------------------------------

TEST_F(LoudexModule, BlockSizeIsWholeChunksOfAtLeast8192Bytes) {
  const TempFolder temp("loudex");
  const std::string &dir = temp.Path();
  struct Case {
    const char *params;
    WAVEFORMATEX source;
    int32_t block;
  };
  const Case cases[] = {
      {"b:128 f:44100 c:2", MakePcmFormat(44100, 2, 16), 9216},   // 1152 x 2 ch x 2 bytes = 4608 -> x2
      {"b:128 f:44100 c:1", MakePcmFormat(44100, 1, 16), 9216},   // 2304 -> x4
      {"b:64 f:22050 c:2", MakePcmFormat(22050, 2, 16), 9216},    // 576 x 2 x 2 = 2304 -> x4
      {"b:32 f:8000 c:1", MakePcmFormat(8000, 1, 16), 9216},      // 576 x 2 = 1152 -> x8
      {"b:128 f:44100 c:2", MakePcmFormat(22050, 1, 8), 9216},    // the encoder's chunk decides
  };
  // Each case encodes 20000 bytes and receives in block the input size Open asks for. The fifth
  // case shows the params' chunk, 1152 x 2 x 2 = 4608 doubled, decides, not the 8-bit mono source.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.params);
    int32_t block = 0;
    EXPECT_EQ(EncodeWith(m.Record(), c.params, c.source, std::vector<uint8_t>(20000, 0x80), dir + "b.mp3", &block), 0);
    EXPECT_EQ(block, c.block);
  }
  fs::remove_all(dir);
}

TEST_F(LoudexModule, OpenFailuresReturnTheirMessageIds) {
  const TempFolder temp("loudex");
  const std::string &dir = temp.Path();
  const std::vector<uint8_t> pcm(4000, 0);
  // the output cannot be created
  EXPECT_EQ(EncodeWith(m.Record(), "b:128", MakePcmFormat(44100, 2, 16), pcm, dir + "missing/x.mp3"), 8);
  // a source the converter does not take (24-bit)
  EXPECT_EQ(EncodeWith(m.Record(), "b:128", MakePcmFormat(44100, 2, 24), pcm, dir + "x.mp3"), 10);
  // A failed Open leaves no output file behind, even though this output path can be created.
  EXPECT_FALSE(fs::exists(dir + "x.mp3"));
  // an engine version without a library
  EXPECT_EQ(EncodeWith(m.Record(), "b:128 e:7", MakePcmFormat(44100, 2, 16), pcm, dir + "x.mp3"), 4);
  // e:7 names a version with no matching library beside the module, so Open fails before creating
  // the file.
  EXPECT_FALSE(fs::exists(dir + "x.mp3"));
  // the shipped library by its version
  EXPECT_EQ(EncodeWith(m.Record(), "b:128 e:3100", MakePcmFormat(44100, 2, 16), pcm, dir + "x.mp3"), 0);
  // The same source and path succeed with e:3100, so the failures above came from the format and
  // the version.
  EXPECT_TRUE(fs::exists(dir + "x.mp3"));
  fs::remove_all(dir);
}

TEST_F(LoudexModule, FrequencyCheckRunsFirstAndMayChangeTheRate) {
  const TempFolder temp("loudex");
  const std::string &dir = temp.Path();
  const WAVEFORMATEX src = MakePcmFormat(44100, 2, 16);
  const std::vector<uint8_t> pcm = MakePcm(src, 0.5);
  // frequency_calls collects each (source rate, requested rate) pair checked. With the override at
  // 22050, the frames at 22050 show the check's answer replaces the requested 32000.
  LoadedModule::frequency_calls.clear();
  LoadedModule::rate_override = 22050;
  ASSERT_EQ(EncodeWith(m.Record(), "b:64 f:32000", src, pcm, dir + "r.mp3"), 0);
  // The override is reset right after the encode and before the checks, so no other test sees it.
  LoadedModule::rate_override = 0;
  ASSERT_EQ(LoadedModule::frequency_calls.size(), 1u);
  // Exactly one check is made, with the source's 44100 and the text's 32000.
  EXPECT_EQ(LoadedModule::frequency_calls[0], std::make_pair(44100, 32000));
  const auto frames = ParseFrames(ReadFile(dir + "r.mp3"));
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].rate, 22050);
  fs::remove_all(dir);
}

// The encoder library is found beside the module: lame<E>.so with E, else the
// highest-numbered lame<digits>.so. A copy of the module in a scratch tree
// sees a lame/ folder the test controls.
TEST(LoudexLibrary, FindsTheRequestedOrHighestVersion) {
  const TempFolder temp("loudex");
  const std::string &root = temp.Path();
  const std::string out = root + "plugins/out/";
  fs::create_directories(out + "lame");
  fs::copy_file(ModulePath(), out + "Loudex.so");
  const WAVEFORMATEX src = MakePcmFormat(44100, 2, 16);
  const std::vector<uint8_t> pcm(20000, 0);
  LoadedModule m(out + "Loudex.so");
  ASSERT_TRUE(m.Ok());
  // empty folder: no library -> 2
  EXPECT_EQ(EncodeWith(m.Record(), "b:128", src, pcm, root + "a.mp3"), 2);
  // names that are not lame<digits>.so are not libraries
  std::ofstream(out + "lame/lame.so") << "x";
  // lamex12.so has letters before the digits, and lame392.dll has the wrong suffix, so neither
  // counts as a library.
  std::ofstream(out + "lame/lamex12.so") << "x";
  std::ofstream(out + "lame/lame392.dll") << "x";
  EXPECT_EQ(EncodeWith(m.Record(), "b:128", src, pcm, root + "a.mp3"), 2);
  // With 392 and 3100 present, a text without e: picks 3100, the highest, while e:392 picks the
  // older one.
  fs::copy_file(LamePath(), out + "lame/lame392.so");
  fs::copy_file(LamePath(), out + "lame/lame3100.so");
  EXPECT_EQ(EncodeWith(m.Record(), "b:128", src, pcm, root + "a.mp3"), 0);
  EXPECT_EQ(EncodeWith(m.Record(), "b:128 e:392", src, pcm, root + "a.mp3"), 0);
  // a higher number that is not a library is chosen and fails to load -> 4
  std::ofstream(out + "lame/lame4000.so") << "not a library";
  // the library found is named to the host as a note (a raw text), never printed
  auto set_host = m.Lib().Get<FxSetHostServicesFn>(FX_EXPORT_HOST_SERVICES);
  ASSERT_NE(set_host, nullptr);
  // Static, so the non-capturing lambda, which must convert to a plain function pointer, can reach
  // it.
  static std::vector<std::pair<int32_t, std::string>> notes;
  notes.clear();
  FxHostServices services{FX_HOST_SERVICES_VERSION, nullptr, nullptr,
                          [](int32_t id, const char *text) { notes.emplace_back(id, text ? text : ""); },
                          nullptr};
  set_host(&services);
  testing::internal::CaptureStdout();
  // lame4000.so is now the highest number. It is chosen and fails to load, yet it is still named
  // in a note.
  EXPECT_EQ(EncodeWith(m.Record(), "b:128", src, pcm, root + "a.mp3"), 4);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The note has id 0 and names only the chosen file.
  EXPECT_EQ(notes, (std::vector<std::pair<int32_t, std::string>>{{0, "Found library      : lame4000.so\n"}}));
  // quiet: no note
  m->SetQuiet(1);
  EncodeWith(m.Record(), "b:128", src, pcm, root + "a.mp3");
  EXPECT_EQ(notes.size(), 1u);
  m->SetQuiet(0);
  set_host(nullptr);
  // a library that lacks the entries -> 4 (the module itself is no encoder)
  fs::remove(out + "lame/lame4000.so");
  // lame5000.so loads but is the module itself, so it lacks the encoder entries. An explicit
  // e:3100 still reaches the real library.
  fs::copy_file(ModulePath(), out + "lame/lame5000.so");
  EXPECT_EQ(EncodeWith(m.Record(), "b:128", src, pcm, root + "a.mp3"), 4);
  EXPECT_EQ(EncodeWith(m.Record(), "b:128 e:3100", src, pcm, root + "a.mp3"), 0);
  fs::remove_all(root);
}

TEST_F(LoudexModule, HelpTextNamesEveryKey) {
  // The help must mention each key letter the module documents, plus the example E:392.
  const std::string help = m->HelpText();
  for (const char *part : {"LAME encoder (v.097)", "<key>:<value> [<key>:<value> [<key>:<value> ...]",
                           " E - ", " F - ", " B - ", " V - ", " A - ", " X - ", " I - ", "E:392"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
  // Parse accepts c:, yet the help must have no line that starts with " C - ".
  EXPECT_EQ(help.find("\n C - "), std::string::npos);
}

}  // namespace
