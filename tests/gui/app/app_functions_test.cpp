// Version reading.
#include "ferrox/gui/versions.h"
#include "gui_test.h"

namespace fx::gui {
namespace {

// Valid text has two to four dot-separated unsigned numbers, and the build is taken only from the
// fourth: "2.0.1" gives build 0. One part, letters, a sign, five parts, empty text and null are
// refused.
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
  // The program's own version string must itself be readable.
  EXPECT_TRUE(ParseVersion(ProgramVersion()));
}

}  // namespace
}  // namespace fx::gui
