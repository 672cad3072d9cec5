// The main menu (dialog 102): the work-dialog buttons, the interface
// language and Settings. It ends with the id of the button pressed
// (kIdMenuExit, kIdMenuAbout, kIdMenuConvert ...); Escape and the window's
// close button are ignored.
#pragma once

#include <QDialog>

#include <functional>
#include <set>

#include "ferrox/gui/control_ids.h"

class QComboBox;

namespace fx::gui {

class MainMenu : public QDialog {
  Q_OBJECT
 public:
  // `workDialogs`: the ids of the work-dialog buttons (kIdMenuCreate,
  // kIdMenuDemux, kIdMenuConvert) whose
  // dialogs exist; the others are disabled. `openSettings` runs the update
  // dialog while the menu is hidden.
  // English, Russian and Ukrainian are always offered; a choice applies at
  // once and is remembered.
  MainMenu(std::set<int> workDialogs, std::function<void(QWidget*)> openSettings, QWidget* parent = nullptr);

  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FillLanguages();
  void OnLanguageChosen(int index);
  void Retranslate();

  QComboBox* languages_ = nullptr;
  std::function<void(QWidget*)> openSettings_;
};

}  // namespace fx::gui
