// Speaker positions and the fold of any channel layout onto the six sample
// slots of the AC-3 core.
#include <algorithm>
#include <array>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "container_impl.h"

namespace fx::source {

// Positions not listed map to kUnknown, which Place drops.
Channel ChannelOf(AVChannel c) {
  switch (c) {
    case AV_CHAN_FRONT_LEFT: return Channel::kFrontLeft;
    case AV_CHAN_FRONT_RIGHT: return Channel::kFrontRight;
    case AV_CHAN_FRONT_CENTER: return Channel::kFrontCentre;
    case AV_CHAN_LOW_FREQUENCY: return Channel::kLfe;
    case AV_CHAN_BACK_LEFT: return Channel::kBackLeft;
    case AV_CHAN_BACK_RIGHT: return Channel::kBackRight;
    case AV_CHAN_FRONT_LEFT_OF_CENTER: return Channel::kFrontLeftOfCentre;
    case AV_CHAN_FRONT_RIGHT_OF_CENTER: return Channel::kFrontRightOfCentre;
    case AV_CHAN_BACK_CENTER: return Channel::kBackCentre;
    case AV_CHAN_SIDE_LEFT: return Channel::kSideLeft;
    case AV_CHAN_SIDE_RIGHT: return Channel::kSideRight;
    case AV_CHAN_TOP_CENTER: return Channel::kTopCentre;
    case AV_CHAN_TOP_FRONT_LEFT: return Channel::kTopFrontLeft;
    case AV_CHAN_TOP_FRONT_CENTER: return Channel::kTopFrontCentre;
    case AV_CHAN_TOP_FRONT_RIGHT: return Channel::kTopFrontRight;
    case AV_CHAN_TOP_BACK_LEFT: return Channel::kTopBackLeft;
    case AV_CHAN_TOP_BACK_CENTER: return Channel::kTopBackCentre;
    case AV_CHAN_TOP_BACK_RIGHT: return Channel::kTopBackRight;
    case AV_CHAN_STEREO_LEFT: return Channel::kStereoLeft;
    case AV_CHAN_STEREO_RIGHT: return Channel::kStereoRight;
    case AV_CHAN_WIDE_LEFT: return Channel::kWideLeft;
    case AV_CHAN_WIDE_RIGHT: return Channel::kWideRight;
    case AV_CHAN_SURROUND_DIRECT_LEFT: return Channel::kSurroundDirectLeft;
    case AV_CHAN_SURROUND_DIRECT_RIGHT: return Channel::kSurroundDirectRight;
    case AV_CHAN_LOW_FREQUENCY_2: return Channel::kLfe2;
    case AV_CHAN_TOP_SIDE_LEFT: return Channel::kTopSideLeft;
    case AV_CHAN_TOP_SIDE_RIGHT: return Channel::kTopSideRight;
    case AV_CHAN_BOTTOM_FRONT_CENTER: return Channel::kBottomFrontCentre;
    case AV_CHAN_BOTTOM_FRONT_LEFT: return Channel::kBottomFrontLeft;
    case AV_CHAN_BOTTOM_FRONT_RIGHT: return Channel::kBottomFrontRight;
    default: return Channel::kUnknown;
  }
}

// An unspecified order takes the default layout for the channel count, so six unordered channels
// read as 5.1; the result always has nb_channels entries.
std::vector<Channel> ChannelsOf(const AVChannelLayout &layout) {
  AVChannelLayout use{};
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&use, layout.nb_channels);
  else av_channel_layout_copy(&use, &layout);
  std::vector<Channel> channels;
  for (int c = 0; c < layout.nb_channels; ++c) channels.push_back(ChannelOf(av_channel_layout_channel_from_index(&use, c)));
  av_channel_layout_uninit(&use);
  return channels;
}

namespace {

// -3 dB in amplitude, 1/sqrt(2).
constexpr float kMinus3Db = 0.70710678f;

// Where a channel belongs before the layout's slots are known.
enum class Home { kLeft, kRight, kCentre, kLeftSurround, kRightSurround, kSurround, kLfe, kNone };

struct Placement {
  Home home;
  float weight;
};

// `sides` says whether the layout has side channels, which decides where back channels go.
Placement Place(Channel c, bool sides) {
  switch (c) {
    case Channel::kFrontLeft: case Channel::kStereoLeft: return {Home::kLeft, 1.0f};
    case Channel::kFrontRight: case Channel::kStereoRight: return {Home::kRight, 1.0f};
    case Channel::kFrontCentre: return {Home::kCentre, 1.0f};
    case Channel::kLfe: return {Home::kLfe, 1.0f};
    case Channel::kSideLeft: return {Home::kLeftSurround, 1.0f};
    case Channel::kSideRight: return {Home::kRightSurround, 1.0f};
    // Back channels are the surrounds unless side channels are there too.
    case Channel::kBackLeft: return {Home::kLeftSurround, sides ? kMinus3Db : 1.0f};
    case Channel::kBackRight: return {Home::kRightSurround, sides ? kMinus3Db : 1.0f};
    case Channel::kBackCentre: return {Home::kSurround, 1.0f};
    case Channel::kFrontLeftOfCentre: case Channel::kWideLeft: case Channel::kTopFrontLeft:
    case Channel::kBottomFrontLeft:
      return {Home::kLeft, kMinus3Db};
    case Channel::kFrontRightOfCentre: case Channel::kWideRight: case Channel::kTopFrontRight:
    case Channel::kBottomFrontRight:
      return {Home::kRight, kMinus3Db};
    case Channel::kTopFrontCentre: case Channel::kTopCentre: case Channel::kBottomFrontCentre:
      return {Home::kCentre, kMinus3Db};
    case Channel::kSurroundDirectLeft: case Channel::kTopBackLeft: case Channel::kTopSideLeft:
      return {Home::kLeftSurround, kMinus3Db};
    case Channel::kSurroundDirectRight: case Channel::kTopBackRight: case Channel::kTopSideRight:
      return {Home::kRightSurround, kMinus3Db};
    case Channel::kTopBackCentre: return {Home::kSurround, kMinus3Db};
    case Channel::kLfe2: return {Home::kLfe, kMinus3Db};
    // Unknown and unlisted positions get no home and are left out of the fold.
    default: return {Home::kNone, 0.0f};
  }
}

}  // namespace

// Two passes over the layout: the first finds which homes occur and picks acmod, LFE and slots;
// the second routes each channel to its slot at its weight times `scale`.
Fold51::Fold51(const std::vector<Channel> &layout, float scale) {
  auto has = [&](Channel c) { return std::find(layout.begin(), layout.end(), c) != layout.end(); };
  const bool sides = has(Channel::kSideLeft) || has(Channel::kSideRight);
  bool centre = false, pair = false, single = false, lfe = false;
  int full = 0;  // channels with a place other than the LFE
  for (Channel c : layout) {
    const Home h = Place(c, sides).home;
    centre = centre || h == Home::kCentre;
    pair = pair || h == Home::kLeftSurround || h == Home::kRightSurround;
    single = single || h == Home::kSurround;
    lfe = lfe || h == Home::kLfe;
    if (h != Home::kNone && h != Home::kLfe) ++full;
  }
  // A single channel is mono, whatever its position.
  const bool mono = full == 1;
  // One full-bandwidth channel, such as a lone front centre or front left, gives acmod 1; an LFE
  // beside it still sets lfeon.
  if (mono) {
    acmod_ = 1;
  } else {
    // 2 for left/right, 3 with a centre, plus 4 for a surround pair or 2 for a single surround;
    // 5.1 gives 3 + 4 = 7.
    acmod_ = centre ? 3 : 2;
    if (pair) acmod_ += 4;
    else if (single) acmod_ += 2;
  }
  // Full-bandwidth channel count per acmod; acmod 0 is never chosen here.
  static constexpr int kNfchans[8] = {2, 1, 2, 3, 3, 4, 4, 5};
  nfchans_ = kNfchans[acmod_];
  lfeon_ = lfe ? 1 : 0;
  // Slot of each role in this acmod (A/52 order), -1 when absent.
  std::array<int, 7> slot{};
  slot.fill(-1);
  auto at = [](Home h) { return static_cast<size_t>(h); };
  if (!mono) {
    slot[at(Home::kLeft)] = 0;
    slot[at(Home::kCentre)] = centre ? 1 : -1;
    slot[at(Home::kRight)] = centre ? 2 : 1;
    const int s = centre ? 3 : 2;
    if (pair) {
      slot[at(Home::kLeftSurround)] = s;
      slot[at(Home::kRightSurround)] = s + 1;
    } else if (single) {
      slot[at(Home::kSurround)] = s;
    }
  }
  // The LFE follows the full-bandwidth channels: slot 5 for 3/2.
  slot[at(Home::kLfe)] = lfe ? nfchans_ : -1;

  for (size_t i = 0; i < layout.size(); ++i) {
    const Placement p = Place(layout[i], sides);
    if (p.home == Home::kNone) continue;
    const int input = static_cast<int>(i);
    const float w = p.weight * scale;
    auto route = [&](int to, float weight) { routes_.push_back({input, to, weight}); };
    // In mono every non-LFE channel sums into slot 0.
    if (mono && p.home != Home::kLfe) {
      route(0, w);
    } else if (slot[at(p.home)] >= 0) {
      route(slot[at(p.home)], w);
    } else if (p.home == Home::kSurround) {  // beside a surround pair: into both
      route(slot[at(Home::kLeftSurround)], w * kMinus3Db);
      route(slot[at(Home::kRightSurround)], w * kMinus3Db);
    }
  }
  // Folded when the input channel count differs from the output's; unknown channels raise the
  // input count, so they also count as folded.
  folded_ = layout.size() != static_cast<size_t>(nfchans_ + lfeon_);
}

int32_t Fold51::ChannelMask() const { return ac3::Ac3ChannelMask(acmod_, lfeon_); }

// Zeroes n samples of every slot from slotOffset, then adds each route, so unrouted slots stay
// silent; planes need offset + n samples and slots slotOffset + n.
void Fold51::Apply(const float *const *planes, int offset, int n, float (*slots)[ac3::kAc3BlockSamples],
                   int slotOffset) const {
  if (n <= 0) return;
  for (int k = 0; k < ac3::kAc3Slots; ++k) std::fill(slots[k] + slotOffset, slots[k] + slotOffset + n, 0.0f);
  for (const Route &r : routes_) {
    const float *in = planes[r.input] + offset;
    float *out = slots[r.slot] + slotOffset;
    const float w = r.weight;
    for (int i = 0; i < n; ++i) out[i] += w * in[i];
  }
}

std::string FoldDescription(const std::string &layout, const Fold51 &fold) {
  if (!fold.Folded()) return layout;
  const char *target = ac3::Ac3ChannelSetName(fold.ChannelMask());
  // When the name lookup gives an empty string, the 5.1 name is used.
  return layout + " folded to " + (*target != '\0' ? target : "3/2 + LFE (5.1)");
}

}  // namespace fx::source
