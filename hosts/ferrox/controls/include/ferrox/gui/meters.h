// LED level meters, value bars, meter slots and the meter panel.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ferrox/ac3dec.h"

namespace fx::gui {

class CColorLabel;

// An LED bar meter: one bar of segmentCount cells per channel, lit up to the
// channel's level, green up to greenTop, yellow up to yellowTop, red above
// (values in the units of `maximum`), with an optional peak line and marks.
// A periodic falloff lowers levels by one segment and, once their hold time
// is over, peaks by half a segment per tick, and stops when nothing moves.
//
// SetLevels may be called from any thread: the channel list is kept under a
// lock, the timer and the repaint are handled on the meter's own thread, and
// painting works on a copy taken under the lock. Everything else belongs to
// the GUI thread; the owner stops level-producing threads before destroying
// the meter.
class CLevelMeter : public QWidget {
  Q_OBJECT
 public:
  struct Channel {
    int32_t level = 0;
    int32_t peak = 0;
    int32_t holdCount = 0;
    bool operator==(const Channel&) const = default;
  };
  static constexpr int kPeakHoldTicks = 10;
  static constexpr QColor kGreen{0, 255, 0};
  static constexpr QColor kYellow{255, 255, 0};
  static constexpr QColor kRed{255, 0, 0};

  explicit CLevelMeter(QWidget* parent = nullptr);
  ~CLevelMeter() override;

  // n channels of s segments, every one at full scale with its peak held, so
  // a new meter falls from the top; nothing changes when n or s is 0.
  void SetChannels(int count, int segments);
  void SetZones(int greenTop, int yellowTop, int maximum = 100);
  void SetShowMarks(bool on);
  void SetShowPeakLine(bool on);
  // Vertical (default): one column per channel filled from the bottom;
  // horizontal: one row per channel filled from the left.
  void SetOrientation(Qt::Orientation orientation);

  // Sets the levels of channels first..first+count-1 (those that exist); a
  // level above the peak becomes the peak and restarts its hold time. Then
  // the falloff restarts with its interval, or the meter is repainted when no
  // falloff was started. Any thread.
  void SetLevels(const int32_t* values, int first, int count);

  // Starts the periodic falloff (interval in ms; 0 or less stops it). The
  // interval is kept: SetLevels restarts a falloff that stopped by itself.
  void StartFalloff(int intervalMs);
  // Stops the falloff and forgets its interval.
  void StopFalloff();
  bool IsFalloffRunning() const { return timer_.isActive(); }
  int FalloffInterval() const { return interval_; }

  // One falloff step; returns false (and stops the timer) when nothing moved.
  bool FalloffTick();

  // A consistent copy of the channel list.
  std::vector<Channel> Channels() const;
  int SegmentCount() const;
  int Maximum() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void AfterLevels();

  mutable std::mutex mutex_;  // guards channels_, segments_ and the zones
  std::vector<Channel> channels_;
  int segments_ = 20;
  int maximum_ = 100;
  int greenTop_ = 60;
  int yellowTop_ = 80;
  bool marks_ = false;
  bool peakLine_ = true;
  Qt::Orientation orientation_ = Qt::Vertical;
  QTimer timer_;
  int interval_ = 0;
  std::atomic<bool> restartQueued_{false};
};

// A vertical bar showing a first value (green) and, where it is higher, a
// second value (red) on a white ground in a one-pixel frame.
class CValueBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr QColor kFirst{0, 195, 0};
  static constexpr QColor kSecond{195, 0, 0};
  static constexpr QColor kDisabledFrame{166, 166, 166};

  explicit CValueBar(QWidget* parent = nullptr);
  void SetRange(int range);
  void SetValues(int first, int second);
  void Enable(bool enabled) { setEnabled(enabled); }
  int Range() const { return range_; }
  int First() const { return first_; }
  int Second() const { return second_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int range_ = 0;
  int first_ = 0;
  int second_ = 0;
};

// One channel of a meter panel: its name, a value bar and two readouts in
// decibels (values in tenths). With the offset mode (on by default) the bar
// shows value + range, so with a range of 900 -90.0 dB is empty and 0.0 dB
// full. The single mode shows only the first value and "-" as the second.
class CMeterSlot : public QWidget {
  Q_OBJECT
 public:
  explicit CMeterSlot(const QString& name = QString(), QWidget* parent = nullptr);

  void SetName(const QString& name);
  void SetRange(int range);  // bar range and offset
  void SetOffsetMode(bool on);
  void SetSingleMode(bool on);
  void SetValues(int first, int second);

  CValueBar* Bar() const { return bar_; }
  CColorLabel* NameLabel() const { return name_; }
  CColorLabel* FirstReadout() const { return first_; }
  CColorLabel* SecondReadout() const { return second_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  CColorLabel* name_;
  CValueBar* bar_;
  CColorLabel* first_;
  CColorLabel* second_;
  int offset_ = 500;
  bool offsetMode_ = true;
  bool singleMode_ = false;
};

// The bit of the combined channel M in a meter mask, beside the channel
// bits (ac3::kAc3Channel*).
inline constexpr int kMeterMixBit = 0x80;

// Seven meter slots for the channel bits L, C, R, Ls, Rs, LFE and M (shown in
// that order, named "L", "C", "R", "Ls", "Rs", "LFE", "M"), with three caption
// labels above them: 0 red and 1 green (size 13), 2 black (size 11); the
// owning page gives them their texts.
class CMeterPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSlotBits[7] = {ac3::kAc3ChannelLeft,          ac3::kAc3ChannelCenter,
                                       ac3::kAc3ChannelRight,         ac3::kAc3ChannelLeftSurround,
                                       ac3::kAc3ChannelRightSurround, ac3::kAc3ChannelLfe,
                                       kMeterMixBit};
  // The order of SetValues' pairs: L, C, R, Rs, Ls, LFE, M.
  static constexpr int kPairBits[7] = {ac3::kAc3ChannelLeft,          ac3::kAc3ChannelCenter,
                                       ac3::kAc3ChannelRight,         ac3::kAc3ChannelRightSurround,
                                       ac3::kAc3ChannelLeftSurround,  ac3::kAc3ChannelLfe,
                                       kMeterMixBit};

  explicit CMeterPanel(QWidget* parent = nullptr);

  // Enables exactly the slots whose bit is in the mask, and the captions.
  void SetMask(int mask);
  int Mask() const { return mask_; }
  void SetRange(int range);
  void SetOffsetMode(bool on);
  void SetSingleMode(bool on);
  // Seven (first, second) pairs in tenths of a decibel; pair i goes to the
  // slot of bit kPairBits[i].
  void SetValues(const std::array<std::array<int, 2>, 7>& pairs);
  void Clear();
  // Enables or disables the captions and all slots regardless of the mask
  // (until the next SetMask).
  void Enable(bool enabled);

  CMeterSlot* SlotForBit(int bit) const;
  CColorLabel* Caption(int index) const { return captions_[index]; }

 private:
  std::array<CMeterSlot*, 7> slots_{};  // in the order of kSlotBits
  std::array<CColorLabel*, 3> captions_{};
  int mask_ = 0xFF;
};

}  // namespace fx::gui
