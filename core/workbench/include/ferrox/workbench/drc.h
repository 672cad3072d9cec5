// The stream's dynamic range words as a demux or an analysis applies them:
// off (the samples as coded), line mode (dynrng, full cut and boost) or heavy
// mode (the frame's compr word, dynrng where a frame has none).
#pragma once

#include <optional>
#include <string_view>

#include "ferrox/ac3dec.h"

namespace fx::workbench {

enum class DrcMode { kOff, kLine, kHeavy };

// The mode of "off", "line" or "heavy"; nullopt for any other text.
inline std::optional<DrcMode> DrcModeFromName(std::string_view name) {
  if (name == "off") return DrcMode::kOff;
  if (name == "line") return DrcMode::kLine;
  if (name == "heavy") return DrcMode::kHeavy;
  return std::nullopt;
}

// The decoder's gain control of a mode (no dialogue target).
inline ac3::Ac3GainControl DrcControl(DrcMode mode) {
  if (mode == DrcMode::kOff) return {};
  return {100, 100, mode == DrcMode::kHeavy ? 1 : 0, 0};
}

}  // namespace fx::workbench
