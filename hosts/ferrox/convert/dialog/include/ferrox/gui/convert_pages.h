// The five pages of the Decode/Convert dialog: Overview (131), Decoder
// (132), Mixer settings (130), Encoder (133) and ID tags (134). Each page
// moves values between its widgets and the dialog's model records
// (ferrox/gui/convert_model.h); widgets carry their design ids as object
// names.
#pragma once

#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ferrox/gui/convert_model.h"
#include "ferrox/gui/engine_host.h"
#include "ferrox/workbench/analysis.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QChartView;

namespace fx::gui {

class CGainSliderGroup;
struct GainValues;
class CMeterPanel;
class CNumericEdit;
class DynamicRangeBox;
class EncoderPanel;

// Overview (131): the stream lines, "Analyze source file", the meters, the
// report list and the histogram graph.
class OverviewPage : public QWidget {
  Q_OBJECT
 public:
  explicit OverviewPage(QWidget* parent = nullptr);
  ~OverviewPage() override;

  // The four stream lines (1039, 1038, 1040, 1041); clears 1073 and the
  // gain-word lines, which say the scan is running.
  void ShowStream(const OverviewLines& lines);
  // The gain-word lines (1306, 1307) from the whole-stream scan.
  void ShowGainWords(const GainWordLines& lines);
  // A container's track: its gain words are not read (raw AC-3 streams only).
  void ShowGainWordsUnread();
  void ClearStream();
  // Meters, frames / errors and the report list of an analysis (null: none).
  void ShowAnalysis(const workbench::AnalysisData* data, int32_t channelMask);
  // Enables what follows the source-valid and analysed flags.
  void UpdateStates(bool sourceValid, bool analysed);
  // Shows report entry `index` of the list (1211): meters or a graph.
  void SelectReport(int index);

  QPushButton* AnalyzeButton() const { return analyze_; }
  CMeterPanel* Meters() const { return meters_; }
  QChartView* Graph() const { return graph_; }
  QComboBox* ReportList() const { return report_; }
  // The loudness beside the meters (1308): channels and stereo mix.
  QLabel* Loudness() const { return loudness_; }
  // Points of the graph on show (0 when the meters are shown).
  int GraphPointCount() const;

 private:
  std::array<QLabel*, 7> values_{};  // 1038 1039 1040 1041 1073 1306 1307
  std::array<QLabel*, 7> captions_{};
  QPushButton* analyze_;
  QLabel* reportLabel_;
  QComboBox* report_;
  QStackedWidget* stack_;
  CMeterPanel* meters_;
  QChartView* graph_;
  QLabel* loudness_;
  const workbench::AnalysisData* data_ = nullptr;
  std::vector<workbench::ReportEntry> entries_;
  int32_t meterMask_ = 0x80;
};

// Decoder (132): the matrix coefficients of the left and right output, the
// delays, the (always disabled) silences and the "Dynamic range" group.
class DecoderMatrixPage : public QWidget {
  Q_OBJECT
 public:
  explicit DecoderMatrixPage(QWidget* parent = nullptr);
  DecoderPage Read() const;
  // Writes every field and enables the coefficient and delay edits when
  // `page.editable`.
  void Write(const DecoderPage& page);
  DynamicRangeBox* DynamicRangeGroup() const { return dynamicRange_; }

 private:
  std::array<CNumericEdit*, 6> left_{};
  std::array<CNumericEdit*, 6> right_{};
  std::array<CNumericEdit*, 3> delays_{};
  std::array<CNumericEdit*, 2> silences_{};
  DynamicRangeBox* dynamicRange_;
};

// Mixer settings (130): the profile list, the gain group and the four
// level-correction options.
class MixerPage : public QWidget {
  Q_OBJECT
 public:
  explicit MixerPage(QWidget* parent = nullptr);
  ~MixerPage() override;

  // The profile items for a preset table; keeps the selected index.
  void SetPresets(const MixPresetTable& presets);
  int Profile() const;
  // The settings as the page shows them; channelMask as given.
  MixerSettings Read(int32_t channelMask) const;
  // Puts gains into the group and checks "Gain".
  void SetGains(const GainValues& gains);
  // Shows a voice gain computed by the voice normalisation.
  void ShowVoiceGain(double db);
  // Control states: the options need an analysis, the gain group does not.
  void UpdateStates(int32_t channelMask, bool analysed);

  QComboBox* ProfileBox() const { return profile_; }
  CGainSliderGroup* Gains() const { return gains_; }
  // The -LOUDNESS argument of a conversion ("-16"), "" when not checked.
  std::string LoudnessArgument() const;

 signals:
  void profileChosen(int index);
  void settingsChanged();

 private:
  QComboBox* profile_;
  QCheckBox* gain_;
  CGainSliderGroup* gains_;
  QCheckBox* voiceNormalise_;     // 1013
  QCheckBox* preventDistortion_;  // 1012
  QCheckBox* autoCorrection_;     // 1028
  QCheckBox* normaliseMaster_;    // 1029
  QCheckBox* loudness_;           // 1309
  QSpinBox* loudnessTarget_;      // 1310
};

// Encoder (133): the encoder list and the chosen module's own settings panel
// driven through the engine's settings-panel exports.
class EncoderPage : public QWidget {
  Q_OBJECT
 public:
  EncoderPage(const std::vector<ModuleEntry>& encoders, QWidget* parent = nullptr);
  ~EncoderPage() override;

  // The selected encoder (null with none).
  const ModuleEntry* Selected() const;
  // Selects an encoder by list index (as the user would).
  void Select(int index);
  // Empties the panel, loads the selected module's panel (LoadPlugIn_GUI,
  // GuiInitInterface) and refreshes the description.
  void Reinitialise();
  // GetEncParamString_GUI, SetEncParamString_GUI.
  std::string ParamString();
  void SetParamString(const std::string& text);
  // The description line (1126).
  QString Description() const;
  // Sets the module's output rate ("f:") to the source's until the user
  // picks a rate on the panel (again after another encoder is chosen).
  void FollowSourceRate(int32_t rateHz);
  bool RatePicked() const { return ratePicked_; }

 signals:
  // The selected encoder changed; `extension` is its first extension ("" when none).
  void encoderChanged(const QString& extension);

 private:
  void OnEncoderChanged();
  void Notify(int code);
  void OnAdvanced();
  void RefreshDescription();
  // The "f:<rate>" token of a parameter string ("" when none).
  static std::string RateToken(const std::string& params);

  bool ratePicked_ = false;
  std::string shownRate_;  // the rate token of the last refresh
  std::vector<ModuleEntry> encoders_;
  QComboBox* encoder_;
  std::array<QComboBox*, 4> lists_{};
  std::array<QLabel*, 4> labels_{};
  QPushButton* advanced_;
  QLabel* description_;
  std::unique_ptr<EncoderPanel> panel_;
};

// ID tags (134).
class TagPage : public QWidget {
  Q_OBJECT
 public:
  explicit TagPage(QWidget* parent = nullptr);
  TagFields Read() const;

 private:
  QCheckBox* enable_;
  QLineEdit* track_;
  QLineEdit* title_;
  QLineEdit* artist_;
  QLineEdit* album_;
  QLineEdit* comment_;
  QLineEdit* year_;
  QComboBox* genre_;
  QCheckBox* v1_;
  QCheckBox* v2_;
};

}  // namespace fx::gui
