// Shown texts: the English text through the language runtime.
#pragma once

#include <QString>

#include "ferrox/parlex.h"

namespace fx::gui {

// The translation of `english` in the current language.
inline QString Tr(const char* english) { return QString::fromUtf8(_LaGetStr(english)); }

// The translation of a template with one "%s", filled with `value`.
inline QString TrFill(const char* english, const QString& value) {
  return Tr(english).replace(QLatin1String("%s"), value);
}

}  // namespace fx::gui
