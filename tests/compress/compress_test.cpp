/*
 * Tests the helpers shared by the compress modules: splitting parameter text and reading numbers
 * from tokens, allocating, copying and freeing settings records, bounded text writing, the preset
 * table, the throttle, host-provided dialogs and message boxes, and list-panel helpers. Several
 * tests install global hooks (the throttle sleep and the host services table) and reset them to
 * null at the end, so that later tests run with no host.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ferrox/compress.h"

namespace {

using fx::compress::SplitParams;
using fx::compress::TokenNumber;
using Tokens = std::vector<std::string>;

// Double quotes group text only when they open a token. A quote inside a token is kept as text, an
// unterminated quote runs to the end of the text, and an empty quoted group yields no token.
TEST(Params, SplitAtSpacesWithQuotedGroups) {
  const struct {
    const char *text;
    Tokens tokens;
  } cases[] = {
      {"f:44100 b:16 c:2", {"f:44100", "b:16", "c:2"}},
      {"  f:8000   c:1  ", {"f:8000", "c:1"}},
      {"", {}},
      {"   ", {}},
      {"\"f:1 b:2\" c:1", {"f:1 b:2", "c:1"}},
      {"a\"b c\" d", {"a\"b", "c\"", "d"}},  // a quote inside a token is text
      {"\"unterminated x", {"unterminated x"}},
      {"\"\" c:1", {"c:1"}},
  };
  for (const auto &c : cases) EXPECT_EQ(SplitParams(c.text), c.tokens) << c.text;
  EXPECT_TRUE(SplitParams(nullptr).empty());
  const char text[] = "\"f:1\" b:2";
  SplitParams(text);
  EXPECT_STREQ(text, "\"f:1\" b:2");  // the caller's text is left alone
}

// TokenNumber ignores the first two characters, whatever the separator, and reads a signed integer
// up to the first non-digit. It clamps the value to the int32 range and gives 0 when no digits
// follow, as with "b1".
TEST(Params, NumberFromTheThirdCharacter) {
  const struct {
    const char *token;
    int32_t value;
  } cases[] = {
      {"f:44100", 44100}, {"B:8", 8},          {"f=22050", 22050}, {"c:2x", 2},
      {"c:x", 0},         {"f:", 0},           {"b:-16", -16},     {"f:99999999999", INT32_MAX},
      {"f:-99999999999", INT32_MIN}, {"b1", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(TokenNumber(c.token), c.value) << c.token;
}

TEST(Settings, NewCopyFree) {
  // An empty record has size 0 and null data, and SettingsData on it returns null.
  EncoderSettings *empty = fx::compress::NewSettings();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->size, 0);
  EXPECT_EQ(empty->data, nullptr);
  EXPECT_EQ(fx::compress::SettingsData<int32_t>(empty), nullptr);

  const int32_t values[3] = {1, 2, 3};
  // sizeof values is 12 bytes, the size the copy must report.
  EncoderSettings *s = fx::compress::NewSettingsWith(values, sizeof values);
  EncoderSettings *copy = fx::compress::CopySettings(s);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->data, s->data);
  EXPECT_EQ(copy->size, 12);
  EXPECT_EQ(fx::compress::SettingsData<int32_t>(copy)[2], 3);
  struct Big {
    char bytes[13];
  };
  // Big needs 13 bytes, one more than the record holds.
  EXPECT_EQ(fx::compress::SettingsData<Big>(copy), nullptr);  // too small for the type

  // FreeSettings nulls the caller's pointer, so a second call on the same pointer does nothing.
  fx::compress::FreeSettings(&s);
  EXPECT_EQ(s, nullptr);
  fx::compress::FreeSettings(&s);  // null stays null
  fx::compress::FreeSettings(nullptr);
  fx::compress::FreeSettings(&copy);
  fx::compress::FreeSettings(&empty);
  EXPECT_EQ(fx::compress::CopySettings(nullptr), nullptr);
}

TEST(Settings, WriteTextStaysInTheBuffer) {
  char buf[8];
  char *p = buf;
  // An 8-byte buffer holds 7 characters plus the terminator, so "f:44100 b:16" is cut to
  // "f:44100". A null pointer, or a pointer to null, is ignored.
  fx::compress::WriteText(&p, sizeof buf, "f:%d b:%d", 44100, 16);
  EXPECT_STREQ(buf, "f:44100");
  fx::compress::WriteText(nullptr, sizeof buf, "x");
  char *none = nullptr;
  fx::compress::WriteText(&none, sizeof buf, "x");
}

TEST(Presets, TableHandsOutStablePointers) {
  fx::compress::PresetTable t;
  // Three hundred entries, enough to grow the table well past a small initial size.
  for (int i = 0; i < 300; ++i) t.Add("p" + std::to_string(i), "n" + std::to_string(i));
  TestPreset p{};
  ASSERT_EQ(t.Get(&p, 0), 1);
  const char *first = p.params;
  ASSERT_EQ(t.Get(&p, 299), 1);
  EXPECT_STREQ(p.name, "n299");
  EXPECT_EQ(t.Get(&p, 300), 0);
  EXPECT_EQ(t.Get(&p, -1), 0);
  EXPECT_EQ(t.Get(nullptr, 0), 0);
  ASSERT_EQ(t.Get(&p, 0), 1);
  // Get hands out the same params pointer each time for the same entry. Indices outside 0..299 and
  // a null record return 0.
  EXPECT_EQ(p.params, first);
  EXPECT_STREQ(first, "p0");
}

std::vector<int32_t> g_sleeps;
// The injected sleep hook records each requested duration instead of sleeping.
void RecordSleep(int32_t ms) { g_sleeps.push_back(ms); }

TEST(Throttle, NeverSleepsAfterABlockAtAnyPriority) {
  fx::compress::SetThrottleSleep(&RecordSleep);
  fx::compress::Throttle throttle(10);
  for (int32_t priority : {0, 1, 5}) {
    g_sleeps.clear();
    *throttle.Cell() = priority;
    throttle.AfterBlock();
    EXPECT_EQ(throttle.Priority(), priority);
    EXPECT_TRUE(g_sleeps.empty()) << priority;
  }
  fx::compress::SetThrottleSleep(nullptr);
}

struct Shown {
  std::string text, caption;
  // The default of 99 shows whether RecordBox was ever called.
  uint32_t flags = 99;
};
Shown g_shown;
int32_t RecordBox(const char *text, const char *caption, uint32_t flags) {
  g_shown = {text, caption, flags};
  return FX_IDOK;
}

int32_t g_dialogAnswer = 1;
// Stands in for the user: it ticks the first check box and returns g_dialogAnswer as the dialog's
// result.
int32_t TickFirstBox(FxDialog *dialog) {
  dialog->checks[0].checked = 1;
  return g_dialogAnswer;
}

TEST(HostServices, DialogsOnlyThroughTheHost) {
  FxDialogCheck box{1000, "CRC Enabled", 0, 1};
  FxDialog dialog{"MP3 Header Settings", nullptr, 1, &box, nullptr, nullptr};
  fx::compress::SetHostServices(nullptr);
  // The result must be 1 when the host's dialog callback accepts, and the box it ticks must show
  // in the caller's check.
  EXPECT_EQ(fx::compress::ShowDialog(&dialog), 0);  // no host: as Cancel
  const FxHostServices services{FX_HOST_SERVICES_VERSION, &RecordBox, &TickFirstBox, nullptr, nullptr};
  fx::compress::SetHostServices(&services);
  EXPECT_EQ(fx::compress::ShowDialog(&dialog), 1);
  EXPECT_EQ(box.checked, 1);
  g_dialogAnswer = 0;  // Cancel
  EXPECT_EQ(fx::compress::ShowDialog(&dialog), 0);
  EXPECT_EQ(fx::compress::ShowDialog(nullptr), 0);
  fx::compress::SetHostServices(nullptr);
}

TEST(HostServices, MessageBoxOrStandardError) {
  fx::compress::SetHostServices(nullptr);
  testing::internal::CaptureStderr();
  // With no host, the message goes to standard error as "caption: text", and ShowMessage still
  // returns FX_IDOK.
  EXPECT_EQ(fx::compress::ShowMessage("File cannot be opened", "/x/out.wav"), FX_IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "/x/out.wav: File cannot be opened\n");

  const FxHostServices services{FX_HOST_SERVICES_VERSION, &RecordBox, nullptr, nullptr, nullptr};
  fx::compress::SetHostServices(&services);
  testing::internal::CaptureStderr();
  fx::compress::ShowMessage("text", "caption");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_shown.text, "text");
  EXPECT_EQ(g_shown.caption, "caption");
  EXPECT_EQ(g_shown.flags, FX_MB_OK);

  // A table with version 0 is refused, and HostServices() then reports no host.
  const FxHostServices old{0, &RecordBox, nullptr, nullptr, nullptr};  // version 0 is not a services table
  fx::compress::SetHostServices(&old);
  EXPECT_EQ(fx::compress::HostServices(), nullptr);
}

TEST(Panel, ListItemsAndLookup) {
  const int32_t rates[] = {8000, 44100};
  // FormatItems applies the format to each value. IndexOf gives the position of a value, or -1
  // when it is absent.
  EXPECT_EQ(fx::compress::FormatItems("%d Hz", rates, 2),
            (std::vector<std::string>{"8000 Hz", "44100 Hz"}));
  EXPECT_EQ(fx::compress::IndexOf(rates, 2, 44100), 1);
  EXPECT_EQ(fx::compress::IndexOf(rates, 2, 12000), -1);
  fx::compress::PanelFill(nullptr, {"a"}, true);  // a missing control is skipped
}

}  // namespace
