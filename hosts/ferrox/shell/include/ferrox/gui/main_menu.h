// The main menu (dialog 102): the work-dialog buttons, the interface
// language and Settings. It ends with the id of the button pressed (1 for
// Exit); Escape and the window's close button are ignored.
#pragma once

#include <QDialog>

#include <functional>
#include <set>

class QComboBox;

namespace fx::gui {

enum MainMenuButton {
  kButtonExit = 1,
  kButtonCreate = 1020,
  kButtonDemux = 1021,
  kButtonConvert = 1022,
  kButtonSettings = 1023,
  kButtonAbout = 1212,
};

class MainMenu : public QDialog {
  Q_OBJECT
 public:
  // `workDialogs`: the ids of the work-dialog buttons (1020-1022) whose
  // dialogs exist; the others are disabled. `openSettings` runs the update
  // dialog while the menu is hidden.
  MainMenu(bool languageOffered, std::set<int> workDialogs, std::function<void(QWidget*)> openSettings,
           QWidget* parent = nullptr);

  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FillLanguages();
  void OnLanguageChosen(int index);
  void Retranslate();

  bool offered_;
  QComboBox* languages_ = nullptr;
  std::function<void(QWidget*)> openSettings_;
};

}  // namespace fx::gui
