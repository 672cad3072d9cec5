// A one-line label drawn with its own font, colours and alignment.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

namespace fx::gui {

// Style flags of a colour label.
enum ColorLabelStyle : int {
  kLabelBold = 0x01,       // weight "black"
  kLabelItalic = 0x02,
  kLabelUnderline = 0x04,
  kLabelStrikeOut = 0x08,
  kLabelAntialiased = 0x10,
  kLabelCentred = 0x20,
  kLabelRight = 0x80,      // neither 0x20 nor 0x80: left-aligned
};

// Text colour (grey when disabled), an optional background (otherwise the
// button face), a font from face, size and style flags. The face "Tahoma"
// (the default) stands for the desktop's sans font; size is the character
// height in the design's pixel units, scaled with the screen. New labels are
// centred, black, size 13.
class CColorLabel : public QLabel {
  Q_OBJECT
 public:
  explicit CColorLabel(const QString& text = QString(), QWidget* parent = nullptr);

  void SetFont(const QString& face, int size, const QColor& color, int styleFlags);
  void SetTextColor(const QColor& color);
  void SetBackground(const QColor& color);  // an invalid colour clears it
  void SetStyle(int styleFlags);
  void Enable(bool enabled) { setEnabled(enabled); }
  QColor TextColor() const { return color_; }
  int Style() const { return style_; }

  static constexpr QColor kDisabledText{166, 166, 166};

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void ApplyFont();

  QString face_ = QStringLiteral("Tahoma");
  int size_ = 13;
  int style_ = kLabelCentred;
  QColor color_ = Qt::black;
  QColor background_;  // invalid: none
};

}  // namespace fx::gui
