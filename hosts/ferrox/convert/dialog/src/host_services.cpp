// Message boxes and module dialogs for the modules the engine loads, shown
// with Qt on the GUI thread.
#include "ferrox/gui/host_services.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QVBoxLayout>

#include <vector>

#include "ferrox/corvex.h"
#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/product_icon.h"
#include "ferrox/gui/text.h"
#include "ferrox/gui/worker.h"

namespace fx::gui {
namespace {

QString ModuleText(const char* text) { return text && *text ? Tr(text) : QString(); }

int32_t MessageBox(const char* text, const char* caption, uint32_t flags) {
  const QString body = QString::fromUtf8(text ? text : "");
  const QString title = QString::fromUtf8(caption ? caption : "");
  // A module asks from a command's thread; a GUI thread that is ending the
  // command's worker cannot show it, and answers OK.
  return CallOnGuiThread([&] {
    QMessageBox box((flags & FX_MB_ICONERROR) ? QMessageBox::Critical : QMessageBox::Information, title, body,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setWindowIcon(ProductIcon());
    box.exec();
    return int32_t{FX_IDOK};
  }, FX_IDOK);
}

// The module's dialog: its check boxes in an optional group, OK and Cancel.
// A toggle updates the record, lets the module react and shows the result.
int32_t ShowDialog(FxDialog* dialog) {
  if (!dialog || dialog->count < 0 || (dialog->count > 0 && !dialog->checks)) return 0;
  // Refused (see MessageBox), the dialog counts as cancelled.
  return CallOnGuiThread([dialog]() -> int32_t {
    QDialog window(QApplication::activeWindow());
    window.setWindowTitle(ModuleText(dialog->title));
    window.setWindowIcon(ProductIcon());
    auto* layout = new QVBoxLayout(&window);
    QWidget* holder = &window;
    QVBoxLayout* boxes = layout;
    if (dialog->group && *dialog->group) {
      auto* group = new QGroupBox(ModuleText(dialog->group), &window);
      boxes = new QVBoxLayout(group);
      layout->addWidget(group);
      holder = group;
    }
    std::vector<QCheckBox*> checks;
    auto refresh = [&] {
      for (int32_t i = 0; i < dialog->count; ++i) {
        const QSignalBlocker quiet(checks[i]);
        checks[i]->setChecked(dialog->checks[i].checked != 0);
        checks[i]->setEnabled(dialog->checks[i].enabled != 0);
      }
    };
    for (int32_t i = 0; i < dialog->count; ++i) {
      auto* box = new QCheckBox(ModuleText(dialog->checks[i].text), holder);
      SetControlId(box, dialog->checks[i].id);  // the module's own id
      boxes->addWidget(box);
      checks.push_back(box);
      QObject::connect(box, &QCheckBox::toggled, &window, [&, i](bool on) {
        dialog->checks[i].checked = on ? 1 : 0;
        if (dialog->on_toggle) dialog->on_toggle(dialog, dialog->checks[i].id);
        refresh();
      });
    }
    refresh();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &window);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &window, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);
    layout->addWidget(buttons);
    // Cancel leaves the module's record as it was.
    std::vector<FxDialogCheck> before(dialog->checks, dialog->checks + dialog->count);
    if (window.exec() == QDialog::Accepted) return int32_t{FX_IDOK};
    std::copy(before.begin(), before.end(), dialog->checks);
    return int32_t{0};
  }, 0);
}

// Module texts during a command reach the host through the engine's own
// callbacks; only boxes and dialogs are the GUI's.
const FxHostServices kServices = {FX_HOST_SERVICES_VERSION, &MessageBox, &ShowDialog, nullptr, nullptr};

}  // namespace

void InstallGuiHostServices() { SetHostServices_DLL(&kServices); }

}  // namespace fx::gui
