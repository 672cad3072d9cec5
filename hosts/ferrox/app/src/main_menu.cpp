/*
 * Builds the main menu: the product icon and the interface-language box on top, a grid of six
 * buttons and a disabled product line below. Settings hides the menu while its callback runs. Exit
 * asks mayExit_ and then ends the dialog with its id. The other buttons call open_, or end the
 * dialog with their ids when there is none. Languages come from the _La* functions; a choice is
 * applied through _LaSetCurrentLang, and Retranslate re-runs the translation, fills in the About
 * text and widens the buttons. The constructor fills the box and translates before it connects the
 * box's signal.
 */
#include "ferrox/gui/main_menu.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "ferrox/gui/product_icon.h"
#include "ferrox/gui/text.h"
#include "ferrox/parlex.h"

namespace fx::gui {

MainMenu::MainMenu(std::set<int> workDialogs, std::function<void(QWidget*)> openSettings, QWidget* parent,
                   std::function<void(int)> open, std::function<bool(QWidget*)> mayExit)
    : QDialog(parent),
      openSettings_(std::move(openSettings)),
      open_(std::move(open)),
      mayExit_(std::move(mayExit)) {
  SetControlId(this, kIdMainMenu);
  setWindowTitle("Ferrox Pro");
  setWindowIcon(ProductIcon());

  auto* icon = new QLabel;
  icon->setPixmap(ProductIcon().pixmap(48, 48));
  auto* interfaceLabel = new QLabel("Interface language:");
  SetControlId(interfaceLabel, kIdMenuLanguageLabel);
  languages_ = new QComboBox;
  SetControlId(languages_, kIdMenuLanguage);
  languages_->setProperty("parlexSkip", true);  // language names stay as written
  interfaceLabel->setBuddy(languages_);

  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addStretch(1);
  top->addWidget(interfaceLabel);
  top->addWidget(languages_);

  auto* buttons = new QGridLayout;
  struct ButtonDef {
    int id;
    const char* text;
    int row, column;
  };
  // The work buttons fill column 0 and Settings, About and Exit fill column 1, three rows each.
  const ButtonDef defs[] = {{kIdMenuConvert, "Convert/Decode AC3", 0, 0}, {kIdMenuDemux, "Demux AC3", 1, 0},
                            {kIdMenuCreate, "Create AC3", 2, 0},          {kIdMenuSettings, "Settings", 0, 1},
                            {kIdMenuAbout, "About %s", 1, 1},             {kIdMenuExit, "Exit", 2, 1}};
  for (const ButtonDef& def : defs) {
    auto* button = new QPushButton(def.text);
    SetControlId(button, def.id);
    // A focused button does not become the default, so Enter does not press whichever button has
    // focus.
    button->setAutoDefault(false);
    button->setMinimumHeight(32);
    buttons->addWidget(button, def.row, def.column);
    const int id = def.id;
    if (id == kIdMenuAbout) button->setProperty("parlexSkip", true);  // "About %s", filled in Retranslate
    if (id == kIdMenuSettings) {
      connect(button, &QPushButton::clicked, this, [this] {
        // QWidget's own setVisible: QDialog's would end the menu's exec().
        QWidget::setVisible(false);
        if (openSettings_) openSettings_(this);
        QWidget::setVisible(true);
      });
    } else {
      // Only ids from kIdMenuCreate to kIdMenuConvert are checked against workDialogs; the range
      // test depends on the work-button ids lying there. About and Exit stay enabled.
      if (id >= kIdMenuCreate && id <= kIdMenuConvert) button->setEnabled(workDialogs.count(id) > 0);
      connect(button, &QPushButton::clicked, this, [this, id] {
        if (id == kIdMenuExit) {
          // done() emits finished, which ends RunApplication's loop; without mayExit_ Exit ends
          // the menu at once.
          if (!mayExit_ || mayExit_(this)) done(id);
        } else if (open_) {
          open_(id);
        } else {
          done(id);
        }
      });
    }
  }
  auto* product = new QLabel("AC3 decoder, converter and encoder");
  product->setObjectName("productLine");
  product->setAlignment(Qt::AlignCenter);
  product->setEnabled(false);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  layout->addWidget(product);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The box is filled and set before currentIndexChanged is connected, so the start-up selection
  // does not call OnLanguageChosen.
  FillLanguages();
  Retranslate();
  connect(languages_, &QComboBox::currentIndexChanged, this, &MainMenu::OnLanguageChosen);
}

void MainMenu::FillLanguages() {
  languages_->clear();
  // The current language is compared with the full id, while the box's item data keeps only its
  // low 16 bits.
  const int32_t current = _LaGetCurrentLang();
  int selected = 0;
  for (int32_t i = 0; i < _LaGetLangCount(); ++i) {
    char name[1024];
    _LaGetLangName(i, name);
    const int32_t id = _LaGetLang(i);
    // Languages that are not available are left out; when the current one is not listed, the first
    // item is selected.
    if (_LaIsLangAvailable(id) != 1) continue;
    languages_->addItem(QString::fromUtf8(name), id & 0xFFFF);
    if (id == current) selected = languages_->count() - 1;
  }
  languages_->setCurrentIndex(selected);
}

void MainMenu::Retranslate() {
  _LaSetupDlg(this);
  // The About button is found by its control name; its text is set here after _LaSetupDlg because
  // the button is skipped by that pass.
  auto* about = findChild<QPushButton*>(ControlName(kIdMenuAbout));
  about->setText(TrFill("About %s", "Ferrox Pro"));
  // Room around the texts of the current language.
  const auto buttons = findChildren<QPushButton*>();
  // Every button gets the same minimum width: 180, or the widest text plus 40 when that is larger
  // (a 200 px text gives 240).
  int width = 180;
  for (QPushButton* button : buttons)
    width = std::max(width, button->fontMetrics().horizontalAdvance(button->text()) + 40);
  for (QPushButton* button : buttons) button->setMinimumWidth(width);
}

void MainMenu::OnLanguageChosen(int index) {
  // An empty box reports index -1.
  if (index < 0) return;
  const int id = languages_->itemData(index).toInt();
  // The choice applies at once: to the menu, and to every window opened
  // after it (a work window already open keeps its texts until reopened).
  if (_LaSetCurrentLang(id, 0) == 1) {
    Retranslate();
    return;
  }
  // On failure a non-modal box is shown with open() and deleted when closed.
  auto* box = new QMessageBox(QMessageBox::NoIcon, QString(), "Error in language file", QMessageBox::Ok, this);
  box->setObjectName("languageMessage");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

// The close button is ignored, so only Exit, through done(), ends the menu.
void MainMenu::closeEvent(QCloseEvent* event) { event->ignore(); }

}  // namespace fx::gui
