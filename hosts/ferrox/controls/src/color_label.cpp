// Colour labels.
#include "ferrox/gui/color_label.h"

#include <QApplication>
#include <QPainter>

namespace fx::gui {

// Plain text format keeps the text from being read as rich text; ApplyFont then builds the font
// and alignment from the stored face, size and style members.
CColorLabel::CColorLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  ApplyFont();
}

void CColorLabel::SetFont(const QString& face, int size, const QColor& color, int styleFlags) {
  face_ = face;
  size_ = size;
  color_ = color;
  style_ = styleFlags;
  ApplyFont();
}

// Only paintEvent uses the text colour, so a repaint is enough and the font is left alone.
void CColorLabel::SetTextColor(const QColor& color) {
  color_ = color;
  update();
}

void CColorLabel::SetBackground(const QColor& color) {
  background_ = color;
  update();
}

void CColorLabel::SetStyle(int styleFlags) {
  style_ = styleFlags;
  ApplyFont();
}

void CColorLabel::ApplyFont() {
  // "Tahoma" was the designed dialog face: the desktop's sans font takes its
  // place. Sizes are character heights at 96 dpi; as points they scale with
  // the screen.
  QFont f = QApplication::font();
  if (!face_.isEmpty() && face_.compare(QLatin1String("Tahoma"), Qt::CaseInsensitive) != 0) {
    f.setFamilies({face_});
  }
  // Sizes are character heights at 96 dpi and a point is 1/72 inch, so points = size x 72/96; size
  // 13 gives 9.75 pt and size 11 gives 8.25 pt.
  f.setPointSizeF(size_ * 0.75);
  f.setWeight((style_ & kLabelBold) ? QFont::Black : QFont::Normal);
  f.setItalic(style_ & kLabelItalic);
  f.setUnderline(style_ & kLabelUnderline);
  f.setStrikeOut(style_ & kLabelStrikeOut);
  if (style_ & kLabelAntialiased) f.setStyleStrategy(QFont::PreferAntialias);
  setFont(f);
  Qt::Alignment align = Qt::AlignVCenter;
  // Centred takes precedence over right, and neither flag gives left.
  align |= (style_ & kLabelCentred) ? Qt::AlignHCenter : (style_ & kLabelRight) ? Qt::AlignRight : Qt::AlignLeft;
  setAlignment(align);
  updateGeometry();
  update();
}

// A disabled label with no own background keeps the style's disabled look. Otherwise the label
// fills its whole rectangle with its background or the palette's button colour. It then draws one
// line in its colour, or kDisabledText when disabled, cut with "..." at the right when too wide.
void CColorLabel::paintEvent(QPaintEvent* event) {
  if (!isEnabled() && !background_.isValid()) {
    QLabel::paintEvent(event);  // the style draws disabled text
    return;
  }
  QPainter painter(this);
  painter.fillRect(rect(), background_.isValid() ? background_ : palette().color(QPalette::Button));
  painter.setFont(font());
  painter.setPen(isEnabled() ? color_ : kDisabledText);
  const QRect area = contentsRect().marginsRemoved(QMargins(margin(), 0, margin(), 0));
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
  painter.drawText(area, static_cast<int>(alignment()) | Qt::TextSingleLine, shown);
}

}  // namespace fx::gui
