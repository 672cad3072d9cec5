// The Overview page: stream lines, analysis meters, report list and graphs.
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QStackedWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

#include "ferrox/gui/color_label.h"
#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/convert_pages.h"
#include "ferrox/gui/meters.h"
#include "ferrox/gui/text.h"
#include "ferrox/gui/units.h"

namespace fx::gui {
namespace {

// The negated value, -900, also serves as the bottom reading for meters that show nothing.
constexpr int kMeterRange = 900;  // 90 dB in tenths

// Texts set from data are translated where they are made.
void SkipSetup(QWidget* w) { w->setProperty("parlexSkip", true); }

QString LoudnessNumber(double v) {
  // Values at or below the loudness floor read "silence" instead of a number. Other values get one
  // localized decimal.
  return v <= workbench::kLoudnessFloor ? Tr("silence") : LocalNumber(v, 1);
}

// The loudness lines of one signal: integrated loudness, range, true peak.
QString LoudnessLines(const char* caption, const workbench::LoudnessResult& l) {
  // Only the integrated loudness and true peak pass through the silence test. The range is always
  // written as a number.
  return Tr(caption) + "\n" + TrFill("%s LUFS", LoudnessNumber(l.integratedLufs)) + "\n" +
         TrFill("Range %s LU", LocalNumber(l.rangeLu, 1)) + "\n" +
         TrFill("True peak %s dBTP", LoudnessNumber(l.truePeakDbtp));
}

}  // namespace

OverviewPage::OverviewPage(QWidget* parent) : QWidget(parent) {
  SetControlId(this, kIdOverviewPage);
  // The order of this table fixes the values_ indexes used everywhere else: 4 is frames and
  // errors, 5 is dynamic range, 6 is dialogue level. Reordering it breaks ShowStream,
  // ShowGainWords and UpdateStates.
  static const struct {
    int id;
    const char* caption;
  } kLines[7] = {{kIdOverviewDuration, "Duration:"},
                 {kIdOverviewSampleRate, "Sample rate:"},
                 {kIdOverviewBitRate, "Bitrate:"},
                 {kIdOverviewChannels, "Channels:"},
                 {kIdOverviewFrames, "Frames / Errors:"},
                 {kIdOverviewDynamicRange, "Dynamic range:"},
                 {kIdOverviewDialogue, "Dialogue level:"}};
  auto* grid = new QGridLayout;
  for (int i = 0; i < 7; ++i) {
    captions_[i] = new QLabel(kLines[i].caption, this);
    values_[i] = new QLabel(this);
    SetControlId(values_[i], kLines[i].id);
    values_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SkipSetup(values_[i]);
    grid->addWidget(captions_[i], i, 0);
    grid->addWidget(values_[i], i, 1);
  }
  grid->setColumnStretch(1, 1);

  analyze_ = new QPushButton("Analyze source file", this);
  SetControlId(analyze_, kIdOverviewAnalyze);
  // Turning off auto-default keeps this button from becoming the dialog's default button when it
  // has focus.
  analyze_->setAutoDefault(false);
  reportLabel_ = new QLabel("File report:", this);
  report_ = new QComboBox(this);
  SetControlId(report_, kIdOverviewReport);
  report_->setMinimumContentsLength(18);
  report_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  SkipSetup(report_);
  auto* reportRow = new QHBoxLayout;
  reportRow->addWidget(analyze_);
  reportRow->addStretch(1);
  reportRow->addWidget(reportLabel_);
  reportRow->addWidget(report_);

  meters_ = new CMeterPanel(this);
  meters_->setObjectName("meters");
  meters_->Caption(0)->setText(Tr("Upper level"));
  meters_->Caption(1)->setText(Tr("Typical level"));
  meters_->Caption(2)->setText(Tr("dB"));
  for (int i = 0; i < 3; ++i) SkipSetup(meters_->Caption(i));
  meters_->SetRange(kMeterRange);
  meters_->Clear();

  auto* chart = new QChart;
  chart->legend()->hide();
  chart->setMargins(QMargins(4, 4, 4, 4));
  graph_ = new QChartView(chart, this);
  graph_->setObjectName("graph");
  graph_->setRenderHint(QPainter::Antialiasing);
  graph_->setMinimumHeight(200);

  // The stack shows either the meter panel or the histogram graph. SelectReport switches between
  // them.
  stack_ = new QStackedWidget(this);
  stack_->addWidget(meters_);
  stack_->addWidget(graph_);

  loudness_ = new QLabel(this);
  SetControlId(loudness_, kIdOverviewLoudness);
  loudness_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  loudness_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  loudness_->setToolTip(Tr("Loudness by EBU R128: the channels as ITU-R BS.1770 weights them (without LFE), "
                           "and their stereo mix (L + 0.707 C + 0.707 Ls, R + 0.707 C + 0.707 Rs)."));
  SkipSetup(loudness_);
  auto* results = new QHBoxLayout;
  results->addWidget(stack_, 1);
  results->addWidget(loudness_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(reportRow);
  layout->addLayout(results, 1);
  connect(report_, &QComboBox::currentIndexChanged, this, &OverviewPage::SelectReport);
  // The page starts with empty stream lines and with every analysis control disabled.
  ClearStream();
  UpdateStates(false, false);
}

OverviewPage::~OverviewPage() = default;

// The frame line stays empty until an analysis arrives. The dynamic range and dialogue lines show
// a placeholder until ShowGainWords or ShowGainWordsUnread replaces it.
void OverviewPage::ShowStream(const OverviewLines& lines) {
  values_[0]->setText(QString::fromStdString(lines.duration));
  values_[1]->setText(LocalizeUnits(QString::fromStdString(lines.sampleRate)));
  values_[2]->setText(LocalizeUnits(QString::fromStdString(lines.bitRate)));
  values_[3]->setText(lines.channels.empty() ? QString() : Tr(lines.channels.c_str()));
  values_[4]->clear();
  values_[5]->setText(Tr("Reading the stream..."));
  values_[6]->setText(Tr("Reading the stream..."));
}

void OverviewPage::ShowGainWords(const GainWordLines& lines) {
  values_[5]->setText(lines.dynamicRange.empty() ? Tr("None in the stream")
                                                 : LocalizeUnits(QString::fromStdString(lines.dynamicRange)));
  values_[5]->setToolTip(Tr("The dynamic range words the stream sends (dynrng: line mode, compr: "
                            "night mode) and the range of their gains; the Decoder page applies them."));
  values_[6]->setText(LocalizeUnits(QString::fromStdString(lines.dialogue)));
  values_[6]->setToolTip(Tr("The dialogue level the stream states (dialnorm)."));
}

void OverviewPage::ShowGainWordsUnread() {
  values_[5]->setText(Tr("Not read for container tracks"));
  values_[5]->setToolTip(QString());
  values_[6]->clear();
  values_[6]->setToolTip(QString());
}

void OverviewPage::ClearStream() {
  for (QLabel* value : values_) {
    value->clear();
    value->setToolTip(QString());
  }
}

void OverviewPage::ShowAnalysis(const workbench::AnalysisData* data, int32_t channelMask) {
  // Only the pointer is kept, and SelectReport reads through it on later report choices. The data
  // must stay alive until the next ShowAnalysis call.
  data_ = data;
  entries_.clear();
  {
    // Clearing under a blocker keeps SelectReport from running while the combo changes.
    const QSignalBlocker quiet(report_);
    report_->clear();
  }
  // A null analysis clears the frame line, loudness text and meters, and returns to the meter
  // view.
  if (!data) {
    values_[4]->clear();
    loudness_->clear();
    meters_->Clear();
    stack_->setCurrentWidget(meters_);
    return;
  }
  // Only the source's AC-3 channel bits are kept, plus the mix bit. The mask is stored so
  // UpdateStates can apply it again after the page was disabled.
  meterMask_ = (channelMask & ac3::kAc3AllChannels) | kMeterMixBit;
  meters_->SetMask(meterMask_);
  meters_->SetRange(kMeterRange);
  // For 1200 frames with 3 broken ones, this line reads "1200 / 3".
  values_[4]->setText(QString::asprintf("%01d / %01d", data->frames, data->brokenFrames));
  // An analysis file from before loudness was measured has none.
  loudness_->setText(data->loudness[workbench::kLoudnessSource].done != 0
                         ? Tr("Loudness") + "\n\n" +
                               LoudnessLines("Channels", data->loudness[workbench::kLoudnessSource]) + "\n\n" +
                               LoudnessLines("Stereo mix", data->loudness[workbench::kLoudnessStereo])
                         : Tr("Loudness") + "\n\n" + Tr("Not measured:\nanalyse again"));
  entries_ = workbench::ReportEntries(*data);
  {
    const QSignalBlocker quiet(report_);
    for (const workbench::ReportEntry& entry : entries_) {
      // Entries without a level slot get an empty label.
      const QString label = entry.slot >= 0 ? QString::fromUtf8(workbench::LevelSlotLabel(entry.slot)) : QString();
      switch (entry.kind) {
        case workbench::ReportKind::kLevels:
          report_->addItem(TrFill("Levels [%s]", label));
          break;
        case workbench::ReportKind::kRms:
          report_->addItem(TrFill("RMS [%s]", label));
          break;
        default:
          report_->addItem(Tr(entry.text.c_str()));
      }
    }
    // Index 0 is set under the blocker, so the first report is shown by the explicit call below.
    // With no entries, that call returns at its bounds check.
    report_->setCurrentIndex(0);
  }
  SelectReport(0);
}

void OverviewPage::SelectReport(int index) {
  if (!data_ || index < 0 || index >= static_cast<int>(entries_.size())) return;
  const workbench::ReportEntry& entry = entries_[index];
  if (entry.kind == workbench::ReportKind::kLevels || entry.kind == workbench::ReportKind::kRms) {
    // The entry's slot indexes the results: a levels entry draws the peak histogram, an RMS entry
    // the RMS histogram.
    const auto& hist = entry.kind == workbench::ReportKind::kLevels ? data_->results[entry.slot].peakHist
                                                                    : data_->results[entry.slot].rmsHist;
    QChart* chart = graph_->chart();
    // removeAllSeries frees the old series. Axes removed from a chart are not freed by it, so each
    // one is deleted here.
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
      chart->removeAxis(axis);
      delete axis;
    }
    auto* line = new QLineSeries;
    double top = 0.0;
    QList<QPointF> points;
    for (const workbench::GraphPoint& p : workbench::HistogramGraph(hist)) {
      points.append(QPointF(p.x, p.y));
      top = std::max(top, p.y);
    }
    // The line runs from left to right: the point at 0 dB (the first of the
    // data) closes it instead of drawing a stroke back across the graph.
    if (!points.isEmpty()) points.move(0, points.size() - 1);
    line->replace(points);
    QPen pen(QColor(0, 0, 160));
    pen.setWidth(1);
    line->setPen(pen);
    chart->addSeries(line);
    auto* x = new QValueAxis;
    x->setRange(-60.0, 0.0);
    x->setTickCount(7);
    x->setLabelFormat("%d");
    x->setTitleText(Tr("dB"));
    auto* y = new QValueAxis;
    // The y axis gets 5% headroom above the highest point, so a top of 200 gives 210 before
    // applyNiceNumbers rounds it. A graph with no positive point gets 0..1.
    y->setRange(0.0, top > 0.0 ? top * 1.05 : 1.0);
    y->setLabelFormat("%.0f");
    y->applyNiceNumbers();
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    line->attachAxis(x);
    line->attachAxis(y);
    stack_->setCurrentWidget(graph_);
    return;
  }
  const auto values = workbench::MeterValues(*data_, entry.kind);
  std::array<std::array<int, 2>, 7> pairs{};
  bool single = false;
  // Each meter position i takes the slot whose channel bit equals kSlotBits[i]. A value that is
  // not shown reads -900, the meter's bottom. Any shown value without a second reading switches
  // the whole panel to single mode.
  for (int i = 0; i < 7; ++i) {
    for (int slot = 0; slot < workbench::kLevelSlots; ++slot) {
      if (workbench::LevelSlotChannelBit(slot) != CMeterPanel::kSlotBits[i]) continue;
      const workbench::MeterValue& v = values[slot];
      pairs[i] = {v.shown ? v.first : -kMeterRange, v.shown && v.hasSecond ? v.second : -kMeterRange};
      if (v.shown && !v.hasSecond) single = true;
    }
  }
  meters_->SetSingleMode(single);
  // SetValues takes the pairs in the order of CMeterPanel::kPairBits.
  std::array<std::array<int, 2>, 7> ordered{};
  // Reorders from kSlotBits order to kPairBits order. For example, if kPairBits[0] equals
  // kSlotBits[3], then ordered[0] takes pairs[3]. A position with no matching bit keeps {0, 0}.
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j)
      if (CMeterPanel::kSlotBits[j] == CMeterPanel::kPairBits[i]) ordered[i] = pairs[j];
  meters_->SetValues(ordered);
  stack_->setCurrentWidget(meters_);
}

int OverviewPage::GraphPointCount() const {
  // Returns 0 while the meters are shown or no series exists. Otherwise it returns the point count
  // of the first series.
  if (stack_->currentWidget() != graph_) return 0;
  const auto series = graph_->chart()->series();
  if (series.isEmpty()) return 0;
  return static_cast<int>(static_cast<QLineSeries*>(series.front())->count());
}

void OverviewPage::UpdateStates(bool sourceValid, bool analysed) {
  analyze_->setEnabled(sourceValid);
  const bool shown = sourceValid && analysed;
  for (QWidget* w : {static_cast<QWidget*>(captions_[4]), static_cast<QWidget*>(values_[4]),
                     static_cast<QWidget*>(reportLabel_), static_cast<QWidget*>(report_),
                     static_cast<QWidget*>(loudness_)})
    w->setEnabled(shown);
  // When the analysis is shown, the stored mask is applied to the meters again. Otherwise the
  // whole meter panel is disabled.
  if (shown) meters_->SetMask(meterMask_);
  else meters_->Enable(false);
  graph_->setEnabled(shown);
}

}  // namespace fx::gui
