// The "Source files" page (136) of the Create AC-3 dialog: the source type,
// a WAV file (or one channel of a stereo file) per source slot, and the
// "LFE:" box.
#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

#include "ferrox/workbench/create_ac3.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace fx::gui {

class CPathEdit;

class CreateSourcesPage : public QWidget {
  Q_OBJECT
 public:
  explicit CreateSourcesPage(QWidget* parent = nullptr);

  workbench::SourceType Type() const;
  const workbench::CreateSources& Sources() const { return sources_; }
  bool LfeTicked() const;

  // Re-validation by source type; the edits show the result.
  void Revalidate();
  // Enables, disables and hides the slot controls for a mode; a mode without
  // LFE unticks the "LFE:" box.
  void ApplyMode(workbench::Ac3Mode mode);

  // A slot's "..." after its file dialog answered `answer` (-1 cancelled,
  // 0 mono, 1 left, 2 right, 3 both) with `path`: validates and shows it,
  // then reports sourcesChanged.
  void SlotChosen(uint32_t slot, const QString& path, int answer);

 Q_SIGNALS:
  void sourcesChanged();  // a "..." answered
  void lfeChanged();      // the "LFE:" box changed
  void typeChanged();     // the source type changed

 private:
  struct SlotWidgets {
    uint32_t bit = 0;
    QWidget* label = nullptr;  // a QLabel, or the "LFE:" box
    CPathEdit* edit = nullptr;
    QPushButton* browse = nullptr;
  };
  void OnBrowse(uint32_t slot);
  void ShowSlots();
  SlotWidgets& Slot(uint32_t bit);

  workbench::CreateSources sources_;
  workbench::Ac3Mode mode_ = workbench::Ac3Mode::kMono;
  QComboBox* type_;
  QCheckBox* lfeBox_;
  std::array<SlotWidgets, 6> slots_;  // by workbench::SlotIndex
};

}  // namespace fx::gui
