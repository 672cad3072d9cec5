// The fixed values of every compress module's record, one table: loaded the
// way the engine loads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ferrox/test/compress_module.h"

namespace {

// One module's expected fixed record values, with texts that its help must contain as substrings.
struct DescriptorCase {
  const char *module;
  const char *description;
  const char *extension;
  const char *typeDescription;
  bool twoPass;                        // offers the two-pass entry
  std::vector<const char *> helpParts;  // texts the help shows
};

// One entry per compress module. Only the third module offers the two-pass entry.
const DescriptorCase kModules[] = {
    {"Wavry", "PCM compression module v0.96a", "WAV", "PCM WAV file (*.wav)", false,
     {" PCM Out module", "F:<value> B:<value> C:<value>", "8000", "48000", "-encparam", "f:44100 b:16 c:2",
      "C - channels", "11025", "12000", "24", "32f", "RF64"}},
    {"Loudex", "Loudex wrapper v0.99 (MPEG Audio Layer 1,2,3)", "MP3", "MPEG Audio Layer 1,2,3 (*.mp3)", false,
     {" Loudex - a wrapper for the LAME encoder", "lame3100.so", " V - ", " A - ", " X - ", "-encparam"}},
    {"Wendro", "WMA Encoder with DRM support v0.99 (Windows Media 9)", "WMA", "Windows Media file (*.wma)", true,
     {" V - ", " Q - ", " F - ", " B - ", " D - ", "psc", "wmav2"}},
    {"Flanor", "FLAC lossless compression module v1.00 (libFLAC)", "FLAC", "FLAC lossless audio file (*.flac)",
     false, {"L:<value> B:<value>", " L - ", " B - ", "16 or 24", "-encparam", "l:5 b:16"}},
    {"Opalon", "Opus compression module v1.00 (Ogg Opus, libopusenc)", "OPUS", "Ogg Opus file (*.opus)", false,
     {"B:<value> V:<value>", "32 to 512", " V - ", "48000 Hz", "-encparam", "b:128 v:0"}},
};

// Each module is loaded from its path as the engine loads it. Its record must report version 16
// and the fixed reserved values 1, 0 and 0. It must also provide priority and Advanced, provide
// TwoPass only where the table says so, and return help text containing every listed part.
TEST(CompressModules, RecordValues) {
  for (const DescriptorCase &c : kModules) {
    SCOPED_TRACE(c.module);
    fx::test::LoadedModule m(fx::test::CompressModulePath(c.module));
    ASSERT_TRUE(m.Ok()) << m.Lib().Error();
    EXPECT_EQ(m->version, 16);
    EXPECT_STREQ(m->description, c.description);
    EXPECT_STREQ(m->extension, c.extension);
    EXPECT_STREQ(m->typeDescription, c.typeDescription);
    EXPECT_EQ(m->reserved16, 1);
    EXPECT_EQ(m->reserved20, 0);
    EXPECT_EQ(m->reserved24, 0);
    EXPECT_NE(m->priority, nullptr);
    EXPECT_NE(m->Advanced, nullptr);
    EXPECT_EQ(m->TwoPass != nullptr, c.twoPass);
    ASSERT_NE(m->HelpText, nullptr);
    const std::string help = m->HelpText();
    for (const char *part : c.helpParts) EXPECT_NE(help.find(part), std::string::npos) << part;
  }
}

}  // namespace
