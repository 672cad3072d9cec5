// Loudness measurement over decoded blocks through libebur128: one state for
// the source's channels, one for their stereo mix.
#include "ferrox/workbench/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace fx::workbench {

namespace {

constexpr int kBlock = ac3::kAc3BlockSamples;
constexpr int kMaxChannels = 6;
constexpr float kToFullScale = 2.0f;  // the slots' +-0.5 to libebur128's +-1.0
constexpr int kModes = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK;

struct StateFree {
  void operator()(ebur128_state *s) const { ebur128_destroy(&s); }
};
using StatePtr = std::unique_ptr<ebur128_state, StateFree>;

// The BS.1770 role of each channel bit in the order the slots are fed.
struct Role {
  int32_t bit;
  int channel;  // enum channel of libebur128
};
constexpr Role kRoles[kMaxChannels] = {
    {ac3::kAc3ChannelLeft, EBUR128_LEFT},
    {ac3::kAc3ChannelCenter, EBUR128_CENTER},
    {ac3::kAc3ChannelRight, EBUR128_RIGHT},
    {ac3::kAc3ChannelLeftSurround, EBUR128_LEFT_SURROUND},
    {ac3::kAc3ChannelRightSurround, EBUR128_RIGHT_SURROUND},
    {ac3::kAc3ChannelLfe, EBUR128_UNUSED},
};

void Measure(ebur128_state *st, LoudnessResult *out) {
  double v = 0.0;
  out->integratedLufs = ebur128_loudness_global(st, &v) == EBUR128_SUCCESS ? ClampLoudness(v) : kLoudnessFloor;
  double range = 0.0;
  out->rangeLu = ebur128_loudness_range(st, &range) == EBUR128_SUCCESS && std::isfinite(range)
                     ? std::clamp(range, 0.0, kLoudnessCeiling - kLoudnessFloor)
                     : 0.0;
  double peak = 0.0;
  for (unsigned c = 0; c < st->channels; ++c) {
    double p = 0.0;
    if (ebur128_true_peak(st, c, &p) == EBUR128_SUCCESS && p > peak) peak = p;
  }
  out->truePeakDbtp = peak > 0.0 ? ClampLoudness(20.0 * std::log10(peak)) : kLoudnessFloor;
  out->done = 1;
}

}  // namespace

double ClampLoudness(double v) {
  if (!(v >= kLoudnessFloor)) return kLoudnessFloor;
  return std::min(v, kLoudnessCeiling);
}

struct LoudnessMeter::State {
  StatePtr source;
  StatePtr stereo;
  int channels = 0;
  // Present channels by role; -1 absent. Indexes into the slots fed.
  int left = -1, centre = -1, right = -1, leftSurround = -1, rightSurround = -1;
  alignas(32) float interleaved[kMaxChannels * kBlock] = {};
  alignas(32) float mix[2 * kBlock] = {};
};

LoudnessMeter::LoudnessMeter(int32_t channelMask, int sampleRateHz) {
  auto state = std::unique_ptr<State>(new (std::nothrow) State);
  if (state == nullptr || sampleRateHz <= 0) return;
  int roles[kMaxChannels] = {};
  for (const Role &role : kRoles) {
    if ((channelMask & role.bit) == 0) continue;
    const int k = state->channels++;
    roles[k] = role.channel;
    switch (role.bit) {
      case ac3::kAc3ChannelLeft: state->left = k; break;
      case ac3::kAc3ChannelCenter: state->centre = k; break;
      case ac3::kAc3ChannelRight: state->right = k; break;
      case ac3::kAc3ChannelLeftSurround: state->leftSurround = k; break;
      case ac3::kAc3ChannelRightSurround: state->rightSurround = k; break;
      default: break;
    }
  }
  if (state->channels == 0) return;
  const auto rate = static_cast<unsigned long>(sampleRateHz);
  state->source.reset(ebur128_init(static_cast<unsigned>(state->channels), rate, kModes));
  state->stereo.reset(ebur128_init(2, rate, kModes));
  if (state->source == nullptr || state->stereo == nullptr) return;
  for (int k = 0; k < state->channels; ++k)
    ebur128_set_channel(state->source.get(), static_cast<unsigned>(k), roles[k]);
  state_ = std::move(state);
}

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::Ok() const { return state_ != nullptr; }

void LoudnessMeter::Block(const float (*samples)[kBlock]) {
  if (state_ == nullptr) return;
  State &s = *state_;
  const int n = s.channels;
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < kBlock; ++i) s.interleaved[i * n + k] = samples[k][i] * kToFullScale;
  ebur128_add_frames_float(s.source.get(), s.interleaved, kBlock);

  // The stereo mix: a single front channel (mono) goes to both sides, as
  // does a single surround.
  static const float kSilence[kBlock] = {};
  auto slot = [&](int k) { return k >= 0 ? samples[k] : kSilence; };
  const float *l = slot(s.left >= 0 ? s.left : s.centre);
  const float *r = slot(s.right >= 0 ? s.right : (s.left >= 0 ? s.left : s.centre));
  const float *c = slot(s.left >= 0 || s.right >= 0 ? s.centre : -1);
  const float *ls = slot(s.leftSurround);
  const float *rs = slot(s.rightSurround >= 0 ? s.rightSurround : s.leftSurround);
  constexpr float m = kStereoMixLevel;
  for (int i = 0; i < kBlock; ++i) {
    s.mix[2 * i] = (l[i] + m * c[i] + m * ls[i]) * kToFullScale;
    s.mix[2 * i + 1] = (r[i] + m * c[i] + m * rs[i]) * kToFullScale;
  }
  ebur128_add_frames_float(s.stereo.get(), s.mix, kBlock);
}

void LoudnessMeter::Finish(LoudnessResult (&out)[kLoudnessSignals]) const {
  if (state_ == nullptr) return;
  Measure(state_->source.get(), &out[kLoudnessSource]);
  Measure(state_->stereo.get(), &out[kLoudnessStereo]);
}

}  // namespace fx::workbench
