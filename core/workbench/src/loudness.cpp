// The analysis's loudness over decoded blocks: one counter for the source's
// channels, one for their stereo mix.
#include "ferrox/workbench/loudness.h"

#include <new>

namespace fx::workbench {

namespace {

constexpr int kBlock = ac3::kAc3BlockSamples;
constexpr int kMaxChannels = 6;
constexpr float kToFullScale = 2.0f;  // the slots' +-0.5 to the counters' +-1.0

// The BS.1770 role of each channel bit, in the order the slots are fed.
struct Role {
  int32_t bit;
  loudness::Role role;
};
constexpr Role kRoles[kMaxChannels] = {
    {ac3::kAc3ChannelLeft, loudness::Role::kLeft},
    {ac3::kAc3ChannelCenter, loudness::Role::kCentre},
    {ac3::kAc3ChannelRight, loudness::Role::kRight},
    {ac3::kAc3ChannelLeftSurround, loudness::Role::kLeftSurround},
    {ac3::kAc3ChannelRightSurround, loudness::Role::kRightSurround},
    {ac3::kAc3ChannelLfe, loudness::Role::kUnused},
};
constexpr loudness::Role kStereoRoles[2] = {loudness::Role::kLeft, loudness::Role::kRight};

// The slot index (among the present channels) of `bit`, or -1.
int SlotOf(int32_t channelMask, int32_t bit) {
  if ((channelMask & bit) == 0) return -1;
  // k counts the present channels that come before `bit` in kRoles order, so the slot skips absent
  // ones; for example, a mask of L, R and Ls gives SlotOf(R) = 1, because C is absent and not
  // counted.
  int k = 0;
  for (const Role &r : kRoles) {
    if (r.bit == bit) return k;
    if ((channelMask & r.bit) != 0) ++k;
  }
  return -1;
}

}  // namespace

// Holds the two counters and the scratch buffers for one block. Slot fields stay -1 for channels
// the mask lacks, and Block reads them to choose sources for the stereo mix.
struct LoudnessMeter::State {
  State(const loudness::Role *roles, int channels, int rate) : source(roles, channels, rate), stereo(kStereoRoles, 2, rate) {}
  loudness::Counter source;
  loudness::Counter stereo;
  int channels = 0;
  int left = -1, centre = -1, right = -1, leftSurround = -1, rightSurround = -1;
  // Sample i of slot k goes at index i * channels + k, so the block is laid out frame by frame.
  alignas(32) float interleaved[kMaxChannels * kBlock] = {};
  alignas(32) float mix[2 * kBlock] = {};
};

// The roles are listed in kRoles order, so source slot k matches samples[k] as Block receives
// them. An empty mask, a failed allocation or a counter that is not Ok leaves state_ null: Ok() is
// then false, and Block and Finish do nothing.
LoudnessMeter::LoudnessMeter(int32_t channelMask, int sampleRateHz) {
  loudness::Role roles[kMaxChannels] = {};
  int channels = 0;
  for (const Role &r : kRoles)
    if ((channelMask & r.bit) != 0) roles[channels++] = r.role;
  if (channels == 0) return;
  // With nothrow, a failed allocation gives null instead of throwing, and the check below handles
  // it.
  auto state = std::unique_ptr<State>(new (std::nothrow) State(roles, channels, sampleRateHz));
  if (state == nullptr || !state->source.Ok() || !state->stereo.Ok()) return;
  state->channels = channels;
  state->left = SlotOf(channelMask, ac3::kAc3ChannelLeft);
  state->centre = SlotOf(channelMask, ac3::kAc3ChannelCenter);
  state->right = SlotOf(channelMask, ac3::kAc3ChannelRight);
  state->leftSurround = SlotOf(channelMask, ac3::kAc3ChannelLeftSurround);
  state->rightSurround = SlotOf(channelMask, ac3::kAc3ChannelRightSurround);
  // state_ is set only after every check passes, so a half-built state is never seen.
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
  s.source.Add(s.interleaved, kBlock);

  // The stereo mix: a single front channel (mono) goes to both sides, as
  // does a single surround.
  static const float kSilence[kBlock] = {};
  // An absent channel (index -1) reads as a block of zeros.
  auto slot = [&](int k) { return k >= 0 ? samples[k] : kSilence; };
  // With no left channel the centre serves as the front, and r falls back to it too. For a
  // centre-only source, l and r are both the centre and c becomes silence, so the centre is not
  // counted twice.
  const int front = s.left >= 0 ? s.left : s.centre;
  const float *l = slot(front);
  const float *r = slot(s.right >= 0 ? s.right : front);
  const float *c = slot(s.left >= 0 || s.right >= 0 ? s.centre : -1);
  const float *ls = slot(s.leftSurround);
  // With only a left surround, that surround feeds both sides.
  const float *rs = slot(s.rightSurround >= 0 ? s.rightSurround : s.leftSurround);
  constexpr float m = kStereoMixLevel;
  for (int i = 0; i < kBlock; ++i) {
    s.mix[2 * i] = (l[i] + m * c[i] + m * ls[i]) * kToFullScale;
    s.mix[2 * i + 1] = (r[i] + m * c[i] + m * rs[i]) * kToFullScale;
  }
  s.stereo.Add(s.mix, kBlock);
}

// When state_ is null, out is left exactly as the caller passed it.
void LoudnessMeter::Finish(LoudnessResult (&out)[kLoudnessSignals]) const {
  if (state_ == nullptr) return;
  out[kLoudnessSource] = state_->source.Measure();
  out[kLoudnessStereo] = state_->stereo.Measure();
}

}  // namespace fx::workbench
