// Translated texts of the control kit.
#pragma once

#include <QString>

#include "ferrox/parlex.h"

namespace fx::gui {

// The text to show for an English text in the current language.
inline QString Tr(const char* english) { return QString::fromUtf8(_LaGetStr(english)); }

// Gives a widget the id its dialog is known by (object name and "controlId").
void SetControlId(QObject* object, int id);

}  // namespace fx::gui
