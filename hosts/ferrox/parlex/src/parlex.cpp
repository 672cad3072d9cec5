// Language runtime: English only until a language file is loaded.
#include "ferrox/parlex.h"

#include <cstring>

namespace {
constexpr int32_t kEnglish = 0x409;
}  // namespace

extern "C" {

void _LaInit(const char*, const char*, int32_t, int32_t, int32_t, LaResourceHandleFn,
             LaStringLoaderFn) {}

const char* _LaGetStr(const char* text) { return text ? text : ""; }

void _LaSetupDlg(void*) {}

int32_t _LaGetLangCount(void) { return 1; }
int32_t _LaGetCurrentLang(void) { return kEnglish; }
int32_t _LaSetCurrentLang(int32_t langId, int32_t) { return langId == kEnglish ? 1 : 0; }

void _LaGetLangName(int32_t, char* buffer) {
  if (buffer) std::strcpy(buffer, "English");
}

int32_t _LaGetLang(int32_t) { return kEnglish; }
int32_t _LaIsLangAvailable(int32_t langId) { return langId == kEnglish ? 1 : 0; }

}  // extern "C"
