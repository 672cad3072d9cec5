/*
 * Builds the About dialog: a painted band with a diagonal gradient, six wave lines and the product
 * icon, then the product name, the program's and the engine's version lines and an OK button. Each
 * version line first gets its untranslated template; when the version text parses, SetVersionLine
 * swaps in the translated template with major, minor and build filled in and marks the label with
 * parlexSkip. The constructor fills both lines before _LaSetupDlg runs, then sets the translated
 * title, and lays everything out at a fixed size.
 */
#include "ferrox/gui/about_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/product_icon.h"
#include "ferrox/gui/text.h"
#include "ferrox/gui/versions.h"

namespace fx::gui {
namespace {

// The picture band at the top of the About dialog.
class Band : public QWidget {
 public:
  // At least 360 by 72 pixels; it stretches sideways but keeps its height.
  Band() {
    SetControlId(this, kIdAboutBand);
    setMinimumSize(360, 72);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, QColor(0x1d, 0x3a, 0x5f));
    g.setColorAt(1, QColor(0x3c, 0x7d, 0xb8));
    p.fillRect(rect(), g);
    p.setPen(QPen(QColor(255, 255, 255, 60), 2));
    // Six translucent lines from 30% to 70% of the height (0.3 + 0.08 * 5 = 0.7), each sine
    // shifted by 25 px per line and shaped by a slower cosine, sampled every 8 px, swinging at
    // most 6 px.
    for (int i = 0; i < 6; ++i) {  // a stylised waveform
      QPainterPath wave;
      const double y0 = height() * (0.3 + 0.08 * i);
      wave.moveTo(0, y0);
      for (int x = 0; x <= width(); x += 8)
        wave.lineTo(x, y0 + 6 * std::sin((x + 25 * i) / 23.0) * std::cos(x / 71.0));
      p.drawPath(wave);
    }
    // A 48-pixel icon 12 px from the left, centred vertically: at the minimum height of 72 its top
    // is at (72 - 48) / 2 = 12.
    ProductIcon().paint(&p, QRect(12, (height() - 48) / 2, 48, 48));
  }
};

// Shows the translated template with the three numbers in place of its
// "%d" marks; without a readable version the template itself stays (and is
// translated with the dialog).
void SetVersionLine(QLabel* label, const char* templ, const char* version) {
  // The raw template goes in first, so that when the version cannot be read the dialog's
  // translation pass still translates it.
  label->setText(templ);
  const auto v = ParseVersion(version);
  if (!v) return;
  QString text = Tr(templ);
  for (int number : {v->major, v->minor, v->build}) {
    const int at = text.indexOf(QLatin1String("%d"));
    if (at >= 0) text.replace(at, 2, QString::number(number));
  }
  label->setText(text);
  // The filled text is marked to be skipped, so the dialog's translation pass leaves the numbers
  // in place.
  label->setProperty("parlexSkip", true);
}

}  // namespace

AboutDialog::AboutDialog(const char* programVersion, const char* engineVersion, QWidget* parent)
    : QDialog(parent) {
  SetControlId(this, kIdAbout);
  setWindowIcon(ProductIcon());
  auto* name = new QLabel("Ferrox Pro");
  SetControlId(name, kIdAboutProduct);
  name->setProperty("parlexSkip", true);
  QFont big = name->font();
  // The product name is drawn 1.6 times the default size and bold, and stays untranslated.
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  name->setFont(big);
  auto* program = new QLabel;
  SetControlId(program, kIdAboutVersion);
  auto* engine = new QLabel;
  SetControlId(engine, kIdAboutEngineVersion);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  SetControlId(buttons->button(QDialogButtonBox::Ok), kIdAboutOk);
  buttons->button(QDialogButtonBox::Ok)->setText("OK");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* text = new QVBoxLayout;
  text->setContentsMargins(16, 8, 16, 0);
  text->addWidget(name);
  text->addWidget(program);
  text->addWidget(engine);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 12);
  layout->addWidget(new Band);
  layout->addLayout(text);
  layout->addSpacing(8);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(16, 0, 16, 0);
  row->addWidget(buttons);
  layout->addLayout(row);
  // The dialog takes its layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Filled before _LaSetupDlg, so the parlexSkip mark on a filled line is already set when the
  // dialog is translated.
  SetVersionLine(program, "Version %d.%d (Build %d)", programVersion);
  SetVersionLine(engine, "Engine version %d.%d (Build %d)", engineVersion);
  _LaSetupDlg(this);
  // The title is built from the translated template after setup, with the product name put in for
  // %s.
  setWindowTitle(TrFill("About %s", "Ferrox Pro"));
}

}  // namespace fx::gui
