// Level meters, value bars, meter slots and the meter panel.
#include "ferrox/gui/meters.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

#include "ferrox/gui/color_label.h"
#include "ferrox/gui/text.h"
#include "ferrox/gui/units.h"

namespace fx::gui {

namespace {

// Subtracts amount from each colour component, stopping at 0; alpha is not carried over.
QColor Darker(const QColor& c, int amount) {
  return QColor(std::max(0, c.red() - amount), std::max(0, c.green() - amount),
                std::max(0, c.blue() - amount));
}

// A gap of about one pixel at 96 dpi, never less than one device pixel.
qreal Hairline(const QWidget* w) {
  // At 144 dpi this gives 1.5 logical pixels; on a 2x screen at 96 dpi it gives 1.0.
  return std::max<qreal>(1.0 / w->devicePixelRatioF(), w->logicalDpiX() / 96.0);
}

}  // namespace

// ---------------------------------------------------------------------------
// CLevelMeter

CLevelMeter::CLevelMeter(QWidget* parent) : QWidget(parent) {
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { FalloffTick(); });
  // paintEvent fills the whole widget first, so Qt need not erase the background.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CLevelMeter::~CLevelMeter() = default;

void CLevelMeter::SetChannels(int count, int segments) {
  if (count <= 0 || segments <= 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    segments_ = segments;
    // Every channel restarts at maximum_ with a full peak hold; a running falloff then brings it
    // down.
    channels_.assign(count, Channel{maximum_, maximum_, kPeakHoldTicks});
  }
  updateGeometry();
  update();
}

void CLevelMeter::SetZones(int greenTop, int yellowTop, int maximum) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    greenTop_ = greenTop;
    yellowTop_ = yellowTop;
    // maximum_ is at least 1 because it divides in paintEvent and in FalloffTick.
    maximum_ = std::max(1, maximum);
  }
  update();
}

void CLevelMeter::SetShowMarks(bool on) {
  marks_ = on;
  update();
}

void CLevelMeter::SetShowPeakLine(bool on) {
  peakLine_ = on;
  update();
}

void CLevelMeter::SetOrientation(Qt::Orientation orientation) {
  orientation_ = orientation;
  updateGeometry();
  update();
}

void CLevelMeter::SetLevels(const int32_t* values, int first, int count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < count; ++i) {
      const int index = first + i;
      // Indices outside the channels set by SetChannels are skipped.
      if (index < 0 || index >= static_cast<int>(channels_.size())) continue;
      Channel& c = channels_[index];
      c.level = values[i];
      // A new peak restarts the hold, so the peak line stays still for kPeakHoldTicks ticks before
      // it falls.
      if (values[i] > c.peak) {
        c.peak = values[i];
        c.holdCount = kPeakHoldTicks;
      }
    }
  }
  // The timer and update() must run in the meter's own thread; a call from another thread is
  // passed there as a queued call.
  if (QThread::currentThread() == thread()) {
    AfterLevels();
  } else if (!restartQueued_.exchange(true)) {
    // One queued restart at a time; a destroyed meter drops it.
    QMetaObject::invokeMethod(
        this,
        [this] {
          // The flag is cleared before restarting, so levels that arrive after this point queue a
          // new restart.
          restartQueued_ = false;
          AfterLevels();
        },
        Qt::QueuedConnection);
  }
}

// With falloff running, restarting the timer lets the ticks do the repainting; otherwise the meter
// repaints at once.
void CLevelMeter::AfterLevels() {
  if (interval_ > 0) {
    timer_.start(interval_);
  } else {
    update();
  }
}

void CLevelMeter::StartFalloff(int intervalMs) {
  if (intervalMs <= 0) {
    StopFalloff();
    return;
  }
  interval_ = intervalMs;
  timer_.start(interval_);
}

void CLevelMeter::StopFalloff() {
  timer_.stop();
  interval_ = 0;
}

bool CLevelMeter::FalloffTick() {
  bool moved = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With two or more segments a level falls one segment per tick and a peak half a segment. For
    // example, maximum 1000 with 20 segments gives steps of 50 and 25; with one segment the steps
    // are 100 and 5.
    const int step = segments_ >= 2 ? maximum_ / segments_ : maximum_ * 10 / 100;
    const int peakStep = segments_ >= 2 ? step / 2 : 5;
    for (Channel& c : channels_) {
      const Channel before = c;
      if (c.level > 0) c.level = std::max(0, c.level - step);
      if (c.holdCount > 0) --c.holdCount;
      if (c.holdCount == 0 && c.peak > 0) c.peak = std::max(0, c.peak - peakStep);
      moved = moved || !(before == c);
    }
  }
  update();
  // The timer stops once nothing moves; the next SetLevels starts it again.
  if (!moved) timer_.stop();
  return moved;
}

std::vector<CLevelMeter::Channel> CLevelMeter::Channels() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return channels_;
}

int CLevelMeter::SegmentCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return segments_;
}

int CLevelMeter::Maximum() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return maximum_;
}

// One line height of width per bar, and a length of ten line heights.
QSize CLevelMeter::sizeHint() const {
  const int unit = fontMetrics().height();
  int n = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    n = std::max<int>(1, channels_.size());
  }
  return orientation_ == Qt::Vertical ? QSize(n * unit, 10 * unit) : QSize(10 * unit, n * unit);
}

QSize CLevelMeter::minimumSizeHint() const {
  const int unit = fontMetrics().height() / 2;
  return orientation_ == Qt::Vertical ? QSize(unit, 4 * unit) : QSize(4 * unit, unit);
}

// Copies the state under the lock and paints from the copy, so the mutex is not held while
// painting.
void CLevelMeter::paintEvent(QPaintEvent*) {
  std::vector<Channel> channels;
  int segments, maximum, greenTop, yellowTop;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    channels = channels_;
    segments = segments_;
    maximum = maximum_;
    greenTop = greenTop_;
    yellowTop = yellowTop_;
  }
  QPainter p(this);
  const QColor background = palette().color(QPalette::Button);
  p.fillRect(rect(), background);
  if (channels.empty() || segments <= 0) return;

  const bool vertical = orientation_ == Qt::Vertical;
  const qreal gap = Hairline(this);
  const qreal across = vertical ? width() : height();  // room for the bars side by side
  const qreal along = vertical ? height() : width();   // the length of one bar
  const int n = static_cast<int>(channels.size());
  const qreal barPitch = across / n;
  const qreal cell = along / segments;
  const QColor unlit = marks_ ? Darker(background, 15) : background;
  const QColor markColor = palette().color(QPalette::Shadow);
  // Maps (position across, position along from the start of the bar) to a
  // rectangle in widget coordinates.
  auto place = [&](qreal a0, qreal a1, qreal l0, qreal l1) {
    // Vertical bars grow upward from the bottom edge; horizontal bars grow rightward.
    return vertical ? QRectF(a0, along - l1, a1 - a0, l1 - l0) : QRectF(l0, a0, l1 - l0, a1 - a0);
  };
  auto line = [&](qreal a0, qreal a1, qreal l) {
    return vertical ? QLineF(a0, along - l, a1, along - l) : QLineF(l, a0, l, a1);
  };
  // The first segment index in the yellow zone, rounded up. For example, with 20 segments, maximum
  // 1000 and greenTop 700 it is 14.
  const int firstYellow = (segments * greenTop + maximum - 1) / maximum;
  for (int ch = 0; ch < n; ++ch) {
    const Channel& c = channels[ch];
    // Gaps between bars are left only when there is more than one bar.
    const qreal a0 = ch * barPitch + (n > 1 ? gap : 0);
    const qreal a1 = (ch + 1) * barPitch - (n > 1 ? gap : 0);
    const qreal markLength = std::max<qreal>(gap * 2, (a1 - a0) / 4);
    for (int j = 0; j < segments; ++j) {
      // Segment j is lit while j is below segments × level / maximum. For example, with 20
      // segments, maximum 1000 and level 430, segments 0 to 8 are lit. 64-bit products keep large
      // levels from overflowing.
      const bool lit = static_cast<int64_t>(j) * maximum < static_cast<int64_t>(segments) * c.level;
      QColor color = unlit;
      if (lit) {
        if (static_cast<int64_t>(j) * maximum < static_cast<int64_t>(segments) * greenTop) {
          color = kGreen;
        } else if (static_cast<int64_t>(j) * maximum < static_cast<int64_t>(segments) * yellowTop) {
          color = kYellow;
        } else {
          color = kRed;
        }
      }
      // Each segment gives up half a gap at each end, and only when there are several segments.
      const qreal l0 = j * cell + (segments > 1 ? gap / 2 : 0);
      const qreal l1 = (j + 1) * cell - (segments > 1 ? gap / 2 : 0);
      // Every cell is at least one gap long, even when the cells are very short.
      p.fillRect(place(a0, a1, l0, std::max(l0 + gap, l1)), color);
    }
    if (marks_) {
      // Short ticks on both sides of the bar where yellow begins and at the
      // start of the last cell.
      QPen pen(markColor, gap);
      pen.setCapStyle(Qt::FlatCap);
      p.setPen(pen);
      for (int j : {firstYellow, segments - 1}) {
        // Marks at index 0 or past the end are skipped, for example when greenTop is 0.
        if (j <= 0 || j >= segments) continue;
        p.drawLine(line(a0, a0 + markLength, j * cell));
        p.drawLine(line(a1 - markLength, a1, j * cell));
      }
    }
    if (peakLine_ && c.peak > 0) {
      QPen pen(Darker(background, 60), gap * 2);
      pen.setCapStyle(Qt::FlatCap);
      p.setPen(pen);
      // The peak is capped at maximum and kept one gap inside the bar's far end, so the line stays
      // visible.
      const qreal l = std::min<qreal>(along - gap, along * std::min(c.peak, maximum) / maximum);
      p.drawLine(line(a0, a1, l));
    }
  }
}

// ---------------------------------------------------------------------------
// CValueBar

CValueBar::CValueBar(QWidget* parent) : QWidget(parent) {
  // paintEvent covers the whole rect, and the bar takes any spare height it is given.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

void CValueBar::SetRange(int range) {
  range_ = range;
  update();
}

void CValueBar::SetValues(int first, int second) {
  first_ = first;
  second_ = second;
  update();
}

QSize CValueBar::sizeHint() const {
  const int unit = fontMetrics().height();
  return QSize(unit, unit * 6);
}

QSize CValueBar::minimumSizeHint() const {
  const int unit = fontMetrics().height();
  return QSize(unit / 2, unit * 2);
}

void CValueBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const qreal frame = Hairline(this);
  const QRectF outer(rect());
  p.fillRect(outer, isEnabled() ? Qt::black : kDisabledFrame);
  const QRectF inner = outer.adjusted(frame, frame, -frame, -frame);
  p.fillRect(inner, Qt::white);
  // Only the frame and the white inside are drawn when the bar is disabled, when there is no
  // usable range, or when neither value is positive.
  if (!isEnabled() || range_ < 1 || (first_ < 1 && second_ < 1)) return;
  const qreal h = inner.height();
  // Values are clamped to 0..range_. For example, range 500, height 200 and value 250 give 100.
  auto heightOf = [&](int v) { return h * std::clamp(v, 0, range_) / range_; };
  const qreal firstTop = inner.bottom() - heightOf(first_);
  p.fillRect(QRectF(inner.left(), firstTop, inner.width(), inner.bottom() - firstTop), kFirst);
  // The second value is drawn only where it rises above the first, as a band stacked on top of it.
  if (second_ > first_) {
    const qreal secondTop = inner.bottom() - heightOf(second_);
    p.fillRect(QRectF(inner.left(), secondTop, inner.width(), firstTop - secondTop), kSecond);
  }
}

// ---------------------------------------------------------------------------
// CMeterSlot

namespace {
// The widget paints its own white background rather than inheriting the parent's.
void MakeWhite(QWidget* w) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, Qt::white);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

// In the language's number form: "-18.1", "-18,1" in Russian and Ukrainian.
QString Decibels(int tenths) { return " " + LocalNumber(tenths * 0.1, 1); }
}  // namespace

CMeterSlot::CMeterSlot(const QString& name, QWidget* parent) : QWidget(parent) {
  MakeWhite(this);
  name_ = new CColorLabel(name, this);
  name_->SetFont(QStringLiteral("Tahoma"), 13, Qt::black, kLabelBold | kLabelCentred);
  bar_ = new CValueBar(this);
  first_ = new CColorLabel(QString(), this);
  first_->SetFont(QStringLiteral("Tahoma"), 11, QColor(0, 128, 0), kLabelCentred);
  second_ = new CColorLabel(QString(), this);
  second_->SetFont(QStringLiteral("Tahoma"), 11, QColor(195, 0, 0), kLabelCentred);
  for (CColorLabel* label : {name_, first_, second_}) label->SetBackground(Qt::white);
  // Readouts wide enough for " -90.0".
  const int readoutWidth = first_->fontMetrics().horizontalAdvance(QStringLiteral(" -90.0 "));
  // Both readouts get the same minimum width, so the bar above stays centred.
  first_->setMinimumWidth(readoutWidth);
  second_->setMinimumWidth(readoutWidth);

  auto* layout = new QVBoxLayout(this);
  const int space = fontMetrics().height() / 4;
  layout->setContentsMargins(space, space, space, space);
  layout->setSpacing(space);
  layout->addWidget(name_);
  auto* barRow = new QHBoxLayout;
  barRow->addStretch(1);
  barRow->addWidget(bar_, 2);
  barRow->addStretch(1);
  layout->addLayout(barRow, 1);
  layout->addWidget(first_);
  layout->addWidget(second_);
  // offset_ serves both as the bar's range and as the amount added in offset mode.
  bar_->SetRange(offset_);
  SetValues(0, 0);
}

void CMeterSlot::SetName(const QString& name) { name_->setText(name); }

void CMeterSlot::SetRange(int range) {
  offset_ = range;
  bar_->SetRange(range);
}

void CMeterSlot::SetOffsetMode(bool on) { offsetMode_ = on; }

void CMeterSlot::SetSingleMode(bool on) { singleMode_ = on; }

// The readouts always show the raw tenths; only the bar uses the offset. For example, with range
// 500 in offset mode, -181 shows " -18.1" and fills 319 of 500.
void CMeterSlot::SetValues(int first, int second) {
  first_->setText(Decibels(first));
  second_->setText(singleMode_ ? QStringLiteral("-") : Decibels(second));
  // In single mode the second value is hidden as "-" and its band is never drawn.
  if (singleMode_) second = 0;
  if (offsetMode_) {
    first = std::max(0, first + offset_);
    second = singleMode_ ? 0 : std::max(0, second + offset_);
  }
  bar_->SetValues(first, second);
}

// Repaints when the enabled state changes, so the slot shows its new state.
void CMeterSlot::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) update();
}

// ---------------------------------------------------------------------------
// CMeterPanel

CMeterPanel::CMeterPanel(QWidget* parent) : QWidget(parent) {
  MakeWhite(this);
  // The seven slot names, in slot order; each slot's object name becomes "slot_" plus its name,
  // for example "slot_LFE".
  static const char* const kNames[7] = {"L", "C", "R", "Ls", "Rs", "LFE", "M"};
  auto* layout = new QVBoxLayout(this);
  auto* captionRow = new QHBoxLayout;
  const struct {
    QColor color;
    int size;
  } kCaptions[3] = {{QColor(195, 0, 0), 13}, {QColor(0, 128, 0), 13}, {Qt::black, 11}};
  for (int i = 0; i < 3; ++i) {
    captions_[i] = new CColorLabel(QString(), this);
    captions_[i]->SetFont(QStringLiteral("Tahoma"), kCaptions[i].size, kCaptions[i].color, kLabelCentred);
    captions_[i]->SetBackground(Qt::white);
    captionRow->addWidget(captions_[i], 1);
  }
  layout->addLayout(captionRow);
  auto* slotRow = new QHBoxLayout;
  slotRow->setSpacing(0);
  for (int i = 0; i < 7; ++i) {
    slots_[i] = new CMeterSlot(Tr(kNames[i]), this);
    slots_[i]->setObjectName(QStringLiteral("slot_") + QLatin1String(kNames[i]));
    slotRow->addWidget(slots_[i], 1);
  }
  layout->addLayout(slotRow, 1);
  // Every slot starts with a range of 500.
  SetRange(500);
}

// Returns the slot whose kSlotBits entry equals bit, or null when none does.
CMeterSlot* CMeterPanel::SlotForBit(int bit) const {
  for (int i = 0; i < 7; ++i) {
    if (kSlotBits[i] == bit) return slots_[i];
  }
  return nullptr;
}

// Slots whose bit is missing from mask are disabled; the captions stay enabled whatever the mask
// is.
void CMeterPanel::SetMask(int mask) {
  mask_ = mask;
  for (int i = 0; i < 7; ++i) slots_[i]->setEnabled((mask & kSlotBits[i]) != 0);
  for (CColorLabel* caption : captions_) caption->setEnabled(true);
}

void CMeterPanel::SetRange(int range) {
  for (CMeterSlot* slot : slots_) slot->SetRange(range);
}

void CMeterPanel::SetOffsetMode(bool on) {
  for (CMeterSlot* slot : slots_) slot->SetOffsetMode(on);
}

void CMeterPanel::SetSingleMode(bool on) {
  for (CMeterSlot* slot : slots_) slot->SetSingleMode(on);
}

// pairs is ordered by kPairBits, not by slot order; each kPairBits entry must appear in kSlotBits,
// or SlotForBit returns null.
void CMeterPanel::SetValues(const std::array<std::array<int, 2>, 7>& pairs) {
  for (int i = 0; i < 7; ++i) SlotForBit(kPairBits[i])->SetValues(pairs[i][0], pairs[i][1]);
}

// All fourteen values become zero, so every readout shows zero and every bar is empty, or filled
// up to the offset in offset mode.
void CMeterPanel::Clear() { SetValues({}); }

// Applies to all slots whatever the mask; a later SetMask disables the masked slots again.
void CMeterPanel::Enable(bool enabled) {
  for (CMeterSlot* slot : slots_) slot->setEnabled(enabled);
  for (CColorLabel* caption : captions_) caption->setEnabled(enabled);
}

}  // namespace fx::gui
