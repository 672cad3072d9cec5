// Level meters (falloff, timer, levels from another thread, painting), value
// bars, meter slots and the meter panel.
#include "ferrox/gui/color_label.h"
#include "ferrox/gui/meters.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include "wait.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace fx::gui {
namespace {

using Channel = CLevelMeter::Channel;

TEST(LevelMeterTest, NewMeterFallsFromFullScale) {
  CLevelMeter meter;
  meter.SetChannels(2, 20);
  EXPECT_EQ(meter.Channels(), (std::vector<Channel>(2, Channel{100, 100, 10})));
  // One segment (5 units) per tick; the peak is held for 10 ticks, then
  // falls by half a segment (2, integer halving) per tick.
  const struct {
    int ticks;  // total ticks so far
    Channel expected;
  } steps[] = {
      {1, {95, 100, 9}}, {9, {55, 100, 1}}, {10, {50, 98, 0}}, {11, {45, 96, 0}},
      {20, {0, 78, 0}},  {59, {0, 0, 0}},
  };
  int done = 0;
  for (const auto& s : steps) {
    for (; done < s.ticks; ++done) EXPECT_TRUE(meter.FalloffTick());
    EXPECT_EQ(meter.Channels()[1], s.expected) << s.ticks;
  }
  EXPECT_FALSE(meter.FalloffTick());  // nothing moves any more
}

TEST(LevelMeterTest, StepsForOtherScalesAndSingleSegments) {
  CLevelMeter meter;
  meter.SetZones(80, 90, 1000);
  meter.SetChannels(1, 1);  // fewer than 2 segments: 10 % per tick, peak 5
  meter.FalloffTick();
  EXPECT_EQ(meter.Channels()[0], (Channel{900, 1000, 9}));
  for (int i = 0; i < 9; ++i) meter.FalloffTick();
  EXPECT_EQ(meter.Channels()[0], (Channel{0, 995, 0}));

  meter.SetChannels(0, 20);  // ignored
  meter.SetChannels(3, 0);   // ignored
  EXPECT_EQ(meter.Channels().size(), 1u);
  EXPECT_EQ(meter.SegmentCount(), 1);
}

TEST(LevelMeterTest, SetLevelsRaisesPeaksAndIgnoresMissingChannels) {
  CLevelMeter meter;
  meter.SetChannels(3, 20);
  for (int i = 0; i < 60; ++i) meter.FalloffTick();
  const int32_t first[] = {40, 70, 10, 99};
  meter.SetLevels(first, 1, 4);  // channels 1 and 2 exist, 3 and 4 do not
  EXPECT_EQ(meter.Channels(), (std::vector<Channel>{{0, 0, 0}, {40, 40, 10}, {70, 70, 10}}));
  meter.FalloffTick();
  const int32_t lower[] = {20};
  meter.SetLevels(lower, 2, 1);  // below the peak: the peak and its hold stay
  EXPECT_EQ(meter.Channels()[2], (Channel{20, 70, 9}));
  const int32_t negative[] = {5};
  meter.SetLevels(negative, -1, 1);
  EXPECT_EQ(meter.Channels()[0], (Channel{0, 0, 0}));
}

TEST(LevelMeterTest, TimerStopsWhenAllFellAndSetLevelsRestartsIt) {
  CLevelMeter meter;
  meter.SetChannels(2, 20);
  meter.StartFalloff(1);
  EXPECT_TRUE(meter.IsFalloffRunning());
  ASSERT_TRUE(test::WaitFor([&] { return !meter.IsFalloffRunning(); }));
  EXPECT_EQ(meter.Channels(), (std::vector<Channel>(2, Channel{})));
  const int32_t levels[] = {60, 30};
  meter.SetLevels(levels, 0, 2);
  EXPECT_TRUE(meter.IsFalloffRunning());
  EXPECT_EQ(meter.FalloffInterval(), 1);
  ASSERT_TRUE(test::WaitFor([&] { return !meter.IsFalloffRunning(); }));
  // After an explicit stop, levels stay where they are put.
  meter.StopFalloff();
  meter.SetLevels(levels, 0, 2);
  EXPECT_FALSE(meter.IsFalloffRunning());
  QTest::qWait(20);
  EXPECT_EQ(meter.Channels()[0].level, 60);
}

TEST(LevelMeterTest, LevelsFromAnotherThreadWhilePaintingStayConsistent) {
  constexpr int kChannels = 6;
  CLevelMeter meter;
  meter.resize(120, 200);
  meter.SetChannels(kChannels, 20);
  meter.SetShowMarks(true);
  meter.StartFalloff(1);
  meter.show();
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  // Every update gives all channels one value and the falloff treats all
  // channels alike, so a consistent copy always has equal channels.
  std::thread producer([&] {
    int32_t values[kChannels];
    for (int i = 0; !stop.load(); ++i) {
      std::fill(std::begin(values), std::end(values), (i * 7) % 101);
      meter.SetLevels(values, 0, kChannels);
      sent.fetch_add(1);
      std::this_thread::yield();
    }
  });
  // Until the worker made 1000 updates (with a generous limit for a loaded
  // machine).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int round = 0; round < 200 || sent.load() < 1000; ++round) {
    QApplication::processEvents();
    const auto copy = meter.Channels();
    for (const Channel& c : copy) ASSERT_EQ(c, copy[0]);
    if (round % 20 == 0) (void)meter.grab();  // paints on this thread
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  stop = true;
  producer.join();
  EXPECT_GE(sent.load(), 1000);

  // A falloff that stopped by itself is restarted by levels from a worker,
  // through the meter's own thread.
  meter.StartFalloff(60000);
  while (meter.FalloffTick()) {
  }
  ASSERT_FALSE(meter.IsFalloffRunning());
  std::thread([&] {
    const int32_t values[kChannels] = {50, 50, 50, 50, 50, 50};
    meter.SetLevels(values, 0, kChannels);
  }).join();
  EXPECT_FALSE(meter.IsFalloffRunning());  // not touched from the worker
  ASSERT_TRUE(test::WaitFor([&] { return meter.IsFalloffRunning(); }));
  EXPECT_EQ(meter.Channels()[5].level, 50);
}

// Colour of the middle of cell j of a one-channel vertical meter.
QColor CellColour(const QImage& image, int segments, int j) {
  const int h = image.height();
  const int y = h - static_cast<int>((j + 0.5) * h / segments);
  return image.pixelColor(image.width() / 2, y);
}

TEST(LevelMeterTest, PaintsZonesFromTheBottom) {
  CLevelMeter meter;
  meter.resize(20, 200);
  meter.SetShowPeakLine(false);
  meter.SetZones(60, 80, 100);
  meter.SetChannels(1, 10);
  const int32_t level[] = {90};
  meter.SetLevels(level, 0, 1);
  const QImage image = meter.grab().toImage();
  const QColor background = meter.palette().color(QPalette::Button);
  const QColor expected[10] = {CLevelMeter::kGreen, CLevelMeter::kGreen, CLevelMeter::kGreen,
                               CLevelMeter::kGreen, CLevelMeter::kGreen, CLevelMeter::kGreen,
                               CLevelMeter::kYellow, CLevelMeter::kYellow, CLevelMeter::kRed,
                               background};
  for (int j = 0; j < 10; ++j) EXPECT_EQ(CellColour(image, 10, j), expected[j]) << j;

  // Horizontal: filled from the left.
  meter.SetOrientation(Qt::Horizontal);
  meter.resize(200, 20);
  const QImage row = meter.grab().toImage();
  EXPECT_EQ(row.pixelColor(10, 10), CLevelMeter::kGreen);
  EXPECT_EQ(row.pixelColor(190, 10), background);
}

TEST(ValueBarTest, PaintsFirstAndSecondBands) {
  CValueBar bar;
  bar.resize(20, 200);
  bar.SetRange(100);
  bar.SetValues(50, 75);
  QImage image = bar.grab().toImage();
  auto at = [&](double fromBottom) {
    return image.pixelColor(10, image.height() - 1 - static_cast<int>(fromBottom * image.height()));
  };
  EXPECT_EQ(at(0.25), CValueBar::kFirst);
  EXPECT_EQ(at(0.60), CValueBar::kSecond);
  EXPECT_EQ(at(0.90), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(0, 100), QColor(Qt::black));
  // The second value below the first adds nothing; a disabled bar is empty
  // in a grey frame.
  bar.SetValues(75, 50);
  image = bar.grab().toImage();
  EXPECT_EQ(at(0.60), CValueBar::kFirst);
  bar.Enable(false);
  image = bar.grab().toImage();
  EXPECT_EQ(at(0.25), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(0, 100), CValueBar::kDisabledFrame);
}

TEST(MeterSlotTest, ReadoutsAndBarInEveryMode) {
  const struct {
    bool single, offset;
    int first, second;
    const char* firstText;
    const char* secondText;
    int barFirst, barSecond;
  } cases[] = {
      {true, true, -35, 123, " -3.5", "-", 865, 0},
      {false, true, -35, -100, " -3.5", " -10.0", 865, 800},
      {false, true, -1000, 0, " -100.0", " 0.0", 0, 900},  // below the range: empty
      {false, false, -35, 20, " -3.5", " 2.0", -35, 20},
      {true, false, 15, 20, " 1.5", "-", 15, 0},
  };
  for (const auto& c : cases) {
    CMeterSlot slot("L");
    slot.SetRange(900);
    slot.SetSingleMode(c.single);
    slot.SetOffsetMode(c.offset);
    slot.SetValues(c.first, c.second);
    SCOPED_TRACE(c.first);
    EXPECT_EQ(slot.FirstReadout()->text().toStdString(), c.firstText);
    EXPECT_EQ(slot.SecondReadout()->text().toStdString(), c.secondText);
    EXPECT_EQ(slot.Bar()->First(), c.barFirst);
    EXPECT_EQ(slot.Bar()->Second(), c.barSecond);
    EXPECT_EQ(slot.Bar()->Range(), 900);
  }
}

TEST(MeterPanelTest, PairsGoToTheirChannelsAndTheMaskEnablesSlots) {
  CMeterPanel panel;
  panel.SetRange(900);
  std::array<std::array<int, 2>, 7> pairs{};
  for (int i = 0; i < 7; ++i) pairs[i] = {-(i + 1) * 10, -(i + 1) * 5};
  panel.SetValues(pairs);
  // Pair i goes to bit 0x01, 0x04, 0x02, 0x10, 0x08, 0x20, 0x80.
  const int bits[7] = {0x01, 0x04, 0x02, 0x10, 0x08, 0x20, 0x80};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(panel.SlotForBit(bits[i])->Bar()->First(), 900 - (i + 1) * 10) << i;
  }
  EXPECT_EQ(panel.SlotForBit(0x10)->NameLabel()->text(), "Rs");
  panel.Clear();
  EXPECT_EQ(panel.SlotForBit(0x08)->FirstReadout()->text(), " 0.0");

  panel.SetMask(0x01 | 0x02 | 0x80);
  for (int bit : bits) EXPECT_EQ(panel.SlotForBit(bit)->isEnabled(), bit == 0x01 || bit == 0x02 || bit == 0x80);
  panel.Enable(true);  // regardless of the mask until the next SetMask
  for (int bit : bits) EXPECT_TRUE(panel.SlotForBit(bit)->isEnabled());
  panel.Enable(false);
  EXPECT_FALSE(panel.Caption(0)->isEnabled());
  panel.SetMask(0x04);
  EXPECT_TRUE(panel.SlotForBit(0x04)->isEnabled());
  EXPECT_FALSE(panel.SlotForBit(0x01)->isEnabled());
  EXPECT_TRUE(panel.Caption(0)->isEnabled());
}

TEST(ColorLabelTest, StyleFlagsGiveFontAndAlignment) {
  CColorLabel label("Text");
  EXPECT_TRUE(label.alignment() & Qt::AlignHCenter);  // new labels are centred
  label.SetFont("Tahoma", 13, Qt::red, kLabelBold | kLabelItalic | kLabelUnderline | kLabelRight);
  EXPECT_EQ(label.font().weight(), QFont::Black);
  EXPECT_TRUE(label.font().italic());
  EXPECT_TRUE(label.font().underline());
  EXPECT_FALSE(label.font().strikeOut());
  EXPECT_TRUE(label.alignment() & Qt::AlignRight);
  EXPECT_EQ(label.font().family(), QApplication::font().family());  // Tahoma: the desktop sans
  label.SetStyle(0);
  EXPECT_TRUE(label.alignment() & Qt::AlignLeft);
  EXPECT_EQ(label.font().weight(), QFont::Normal);
  // Drawn with its background and colour; disabled text is grey.
  label.resize(200, 40);
  label.SetBackground(Qt::white);
  label.SetTextColor(Qt::red);
  label.setText(QString(40, QChar(0x2588)));  // full blocks: text pixels are easy to find
  auto hasColour = [&](const QColor& colour) {
    const QImage image = label.grab().toImage();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) == colour) return true;
    return false;
  };
  EXPECT_TRUE(hasColour(Qt::red));
  label.Enable(false);
  EXPECT_TRUE(hasColour(CColorLabel::kDisabledText));
  EXPECT_FALSE(hasColour(Qt::red));
}

}  // namespace
}  // namespace fx::gui
