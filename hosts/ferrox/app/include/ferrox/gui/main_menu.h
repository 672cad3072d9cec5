// The main menu (dialog 102): the work-dialog buttons, the interface
// language and Settings. It stays open while the windows it opens are used;
// it ends with kIdMenuExit. Without an `open` function the other buttons end
// it with their ids too (kIdMenuAbout, kIdMenuConvert ...). Escape and the
// window's close button are ignored.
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
  // dialog while the menu is hidden. `open` opens the window of a work
  // button or About; `mayExit` says whether Exit may end the program now
  // (it asks the user when a job still runs). English, Russian and Ukrainian
  // are always offered; a choice applies at once and is remembered.
  MainMenu(std::set<int> workDialogs, std::function<void(QWidget*)> openSettings, QWidget* parent = nullptr,
           std::function<void(int)> open = nullptr, std::function<bool(QWidget*)> mayExit = nullptr);

  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FillLanguages();
  void OnLanguageChosen(int index);
  void Retranslate();

  QComboBox* languages_ = nullptr;
  std::function<void(QWidget*)> openSettings_;
  std::function<void(int)> open_;
  std::function<bool(QWidget*)> mayExit_;
};

}  // namespace fx::gui
