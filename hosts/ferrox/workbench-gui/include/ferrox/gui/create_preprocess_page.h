// The "Preprocess" page (137) of the Create AC-3 dialog: pre-amplification,
// delays and inserted silence.
#pragma once

#include <QWidget>

#include "ferrox/workbench/create_ac3.h"

class QCheckBox;
class QLabel;

namespace fx::gui {

class CGainSliderGroup;
class CNumericEdit;

class CreatePreprocessPage : public QWidget {
  Q_OBJECT
 public:
  explicit CreatePreprocessPage(QWidget* parent = nullptr);

  // Enables the Voice, Surround and LFE sliders for a mode and shows the
  // note of the +3 dB master the run adds for it.
  void ApplyMode(workbench::Ac3Mode mode, bool lfe);
  // The four gains, all 0 while "PreAmp" is unticked.
  workbench::PreampGains Gains() const;
  workbench::PreprocessTimes Times() const;

  CGainSliderGroup* Sliders() const { return sliders_; }

 Q_SIGNALS:
  void silenceChanged();  // "At start" or "After end" edited

 private:
  QCheckBox* preamp_;
  QLabel* masterBoost_;
  CGainSliderGroup* sliders_;
  CNumericEdit* frontDelay_;
  CNumericEdit* surroundDelay_;
  CNumericEdit* lfeDelay_;
  CNumericEdit* atStart_;
  CNumericEdit* afterEnd_;
};

}  // namespace fx::gui
