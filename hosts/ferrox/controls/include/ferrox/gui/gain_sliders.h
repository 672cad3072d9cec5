// Vertical gain sliders tied to number edits: one pair, and the group of four
// (Master, Voice, Surround, LFE) of the mixer settings.
#pragma once

#include <QObject>

#include <array>
#include <cstdint>

#include "ferrox/ac3dec.h"

class QLabel;
class QSlider;
class QWidget;

namespace fx::gui {

class CNumericEdit;

// A vertical slider from -20.0 dB (bottom) to +20.0 dB (top) in tenths of a
// decibel, its value edit and its caption. The value lives in the slider:
// moving it rewrites the edit ("%1f" of the dB value, reduced by the edit to
// its decimals, e.g. -3.5000); editing the text moves the slider (leading
// number x 10, truncated, clamped) without rewriting the edit, so 25 typed
// stays 25 while the slider stops at +20.0 dB.
class CGainSliderPair : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMinTenths = -200;
  static constexpr int kMaxTenths = 200;

  explicit CGainSliderPair(QObject* parent = nullptr);

  // Takes the controls (none owned): slider range -200..200, ticks at both
  // ends and the middle, value 0, edit refreshed. `sliderId` is the design id
  // the slider answers to in OnSliderNotify.
  void Attach(int sliderId, QSlider* slider, CNumericEdit* edit, QLabel* caption);

  void SetTenths(int tenths);  // clamped to -200..200
  void SetDb(double db);       // SetTenths(trunc(db x 10))
  int GetTenths() const;
  float GetDb() const;
  void Enable(bool enabled);   // slider, edit and caption

  // A slider with design id `id` moved: refreshes the edit when it is ours.
  bool OnSliderNotify(int id);
  int SliderId() const { return sliderId_; }
  QSlider* Slider() const { return slider_; }
  CNumericEdit* Edit() const { return edit_; }
  QLabel* Caption() const { return caption_; }

 Q_SIGNALS:
  // The value changed, by the slider, the edit or a setter.
  void Changed(int tenths);

 private:
  void RefreshEdit();
  void OnEditTextEdited();

  int sliderId_ = 0;
  QSlider* slider_ = nullptr;
  CNumericEdit* edit_ = nullptr;
  QLabel* caption_ = nullptr;
  bool fromEdit_ = false;
};

// The four gains in the order Master, Voice, Surround, LFE.
struct GainValues {
  std::array<int32_t, 4> tenths{};
  std::array<float, 4> db{};
};

// The Master, Voice, Surround and LFE pairs with the scale captions
// "20 dB", "0 dB", "-20 dB". The group is enabled by its Gain check box;
// within it Master is enabled unless the master gain is normalised, Voice
// only with a centre channel and without voice normalisation, Surround with
// a (left) surround channel and LFE with an LFE (ac3::kAc3Channel* bits).
class CGainSliderGroup : public QObject {
  Q_OBJECT
 public:
  // Also the index of a pair's ids (kIdGainSlider ...).
  enum Index { kMaster = 0, kVoice = 1, kSurround = 2, kLfe = 3 };

  struct PairControls {
    QSlider* slider = nullptr;
    CNumericEdit* edit = nullptr;
    QLabel* caption = nullptr;
  };
  struct Controls {
    std::array<PairControls, 4> pairs;  // Master, Voice, Surround, LFE
    std::array<QLabel*, 3> scale{};     // "20 dB", "0 dB", "-20 dB"
  };

  explicit CGainSliderGroup(QObject* parent = nullptr);

  // Takes existing controls; nothing happens without an owner.
  void Attach(QWidget* owner, const Controls& controls);
  // Builds the controls into a new widget (captions over sliders over edits,
  // the scale at the left), attaches them and returns the widget.
  QWidget* Build(QWidget* parent);

  void SetTenths(int master, int voice, int surround, int lfe);
  void SetDb(double master, double voice, double surround, double lfe);
  // All zero while the group is disabled.
  void GetValues(GainValues* values) const;
  void Enable(bool enabled);
  bool IsEnabled() const { return enabled_; }
  void SetChannelMask(int mask);
  void SetVoiceNormalise(bool on);
  void SetNormaliseMaster(bool on);
  CGainSliderPair* Pair(int index) { return &pairs_[index]; }

 Q_SIGNALS:
  void Changed();

 private:
  void ApplyEnableRules();

  QWidget* owner_ = nullptr;
  CGainSliderPair pairs_[4];
  std::array<QLabel*, 3> scale_{};
  bool enabled_ = true;
  int channelMask_ = ac3::kAc3AllChannels;
  bool voiceNormalise_ = false;
  bool normaliseMaster_ = false;
};

}  // namespace fx::gui
