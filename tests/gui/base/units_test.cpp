// Units and numbers in the current language.
#include "ferrox/gui/units.h"

#include "ferrox/parlex.h"
#include "gui_test.h"

namespace fx::gui {
namespace {

class UnitsTest : public ::testing::Test {
 protected:
  // Every test here switches language. TearDown restores 0x409, whose expected texts in the tables
  // are the English ones, so later tests start from that language.
  void TearDown() override { fx::gui::test::UseLanguage(0x409); }
};

TEST_F(UnitsTest, FormattersFollowTheLanguage) {
  struct Case {
    int lang;
    QString kbps, khz, khzFraction, hz, seconds, megabytes, percent;
  };
  // Each row gives one language's expected output of every formatter for the same inputs. The
  // decimal separator follows the language ("." in the first row, "," in the others). Seconds(2.5,
  // 2) and Percent(45.5, 2) show the second argument setting the decimals. Megabytes(0.001) gives
  // two decimals, "0.00". KiloHertz drops trailing zeros: 48000 gives "48" and 44100 gives "44,1".
  const Case cases[] = {
      {0x409, "448 kbit/s", "48 kHz", "44.1 kHz", "48000 Hz", "2.50 s", "0.00 MB", "45.50 %"},
      {0x419, QString::fromUtf8("448 кбит/с"), QString::fromUtf8("48 кГц"), QString::fromUtf8("44,1 кГц"),
       QString::fromUtf8("48000 Гц"), QString::fromUtf8("2,50 с"), QString::fromUtf8("0,00 МБ"), "45,50 %"},
      {0x422, QString::fromUtf8("448 кбіт/с"), QString::fromUtf8("48 кГц"), QString::fromUtf8("44,1 кГц"),
       QString::fromUtf8("48000 Гц"), QString::fromUtf8("2,50 с"), QString::fromUtf8("0,00 МБ"), "45,50 %"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fx::gui::test::UseLanguage(c.lang));
    EXPECT_EQ(KbitPerSecond(448), c.kbps);
    EXPECT_EQ(KiloHertz(48000), c.khz);
    EXPECT_EQ(KiloHertz(44100), c.khzFraction);
    EXPECT_EQ(Hertz(48000), c.hz);
    EXPECT_EQ(Seconds(2.5, 2), c.seconds);
    EXPECT_EQ(Megabytes(0.001), c.megabytes);
    EXPECT_EQ(Percent(45.5, 2), c.percent);
  }
  // Runs after the loop, so the last row's language is still active. 22050 keeps both decimals,
  // "22,05", because neither is zero.
  EXPECT_EQ(KiloHertz(22050), QString::fromUtf8("22,05 кГц"));  // the last language: Ukrainian
  // Negative numbers keep their minus sign, and the decimals and separator follow the arguments
  // and the language.
  EXPECT_EQ(LocalNumber(-3.5, 1), "-3,5");
}

// Module and engine texts written in English with units.
TEST_F(UnitsTest, UnitsInsideAModuleTextAreRewritten) {
  struct Case {
    const char* english;
    const char* russian;
  };
  // LocalizeUnits rewrites recognised unit spellings, including "160KBit/s" and "KBps", into the
  // language's kbit/s form with a space before it. It also rewrites some channel words: lone
  // "Stereo", "Dual Channel" and "2 channels". "Joint Stereo", version numbers, layouts such as
  // "3/2 + LFE (5.1)", "Layer 1,2,3" and plain words stay as they are.
  const Case cases[] = {
      {"MP3 CBR: 128 kbit/s; 44100 Hz; Joint Stereo", "MP3 CBR: 128 кбит/с; 44100 Гц; Joint Stereo"},
      {"MP3 ABR: 160KBit/s; 48000 Hz; Stereo", "MP3 ABR: 160 кбит/с; 48000 Гц; Стерео"},
      {"WMA CBR: 64 kbit/s, 44100 Hz, Stereo; DRM off", "WMA CBR: 64 кбит/с, 44100 Гц, Стерео; DRM off"},
      {"MP3 CBR: 128 kbit/s; 44100 Hz; Dual Channel", "MP3 CBR: 128 кбит/с; 44100 Гц; Два независимых канала (Dual Channel)"},
      {"16 bit", "16 бит"},
      {"75%", "75 %"},
      {"44.1 kHz", "44,1 кГц"},
      {"448 KBps", "448 кбит/с"},
      {"[0] eng AC-3 2/0 (2.0) (48 kHz, 2 channels)", "[0] eng AC-3 2/0 (2.0) (48 кГц, каналов: 2)"},
      {"3/2 + LFE (5.1)", "3/2 + LFE (5.1)"},
      {"dynrng -5.0..+6.0 dB; compr -12.0 dB", "dynrng -5,0..+6,0 дБ; compr -12,0 дБ"},
      {"-31 dBFS / -27..-24 dBFS", "-31 дБFS / -27..-24 дБFS"},
      {"Loudex wrapper v0.99 (MPEG Audio Layer 1,2,3)", "Loudex wrapper v0.99 (MPEG Audio Layer 1,2,3)"},
      {"Monologue 5 sources", "Monologue 5 sources"},
  };
  ASSERT_TRUE(fx::gui::test::UseLanguage(0x419));
  for (const Case& c : cases) EXPECT_EQ(LocalizeUnits(c.english), QString::fromUtf8(c.russian)) << c.english;
  ASSERT_TRUE(fx::gui::test::UseLanguage(0x409));
  // In the English language the spelling is still normalised: "160KBit/s" becomes "160 kbit/s".
  EXPECT_EQ(LocalizeUnits("MP3 ABR: 160KBit/s; 48000 Hz; Stereo"), "MP3 ABR: 160 kbit/s; 48000 Hz; Stereo");
}

}  // namespace
}  // namespace fx::gui
