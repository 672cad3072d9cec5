// The fold of channel layouts onto the six slots of the AC-3 core.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ferrox/source.h"

using fx::source::Channel;
using fx::source::Fold51;

namespace {

constexpr float k3 = 0.70710678f;  // -3 dB

// Where one input channel lands: weight per slot.
using Spread = std::vector<float>;

struct Case {
  const char *name;
  std::vector<Channel> layout;
  int acmod, lfeon;
  bool folded;
  std::vector<Spread> spread;  // per input channel, 6 slot weights
};

TEST(SourceFold, EveryLayoutLandsOnTheSlotsOfItsAcmod) {
  using C = Channel;
  const Case cases[] = {
      {"mono", {C::kFrontCentre}, 1, 0, false, {{1, 0, 0, 0, 0, 0}}},
      {"stereo", {C::kFrontLeft, C::kFrontRight}, 2, 0, false, {{1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}}},
      {"2.1", {C::kFrontLeft, C::kFrontRight, C::kLfe}, 2, 1, false,
       {{1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}}},
      {"3.0(back)", {C::kFrontLeft, C::kFrontRight, C::kBackCentre}, 4, 0, false,
       {{1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}}},
      {"quad", {C::kFrontLeft, C::kFrontRight, C::kBackLeft, C::kBackRight}, 6, 0, false,
       {{1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {0, 0, 0, 1, 0, 0}}},
      // 5.1 in libav's order FL FR FC LFE SL SR; slots L C R Ls Rs LFE.
      {"5.1(side)",
       {C::kFrontLeft, C::kFrontRight, C::kFrontCentre, C::kLfe, C::kSideLeft, C::kSideRight},
       7, 1, false,
       {{1, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1}, {0, 0, 0, 1, 0, 0},
        {0, 0, 0, 0, 1, 0}}},
      {"5.1(back)",
       {C::kFrontLeft, C::kFrontRight, C::kFrontCentre, C::kLfe, C::kBackLeft, C::kBackRight},
       7, 1, false,
       {{1, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1}, {0, 0, 0, 1, 0, 0},
        {0, 0, 0, 0, 1, 0}}},
      // Back channels beside side channels go into the surrounds at -3 dB.
      {"7.1",
       {C::kFrontLeft, C::kFrontRight, C::kFrontCentre, C::kLfe, C::kBackLeft, C::kBackRight, C::kSideLeft,
        C::kSideRight},
       7, 1, true,
       {{1, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1}, {0, 0, 0, k3, 0, 0},
        {0, 0, 0, 0, k3, 0}, {0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 1, 0}}},
      // A back centre among a surround pair goes to both at -3 dB.
      {"6.1",
       {C::kFrontLeft, C::kFrontRight, C::kFrontCentre, C::kLfe, C::kBackCentre, C::kSideLeft, C::kSideRight},
       7, 1, true,
       {{1, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1}, {0, 0, 0, k3, k3, 0},
        {0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 1, 0}}},
      // Front left/right of centre into the fronts, a top centre as the
      // centre, back channels without side channels as the surrounds.
      {"7.1(wide) with a top centre",
       {C::kFrontLeft, C::kFrontRight, C::kLfe, C::kBackLeft, C::kBackRight, C::kFrontLeftOfCentre,
        C::kFrontRightOfCentre, C::kTopCentre},
       7, 1, true,
       {{1, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 1}, {0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 1, 0},
        {k3, 0, 0, 0, 0, 0}, {0, 0, k3, 0, 0, 0}, {0, k3, 0, 0, 0, 0}}},
      {"stereo without position", {C::kFrontLeft, C::kUnknown}, 1, 0, true,
       {{1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Fold51 fold(c.layout, 0.5f);
    EXPECT_EQ(fold.Acmod(), c.acmod);
    EXPECT_EQ(fold.Lfeon(), c.lfeon);
    EXPECT_EQ(fold.Folded(), c.folded);
    // Channel k carries an impulse at sample k; slot s at sample k shows its weight.
    const size_t n = c.layout.size();
    std::vector<std::vector<float>> planes(n, std::vector<float>(n, 0.0f));
    std::vector<const float *> pointers;
    for (size_t k = 0; k < n; ++k) {
      planes[k][k] = 1.0f;
      pointers.push_back(planes[k].data());
    }
    alignas(64) float slots[6][256];
    for (auto &s : slots)
      for (float &v : s) v = 9.0f;  // everything below must be overwritten
    fold.Apply(pointers.data(), 0, static_cast<int>(n), slots, 10);
    for (size_t k = 0; k < n; ++k)
      for (int s = 0; s < 6; ++s)
        EXPECT_FLOAT_EQ(slots[s][10 + k], 0.5f * c.spread[k][static_cast<size_t>(s)]) << "channel " << k << " slot " << s;
    EXPECT_EQ(slots[0][9], 9.0f);
    EXPECT_EQ(slots[0][10 + n], 9.0f);
  }
  EXPECT_EQ(fx::source::FoldDescription("7.1", Fold51(cases[7].layout, 1.0f)), "7.1 folded to 3/2 + LFE (5.1)");
  EXPECT_EQ(fx::source::FoldDescription("5.1(side)", Fold51(cases[5].layout, 1.0f)), "5.1(side)");
}

}  // namespace
