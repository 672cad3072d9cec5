// The nine-slot settings panel of the encoder page: the module's controls
// (labels, lists and the "Advanced settings" button) behind the C control
// interface of the plug-in contract, so a compress module fills and reads
// them through the engine's settings-panel exports.
#pragma once

#include <array>

#include "ferrox/plugin_abi.h"

class QWidget;

namespace fx::gui {

class EncoderPanel {
 public:
  // Slot widgets in record order: label, list, label, list, label, list,
  // label, list, button. Labels are QLabel, lists QComboBox, the last a
  // QAbstractButton; a null widget leaves its slot empty (0). Label texts
  // the module sets are shown translated, and so are list items other than a
  // number with its unit.
  explicit EncoderPanel(const std::array<QWidget*, 9>& widgets);
  EncoderPanel(const EncoderPanel&) = delete;
  EncoderPanel& operator=(const EncoderPanel&) = delete;

  // The record handed to the engine (valid while the panel lives).
  EncoderControls* Record() { return &record_; }
  // Clears the labels, empties the lists and disables them and the button.
  void Reset();

 private:
  std::array<FxControl, 9> controls_{};
  EncoderControls record_{};
};

}  // namespace fx::gui
