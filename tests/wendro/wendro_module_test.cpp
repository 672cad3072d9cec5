// Wendro loaded as the engine loads it: descriptor, parameter strings with
// their corrections, descriptions, presets, the settings panel with its
// corrections, and the "WMA DRM Settings" dialog through the host services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ferrox/test/compress_module.h"
#include "ferrox/test/fake_panel.h"
#include "wma_settings.h"

using fx::test::FakePanel;
using fx::test::LoadedModule;

namespace {

std::string WendroPath() { return fx::test::CompressModulePath("Wendro"); }

std::string ParamString(CompressModule *m, EncoderSettings *s) {
  char buf[FX_PARAM_STRING_BUFFER] = {};
  char *p = buf;
  m->ToParamString(s, &p);
  return buf;
}

std::string Desc(CompressModule *m, EncoderSettings *s) {
  char buf[256] = {};
  char *p = buf;
  m->ShortDesc(s, &p);
  return buf;
}

fx::wendro::WmaSettings Data(EncoderSettings *s) {
  fx::wendro::WmaSettings d{};
  EXPECT_EQ(s->size, 36);
  std::memcpy(&d, s->data, sizeof d);
  return d;
}

class Wendro : public ::testing::Test {
 protected:
  LoadedModule m{WendroPath()};
  void SetUp() override { ASSERT_TRUE(m.Ok()) << m.Lib().Error(); }

  // Parsed settings (the test owns them).
  EncoderSettings *Parsed(const char *params, int32_t *changed = nullptr) {
    EncoderSettings *s = nullptr;
    int32_t c = 0;
    EXPECT_EQ(m->Parse(params, &s, &c), 1) << params;
    if (changed) *changed = c;
    return s;
  }
};

struct ParseCase {
  const char *params;
  int valid;
  int changed;
  const char *result;  // ToParamString of the parsed settings
};

void PrintTo(const ParseCase &c, std::ostream *os) { *os << '"' << c.params << '"'; }

const ParseCase kParseCases[] = {
    // the defaults
    {"", 1, 0, "v:0 f:44100 b:64 c:2 s:1 q:0"},
    // 64 kbit/s is stereo-only at 44100 Hz and above 48: two channels
    {"b:64 f:44100 c:1", 1, 1, "v:0 f:44100 b:64 c:2 s:1 q:0"},
    // stereo-only at 8000 Hz, not above 48: the nearest rate with mono
    {"b:12 f:8000 c:1", 1, 1, "v:0 f:16000 b:12 c:1 s:1 q:0"},
    {"b:7 f:8000 c:1", 0, 0, nullptr},
    // 22 kbit/s exists only in stereo
    {"b:22 f:22050 c:1", 1, 1, "v:0 f:22050 b:22 c:2 s:1 q:0"},
    // mono-only below 12 kbit/s: one channel
    {"b:8 f:8000 c:2", 1, 1, "v:0 f:8000 b:8 c:1 s:1 q:0"},
    // mono-only from 12 kbit/s: the nearest rate with stereo, downward first
    {"b:16 f:22050 c:2", 1, 1, "v:0 f:16000 b:16 c:2 s:1 q:0"},
    // nothing at 8000 Hz; no stereo anywhere: mono at the nearest rate
    {"b:10 f:8000 c:2", 1, 1, "v:0 f:11025 b:10 c:1 s:1 q:0"},
    {"b:320 f:48000 c:2", 1, 0, "v:0 f:48000 b:320 c:2 s:1 q:0"},
    {"B:32 F:32000 C:2 S:0", 1, 0, "v:0 f:32000 b:32 c:2 s:0 q:0"},
    // the VBR correction
    {"v:1 q:80 f:44100 c:2", 1, 1, "v:1 f:44100 b:64 c:2 s:1 q:90"},
    {"v:1 q:99", 1, 1, "v:1 f:44100 b:64 c:2 s:1 q:98"},
    {"v:1 q:75 f:48000", 1, 1, "v:1 f:44100 b:64 c:2 s:1 q:75"},
    {"v:2 b:100 f:32000 c:2", 1, 1, "v:2 f:44100 b:128 c:2 s:1 q:0"},
    {"v:2 b:200", 1, 1, "v:2 f:44100 b:192 c:2 s:1 q:0"},
    {"v:2 b:48 f:48000", 1, 1, "v:2 f:44100 b:48 c:2 s:1 q:0"},
    {"v:2 b:128 f:48000 c:1", 1, 0, "v:2 f:48000 b:128 c:1 s:1 q:0"},
    // v:3 is two-pass CBR
    {"v:3 b:128 f:44100", 1, 0, "v:3 f:44100 b:128 c:2 s:1 q:0"},
    // DRM letters, written back in the order p s c d o t n
    {"b:32 f:22050 c:2 d:psc", 1, 0, "v:0 f:22050 b:32 c:2 s:1 q:0 d:psc "},
    {"d:ntodcsp", 1, 0, "v:0 f:44100 b:64 c:2 s:1 q:0 d:pscdotn "},
    {"d:Px", 1, 0, "v:0 f:44100 b:64 c:2 s:1 q:0 d:p "},
    {"d:", 1, 0, "v:0 f:44100 b:64 c:2 s:1 q:0 d:"},
    // quotes group: one token, read as b:48
    {"\"b:48 f:32000\"", 1, 0, "v:0 f:44100 b:48 c:2 s:1 q:0"},
    // invalid
    {"f:12000", 0, 0, nullptr},
    {"b:64000", 0, 0, nullptr},
    {"s:2", 0, 0, nullptr},
    {"c:3", 0, 0, nullptr},
    {"x:1", 0, 0, nullptr},
    {"b", 0, 0, nullptr},
    {"b:", 0, 0, nullptr},
};

class WendroParse : public Wendro, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(WendroParse, CorrectsAndWritesBack) {
  const ParseCase &c = GetParam();
  EncoderSettings *s = nullptr;
  int32_t changed = 0;
  ASSERT_EQ(m->Parse(c.params, &s, &changed), c.valid);
  if (!c.valid) {
    EXPECT_EQ(s, nullptr);
    return;
  }
  EXPECT_EQ(changed, c.changed);
  const std::string text = ParamString(m.Record(), s);
  EXPECT_EQ(text, c.result);
  // the written-back string is read as the same settings, uncorrected
  EncoderSettings *again = nullptr;
  int32_t changed_again = 0;
  ASSERT_EQ(m->Parse(text.c_str(), &again, &changed_again), 1) << text;
  EXPECT_EQ(changed_again, 0);
  EXPECT_EQ(std::memcmp(s->data, again->data, 36), 0) << text;
  m->FreeSettings(&again);
  m->FreeSettings(&s);
  EXPECT_EQ(s, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, WendroParse, ::testing::ValuesIn(kParseCases));

TEST_F(Wendro, ShortDescriptions) {
  struct {
    const char *params, *desc;
  } cases[] = {
      {"", "WMA CBR: 64 kbit/s, 44100 Hz, Stereo; DRM off"},
      {"b:32 f:22050 c:2 d:psc", "WMA CBR: 32 kbit/s, 22050 Hz, Stereo; DRM psc"},
      {"v:1 q:50 c:1", "WMA VBR: 50% quality, 44100 Hz, Mono; DRM off"},
      {"v:2 b:96 d:", "WMA VBR: 96 kbit/s, 44100 Hz, Stereo; DRM "},
  };
  for (const auto &c : cases) {
    EncoderSettings *s = Parsed(c.params);
    EXPECT_EQ(Desc(m.Record(), s), c.desc);
    m->FreeSettings(&s);
  }
  EncoderSettings *s = Parsed("d:psc");
  EXPECT_EQ(Data(s).rights, 0xB);
  EXPECT_EQ(Data(s).drm, 1);
  m->FreeSettings(&s);
  EncoderSettings *d = nullptr;
  m->GetDefault(&d);
  EXPECT_EQ(Desc(m.Record(), d), "WMA CBR: 64 kbit/s, 44100 Hz, Stereo; DRM off");
  const fx::wendro::WmaSettings v = Data(d);
  EXPECT_EQ(v.bitrate, 64000);
  EXPECT_EQ(v.s, 1);
  m->FreeSettings(&d);
}

TEST_F(Wendro, SixtySixPresetsAllValidUnchanged) {
  TestPreset p{};
  std::vector<TestPreset> all;
  for (int32_t i = 0; m->GetTestPreset(&p, i) == 1; ++i) all.push_back(p);
  ASSERT_EQ(all.size(), 66u);
  EXPECT_STREQ(all[0].params, "b:5 f:8000 c:1");
  EXPECT_STREQ(all[0].name, "5Kbit_8000_mono");
  EXPECT_STREQ(all[7].params, "b:12 f:8000 c:2");
  EXPECT_STREQ(all[7].name, "12Kbit_8000_stereo");
  EXPECT_STREQ(all[32].params, "b:192 f:48000 c:2");
  EXPECT_STREQ(all[33].params, "b:5 f:8000 c:1 d:psc");
  EXPECT_STREQ(all[33].name, "DRM_PSC_5Kbit_8000_mono");
  EXPECT_STREQ(all[65].name, "DRM_PSC_192Kbit_48000_stereo");
  for (const TestPreset &t : all) {
    int32_t changed = 0;
    EncoderSettings *s = Parsed(t.params, &changed);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(changed, 0) << t.params;
    m->FreeSettings(&s);
  }
  EXPECT_EQ(m->GetTestPreset(&p, 66), 0);
  EXPECT_EQ(m->GetTestPreset(&p, -1), 0);
}

TEST_F(Wendro, SetRateChangesOnlyTheFrequency) {
  EncoderSettings *s = Parsed("b:128 f:44100 c:2 d:p");
  m->SetRate(s, 1, 48000);
  EXPECT_EQ(ParamString(m.Record(), s), "v:0 f:48000 b:128 c:2 s:1 q:0 d:p ");
  m->FreeSettings(&s);
}

// ---- Settings panel ------------------------------------------------------------

class WendroPanel : public Wendro {
 protected:
  FakePanel panel;
  EncoderControls *c() { return &panel.controls; }
  void Show(const char *params) {
    EncoderSettings *s = Parsed(params);
    m->GuiSet(c(), s);
    m->FreeSettings(&s);
  }
  std::string Read() {
    EncoderSettings *s = nullptr;
    m->GuiGet(c(), &s);
    const std::string text = ParamString(m.Record(), s);
    m->FreeSettings(&s);
    return text;
  }
  void Choose(int list, const std::string &item, int32_t which) {
    auto &items = panel.list(list).items;
    const auto it = std::find(items.begin(), items.end(), item);
    ASSERT_NE(it, items.end()) << item;
    panel.list(list).selection = static_cast<int32_t>(it - items.begin());
    m->GuiNotify(c(), which);
  }
  std::string Selected(int list) {
    const auto &l = panel.list(list);
    return l.selection >= 0 && l.selection < static_cast<int32_t>(l.items.size()) ? l.items[l.selection] : "-";
  }
};

TEST_F(WendroPanel, InitShowsTheDefaults) {
  m->GuiInit(c());
  EXPECT_EQ(panel.label(1).text, "Compression:");
  EXPECT_EQ(panel.list(1).items,
            (std::vector<std::string>{"Windows Media: constant bitrate", "Windows Media: quality based VBR",
                                      "Windows Media: constrained 2-pass VBR"}));
  EXPECT_EQ(panel.list(1).selection, 0);
  EXPECT_EQ(panel.label(2).text, "Bitrate:");
  EXPECT_EQ(panel.list(2).items.size(), 19u);
  EXPECT_EQ(panel.list(2).items.front(), "5 kbit/s");
  EXPECT_EQ(Selected(2), "64 kbit/s");
  EXPECT_EQ(panel.label(3).text, "Sample rate:");
  EXPECT_EQ(panel.list(3).items.size(), 7u);
  EXPECT_EQ(Selected(3), "44100 Hz");
  EXPECT_EQ(panel.label(4).text, "Channels:");
  EXPECT_EQ(Selected(4), "Stereo (2 channels)");
  EXPECT_EQ(panel.list(4).enabled, 1);
  EXPECT_EQ(panel.extra().enabled, 0);
  EXPECT_EQ(Read(), "v:0 f:44100 b:64 c:2 s:1 q:0");
}

TEST_F(WendroPanel, CbrCorrections) {
  struct Case {
    const char *start;
    int list;
    const char *item;
    int32_t which;
    const char *result;
  } cases[] = {
      // 16000 Hz offers 12 kbit/s in mono only: the bitrate moves up to 16
      {"b:12 f:8000 c:2", 3, "16000 Hz", 2, "v:0 f:16000 b:16 c:2 s:1 q:0"},
      // nothing at 10 kbit/s, 8000 Hz; no stereo at 10: 11025 Hz mono
      {"b:12 f:8000 c:2", 2, "10 kbit/s", 1, "v:0 f:11025 b:10 c:1 s:1 q:0"},
      // mono-only below 12 kbit/s: stays one channel
      {"b:10 f:11025 c:1", 4, "Stereo (2 channels)", 3, "v:0 f:11025 b:10 c:1 s:1 q:0"},
      // mono-only from 12 kbit/s: the nearest rate with stereo (upward first)
      {"b:16 f:22050 c:1", 4, "Stereo (2 channels)", 3, "v:0 f:16000 b:16 c:2 s:1 q:0"},
      // nothing at all for 8 kbit/s stereo: mono at the nearest rate
      {"b:16 f:16000 c:2", 2, "8 kbit/s", 1, "v:0 f:11025 b:8 c:1 s:1 q:0"},
      // stereo-only above 48 kbit/s: back to two channels
      {"b:64 f:44100 c:2", 4, "Mono (1 channel)", 3, "v:0 f:44100 b:64 c:2 s:1 q:0"},
      // stereo-only at 32 kbit/s, 22050 Hz: the rate moves upward first
      {"b:32 f:22050 c:2", 4, "Mono (1 channel)", 3, "v:0 f:44100 b:32 c:1 s:1 q:0"},
      // an allowed combination stays
      {"b:48 f:32000 c:2", 3, "44100 Hz", 2, "v:0 f:44100 b:48 c:2 s:1 q:0"},
      // VBR: 48 kbit/s at 48000 Hz moves the bitrate after a rate change
      {"v:2 b:48", 3, "48000 Hz", 2, "v:2 f:48000 b:64 c:2 s:1 q:0"},
      // ... and the rate after a bitrate change
      {"v:2 b:64 f:48000", 2, "48 kbit/s", 1, "v:2 f:44100 b:48 c:2 s:1 q:0"},
      // quality VBR at 48000 Hz moves to 44100 Hz
      {"v:1 q:90", 3, "48000 Hz", 2, "v:1 f:44100 b:64 c:2 s:1 q:90"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.start);
    m->GuiInit(c());
    Show(k.start);
    Choose(k.list, k.item, k.which);
    EXPECT_EQ(Read(), k.result);
  }
}

TEST_F(WendroPanel, TypeChanges) {
  m->GuiInit(c());
  Choose(1, "Windows Media: quality based VBR", 0);
  EXPECT_EQ(panel.label(2).text, "Quality level:");
  EXPECT_EQ(panel.list(2).items, (std::vector<std::string>{"25%", "50%", "75%", "90%", "98%"}));
  EXPECT_EQ(Selected(2), "75%");
  EXPECT_EQ(panel.list(3).items, (std::vector<std::string>{"44100 Hz", "48000 Hz"}));
  EXPECT_EQ(Read(), "v:1 f:44100 b:64 c:2 s:1 q:75");

  Choose(1, "Windows Media: constrained 2-pass VBR", 0);
  EXPECT_EQ(panel.label(2).text, "Average bitrate:");
  EXPECT_EQ(panel.list(2).items.size(), 6u);
  EXPECT_EQ(Selected(2), "64 kbit/s");
  Choose(2, "160 kbit/s", 1);
  EXPECT_EQ(Read(), "v:2 f:44100 b:160 c:2 s:1 q:0");

  Choose(1, "Windows Media: constant bitrate", 0);
  EXPECT_EQ(panel.label(2).text, "Bitrate:");
  EXPECT_EQ(Selected(2), "160 kbit/s");
  EXPECT_EQ(Read(), "v:0 f:44100 b:160 c:2 s:1 q:0");
}

// ---- "WMA DRM Settings" ------------------------------------------------------------

struct DialogScript {
  static inline std::vector<FxDialogCheck> seen;  // the boxes as first shown
  static inline bool toggle_drm = false;
  static inline std::vector<int32_t> enabled_after_toggle;
  static inline std::vector<int32_t> check_ids;  // boxes the "user" checks
  static inline int32_t answer = 1;
  static inline std::string title;

  static FxDialogCheck *Box(FxDialog *d, int32_t id) {
    for (int32_t i = 0; i < d->count; ++i)
      if (d->checks[i].id == id) return &d->checks[i];
    return nullptr;
  }
  static int32_t Show(FxDialog *d) {
    title = d->title;
    seen.assign(d->checks, d->checks + d->count);
    if (toggle_drm) {
      FxDialogCheck *drm = Box(d, 1004);
      drm->checked = !drm->checked;
      if (d->on_toggle) d->on_toggle(d, 1004);
      enabled_after_toggle.clear();
      for (int32_t id : {1000, 1001, 1002, 1003}) enabled_after_toggle.push_back(Box(d, id)->enabled);
    }
    for (int32_t id : check_ids)
      if (FxDialogCheck *b = Box(d, id); b && b->enabled) b->checked = 1;
    return answer;
  }
};

const FxHostServices kServices = {FX_HOST_SERVICES_VERSION, nullptr, &DialogScript::Show, nullptr, nullptr};

TEST_F(WendroPanel, DrmDialog) {
  auto set_services = m.Lib().Get<FxSetHostServicesFn>(FX_EXPORT_HOST_SERVICES);
  ASSERT_NE(set_services, nullptr);
  // no host dialogs: nothing changes
  m->GuiInit(c());
  EXPECT_EQ(m->Advanced(nullptr), 0);

  set_services(&kServices);
  Show("b:128 f:44100 c:2 d:pot");
  DialogScript::toggle_drm = false;
  DialogScript::check_ids = {};
  DialogScript::answer = 1;
  ASSERT_EQ(m->Advanced(nullptr), 1);
  EXPECT_EQ(DialogScript::title, "WMA DRM Settings");
  ASSERT_EQ(DialogScript::seen.size(), 5u);
  for (const FxDialogCheck &b : DialogScript::seen) {
    SCOPED_TRACE(b.id);
    switch (b.id) {
      case 1004: EXPECT_STREQ(b.text, "Enable DRM protection"); EXPECT_EQ(b.checked, 1); break;
      case 1000: EXPECT_STREQ(b.text, "Allow playing the content without restriction"); EXPECT_EQ(b.checked, 1);
                 EXPECT_EQ(b.enabled, 1); break;
      case 1001: EXPECT_EQ(b.checked, 0); EXPECT_EQ(b.enabled, 1); break;
      case 1002: EXPECT_STREQ(b.text, "Allow copying the content to a CD"); EXPECT_EQ(b.checked, 0); break;
      case 1003: EXPECT_STREQ(b.text, "Allow playing the content one time only"); EXPECT_EQ(b.checked, 1);
                 EXPECT_EQ(b.enabled, 0); break;
      default: ADD_FAILURE();
    }
  }
  // OK without changes keeps everything, also the t bit the dialog does not show
  EXPECT_EQ(Read(), "v:0 f:44100 b:128 c:2 s:1 q:0 d:pot ");

  // switching DRM off disables 1000-1002; 1003 stays disabled; boxes are kept
  DialogScript::toggle_drm = true;
  DialogScript::check_ids = {1001};
  ASSERT_EQ(m->Advanced(nullptr), 1);
  EXPECT_EQ(DialogScript::enabled_after_toggle, (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(Read(), "v:0 f:44100 b:128 c:2 s:1 q:0");
  EncoderSettings *s = nullptr;
  m->GuiGet(c(), &s);
  EXPECT_EQ(Data(s).rights, 0x1 | 0x20 | 0x10000);
  EXPECT_EQ(Desc(m.Record(), s), "WMA CBR: 128 kbit/s, 44100 Hz, Stereo; DRM pot");
  m->FreeSettings(&s);

  // switching it on again enables them; the user checks 1001 and 1002
  DialogScript::check_ids = {1001, 1002, 1003};
  ASSERT_EQ(m->Advanced(nullptr), 1);
  EXPECT_EQ(DialogScript::enabled_after_toggle, (std::vector<int32_t>{1, 1, 1, 0}));
  EXPECT_EQ(Read(), "v:0 f:44100 b:128 c:2 s:1 q:0 d:pscot ");

  // Cancel changes nothing
  DialogScript::answer = 2;
  EXPECT_EQ(m->Advanced(nullptr), 0);
  EXPECT_EQ(Read(), "v:0 f:44100 b:128 c:2 s:1 q:0 d:pscot ");
  set_services(nullptr);
}

}  // namespace
