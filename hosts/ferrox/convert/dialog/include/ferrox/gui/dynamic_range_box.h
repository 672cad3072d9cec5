// The "Dynamic range" group of the Decoder page and the preview player: how
// the decoder applies the stream's own gain words (Off, Standard, Night,
// Custom with cut and boost sliders) and the dialogue target.
#pragma once

#include <QGroupBox>

#include "ferrox/gui/convert_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;

namespace fx::gui {

class DynamicRangeBox : public QGroupBox {
  Q_OBJECT
 public:
  explicit DynamicRangeBox(QWidget* parent = nullptr);

  // The choice as shown; Custom's slider values are kept while another mode
  // is chosen.
  DynamicRange Values() const;
  // Shows a choice without emitting changed().
  void SetValues(const DynamicRange& values);

 signals:
  // The user changed the mode, a slider or the dialogue target.
  void changed();

 private:
  void ShowStates();
  void OnEdited();

  QComboBox* mode_;
  QSlider* cut_;
  QSlider* boost_;
  QLabel* cutValue_;
  QLabel* boostValue_;
  QCheckBox* dialogue_;
  QSpinBox* target_;
  int32_t customCut_ = 100;
  int32_t customBoost_ = 100;
};

}  // namespace fx::gui
