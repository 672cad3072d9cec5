// Feeds arbitrary text to the decoder parameter parser of the AC-3 input
// plug-in, then reports the parameters back.
#include <cstring>
#include <string>

#include "params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static fx::aurin::ParamStore store;
  const std::string text(reinterpret_cast<const char *>(data), size);
  store.Set(text.c_str());
  char out[fx::aurin::kParamBuffer + 1];
  out[fx::aurin::kParamBuffer] = 'x';
  store.Get(out);
  // The report fits the caller's 256 bytes.
  if (out[fx::aurin::kParamBuffer] != 'x' || std::strlen(out) >= fx::aurin::kParamBuffer) __builtin_trap();
  return 0;
}
