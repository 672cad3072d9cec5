#include "ferrox/gui/application.h"

#include <QApplication>
#include <QMessageBox>

#include <set>

#include "ferrox/gui/about_dialog.h"
#include "ferrox/gui/language_offer.h"
#include "ferrox/gui/main_menu.h"
#include "ferrox/gui/product_icon.h"
#include "ferrox/gui/text.h"
#include "ferrox/gui/update_dialog.h"
#include "ferrox/gui/versions.h"

namespace fx::gui {

int RunApplication() {
  // The language first, so that even the start-up failure is translated.
  _LaInit("Ferrox Pro.la", "740301", 0, 0, 0, nullptr, nullptr);
  QApplication::setWindowIcon(ProductIcon());

  AppContext context;
  if (!StartEngine(context.modules)) {
    QMessageBox::critical(nullptr, Tr("FATAL ERROR"), Tr("Can't init main engine!"));
    StopEngine(context.modules);
    return 1;
  }
  SettingsStore store;
  context.store = &store;
  context.settings = store.Load();
  if (context.settings.autoUpdate == 1) StartUpdater(context.settings);

  const bool offered = SessionOffersLanguageChoice();
  std::set<int> available;
  for (const WorkDialog& dialog : WorkDialogs()) available.insert(dialog.buttonId);
  auto openSettings = [&context](QWidget* parent) {
    UpdateDialog dialog(context.settings, parent);
    if (dialog.exec() == QDialog::Accepted) context.store->Save(context.settings);
  };
  for (;;) {
    int result;
    {
      MainMenu menu(offered, available, openSettings);
      result = menu.exec();
    }
    if (result == kIdMenuExit) break;
    if (result == kIdMenuAbout) {
      AboutDialog(ProgramVersion(), GetCorvexVersion_DLL()).exec();
      continue;
    }
    for (const WorkDialog& dialog : WorkDialogs())
      if (dialog.buttonId == result) dialog.run(nullptr, context);
  }
  StopEngine(context.modules);
  return 0;
}

}  // namespace fx::gui
