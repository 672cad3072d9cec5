// One libebur128 state per counter, with the integrated, range and true-peak
// modes.
#include "ferrox/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace fx::loudness {

namespace {

// Integrated loudness, loudness range and true peak are the three results Measure asks for, so the
// state is set up for all of them.
constexpr int kModes = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK;

// Any role without a match, kUnused included, maps to EBUR128_UNUSED, which libebur128 leaves out
// of the loudness.
int ChannelOf(Role role) {
  switch (role) {
    case Role::kLeft: return EBUR128_LEFT;
    case Role::kRight: return EBUR128_RIGHT;
    case Role::kCentre: return EBUR128_CENTER;
    case Role::kLeftSurround: return EBUR128_LEFT_SURROUND;
    case Role::kRightSurround: return EBUR128_RIGHT_SURROUND;
    case Role::kUnused: break;
  }
  return EBUR128_UNUSED;
}

}  // namespace

double Clamp(double v) {
  // The negated test also catches NaN, which fails every comparison; -infinity gives -120 and 35
  // gives 30.
  if (!(v >= kFloor)) return kFloor;
  return std::min(v, kCeiling);
}

struct Counter::State {
  ebur128_state *st = nullptr;
  ~State() {
    if (st != nullptr) ebur128_destroy(&st);
  }
};

// On any refusal the constructor returns early. The local State then frees what ebur128_init made,
// leaving state_ null and channels_ at 0.
Counter::Counter(const Role *roles, int channels, int sampleRateHz) {
  if (roles == nullptr || channels < 1 || channels > kMaxChannels || sampleRateHz <= 0) return;
  auto state = std::make_unique<State>();
  state->st = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRateHz), kModes);
  if (state->st == nullptr) return;
  for (int c = 0; c < channels; ++c)
    if (ebur128_set_channel(state->st, static_cast<unsigned>(c), ChannelOf(roles[c])) != EBUR128_SUCCESS) return;
  state_ = std::move(state);
  channels_ = channels;
}

Counter::~Counter() = default;

void Counter::Add(const float *interleaved, size_t frames) {
  if (state_ == nullptr || interleaved == nullptr || frames == 0) return;
  ebur128_add_frames_float(state_->st, interleaved, frames);
}

Result Counter::Measure() const {
  Result out;
  if (state_ == nullptr) return out;
  ebur128_state *st = state_->st;
  double v = 0.0;
  out.integratedLufs = ebur128_loudness_global(st, &v) == EBUR128_SUCCESS ? Clamp(v) : kFloor;
  double range = 0.0;
  // The range is capped at kCeiling - kFloor, which is 150 LU.
  out.rangeLu = ebur128_loudness_range(st, &range) == EBUR128_SUCCESS && std::isfinite(range)
                    ? std::clamp(range, 0.0, kCeiling - kFloor)
                    : 0.0;
  // The true peak of every channel counts, the LFE's too.
  double peak = 0.0;
  for (unsigned c = 0; c < st->channels; ++c) {
    double p = 0.0;
    if (ebur128_true_peak(st, c, &p) == EBUR128_SUCCESS && p > peak) peak = p;
  }
  // The peak is linear: 1.0 gives 0 dBTP and 2.0 about +6.02 dBTP, and a zero peak skips the
  // logarithm.
  out.truePeakDbtp = peak > 0.0 ? Clamp(20.0 * std::log10(peak)) : kFloor;
  out.done = 1;
  return out;
}

}  // namespace fx::loudness
