// Translated texts and control ids of the control kit.
#pragma once

#include <QObject>

#include "ferrox/gui/text.h"  // Tr, TrFill: the GUI's shared translation helpers

namespace fx::gui {

// Gives a widget the id its dialog is known by (object name and "controlId").
void SetControlId(QObject* object, int id);

}  // namespace fx::gui
