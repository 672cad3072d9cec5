// Parlex checks for tests: texts that were asked for but lack an entry in a
// shipped language, and errors met while reading the language file.
#pragma once

#include <string>
#include <vector>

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

}  // namespace fx::parlex
