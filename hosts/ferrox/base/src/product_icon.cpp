/*
 * Paints the application icon in code: a 64-pixel transparent square holding a rounded rectangle
 * with a vertical gradient and bold white "AC3" centred on it.
 */
#include "ferrox/gui/product_icon.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace fx::gui {

QIcon ProductIcon() {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, 64);
  g.setColorAt(0, QColor(0xe8, 0x6a, 0x1c));
  g.setColorAt(1, QColor(0xb0, 0x3a, 0x0c));
  p.setBrush(g);
  p.setPen(Qt::NoPen);
  // A 2-pixel margin on each side, with 12-pixel corner radii.
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(22);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, "AC3");
  p.end();
  return QIcon(pixmap);
}

}  // namespace fx::gui
