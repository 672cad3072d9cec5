// Language offer and version reading.
#include "ferrox/gui/language_offer.h"
#include "ferrox/gui/versions.h"
#include "gui_test.h"

namespace fx::gui {
namespace {

TEST(LanguageOffer, RussianOrUkrainianLayoutOrLocale) {
  struct Case {
    const char* query;
    const char* locale;
    bool offered;
  };
  const char* us = "rules:      evdev\nmodel:      pc105\nlayout:     us\n";
  const Case cases[] = {
      {us, "en_US.UTF-8", false},
      {"rules:      evdev\nmodel:      pc105\nlayout:     us,ru\noptions:    grp:alt_shift_toggle\n", "en_US.UTF-8", true},
      {"layout:     ua\n", "C", true},
      {"layout:     de,ru(phonetic)\n", "de_DE.UTF-8", true},
      {"layout:     us,rus\n", "", false},  // no such layout name
      {"variant:    ru\nlayout:     us\n", "", false},
      {"", "ru_RU.UTF-8", true},
      {"", "uk_UA.UTF-8", true},
      {"", "uk", true},
      {"", "en_GB.UTF-8@euro", false},
      {"", "", false},
      {us, "ru_UA.KOI8-U", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LanguageChoiceOffered(c.query, c.locale), c.offered) << c.query << " / " << c.locale;
}

TEST(Versions, ParseDottedNumbers) {
  struct Case {
    const char* text;
    bool valid;
    int major, minor, build;
  };
  const Case cases[] = {{"1.2.3.45", true, 1, 2, 45}, {"0.96", true, 0, 96, 0}, {"2.0.1", true, 2, 0, 0},
                        {"1", false, 0, 0, 0},        {"1.x", false, 0, 0, 0}, {"", false, 0, 0, 0},
                        {"1.2.3.4.5", false, 0, 0, 0}, {"-1.2", false, 0, 0, 0}, {nullptr, false, 0, 0, 0}};
  for (const Case& c : cases) {
    const auto v = ParseVersion(c.text);
    ASSERT_EQ(v.has_value(), c.valid) << (c.text ? c.text : "null");
    if (v) {
      EXPECT_EQ((std::tuple{v->major, v->minor, v->build}), (std::tuple{c.major, c.minor, c.build})) << c.text;
    }
  }
  EXPECT_TRUE(ParseVersion(ProgramVersion()));
}

}  // namespace
}  // namespace fx::gui
