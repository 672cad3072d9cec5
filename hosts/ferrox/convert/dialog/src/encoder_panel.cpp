// The encoder settings panel: the plug-in contract's control interface over
// Qt widgets.
#include "ferrox/gui/encoder_panel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalBlocker>

#include "ferrox/gui/text.h"
#include "ferrox/gui/units.h"

namespace fx::gui {
namespace {

QWidget* WidgetOf(FxControl* c) { return static_cast<QWidget*>(c->host); }

// A list item is shown translated; a number with a unit ("44100 Hz",
// "128 kbit/s", "16 bit", "75%") in the language's own units.
QString ItemText(const char* text) {
  static const QRegularExpression kNumber(QStringLiteral("^[0-9]+ ?(Hz|kbit/s|KBit/s|bit|%)?$"));
  const QString item = QString::fromUtf8(text ? text : "");
  if (item.isEmpty() || kNumber.match(item).hasMatch()) return LocalizeUnits(item);
  return Tr(text);
}

// Changes the module makes are not user choices: the widgets' signals stay
// quiet, so no notification goes back to the module while it fills them.
const FxControlOps kOps = {
    [](FxControl* c, const char* text) {
      const QString shown = text && *text ? Tr(text) : QString();
      if (auto* label = qobject_cast<QLabel*>(WidgetOf(c))) label->setText(shown);
      else if (auto* button = qobject_cast<QAbstractButton*>(WidgetOf(c))) button->setText(shown);
    },
    [](FxControl* c) {
      if (auto* label = qobject_cast<QLabel*>(WidgetOf(c))) label->clear();
      if (auto* box = qobject_cast<QComboBox*>(WidgetOf(c))) {
        const QSignalBlocker quiet(box);
        box->clear();
      }
    },
    [](FxControl* c, const char* text) -> int32_t {
      auto* box = qobject_cast<QComboBox*>(WidgetOf(c));
      if (!box) return -1;
      const QSignalBlocker quiet(box);
      box->addItem(ItemText(text));
      return box->count() - 1;
    },
    [](FxControl* c, int32_t index) {
      if (auto* box = qobject_cast<QComboBox*>(WidgetOf(c))) {
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
      }
    },
    [](FxControl* c) -> int32_t {
      auto* box = qobject_cast<QComboBox*>(WidgetOf(c));
      return box ? box->currentIndex() : -1;
    },
    [](FxControl* c, int32_t enabled) { WidgetOf(c)->setEnabled(enabled != 0); },
};

}  // namespace

EncoderPanel::EncoderPanel(const std::array<QWidget*, 9>& widgets) {
  FxControl** fields[9] = {&record_.label1, &record_.list1, &record_.label2, &record_.list2, &record_.label3,
                          &record_.list3,  &record_.label4, &record_.list4, &record_.extra};
  for (size_t i = 0; i < widgets.size(); ++i) {
    controls_[i] = FxControl{&kOps, widgets[i]};
    *fields[i] = widgets[i] ? &controls_[i] : nullptr;
  }
}

void EncoderPanel::Reset() {
  for (FxControl& c : controls_) {
    if (!c.host) continue;
    kOps.clear(&c);
    if (!qobject_cast<QLabel*>(WidgetOf(&c))) kOps.enable(&c, 0);
  }
}

}  // namespace fx::gui
