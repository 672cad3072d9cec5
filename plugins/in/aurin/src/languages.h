// Names of the AC-3 language codes (langcod) for the stream list.
#pragma once

#include <cstdint>

namespace fx::aurin {

// Name for langcod 0..127; "unknown" for 0 and for codes outside the table.
const char *LanguageName(int32_t langcod);

}  // namespace fx::aurin
