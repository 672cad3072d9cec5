/*
 * Parses a trimmed, dot-separated version text of two to four non-negative whole numbers into
 * VersionNumbers, and passes on the product's version text.
 */
#include "ferrox/gui/versions.h"

#include <QStringList>

#include "ferrox/product.h"

namespace fx::gui {

std::optional<VersionNumbers> ParseVersion(const char* text) {
  if (!text) return std::nullopt;
  const QStringList parts = QString::fromUtf8(text).trimmed().split('.');
  // A null text, a single part or more than four parts gives nullopt; parts not given stay 0.
  if (parts.size() < 2 || parts.size() > 4) return std::nullopt;
  int numbers[4] = {0, 0, 0, 0};
  for (int i = 0; i < parts.size(); ++i) {
    bool ok = false;
    numbers[i] = parts[i].toInt(&ok);
    if (!ok || numbers[i] < 0) return std::nullopt;
  }
  return VersionNumbers{numbers[0], numbers[1], numbers[3]};
}

const char* ProgramVersion() { return fx::product::Version(); }

}  // namespace fx::gui
