// Parlex checks for tests: texts that were asked for but lack an entry in a
// shipped language, and errors met while reading the language file.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace fx::parlex {

// Every text passed to _LaGetStr or met by _LaSetupDlg since the last
// ClearMissingTexts() that has no entry, or no line for one of the file's
// languages. Recorded only after _LaInit.
std::vector<std::string> MissingTexts();
void ClearMissingTexts();

// "<file>:<line>: <problem>" for each line the reader skipped, and one line
// when the file could not be read.
std::vector<std::string> LoadErrors();

// Every English key of the loaded file.
std::vector<std::string> Keys();

// The translation of `key` for `langId`, or an empty text when there is none.
std::string Translation(const std::string& key, int langId);

// Whether `text` shows a value in English form: a number with an English
// unit ("48 KHz", "448 kbit/s", "2 s", "0.00 MB", "16 bit", "2 channels") or
// a number with a decimal point before a unit or "%" ("45.50 %"). Layout
// names ("3/2 + LFE (5.1)") and clock times ("1:02:05") are no values in
// English form.
bool ShowsEnglishValue(const std::string& text);

// "<widget>: <text>" for every text of the widget tree (window titles,
// labels, buttons, group boxes, combo box items, tabs, tool tips, spin boxes
// and their units) that ShowsEnglishValue. Edits are left out: they take
// numbers with a point in every language.
std::vector<std::string> EnglishValuesShown(const QWidget* root);

}  // namespace fx::parlex
