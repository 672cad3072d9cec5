// Internals of the conversion pipeline shared with the exports: the sinks'
// entry points under the names they report with.
#pragma once

#include <cstdint>

#include "ferrox/plugin_abi.h"

namespace fx::engine {

// Conversion sink (feeds the loaded compress module).
int32_t MDC_Out_Open(int32_t rate, int32_t channels, int32_t bits, int32_t bufferms, int32_t prebufferms);
int32_t MDC_Out_Write(const char *buffer, int32_t bytes);
void MDC_Out_Close();
// Resets the conversion sink before a conversion and returns its record.
OutputModule *MDC_InitModOutValues();

// True while a task has an input module loaded.
bool InputModuleLoaded();

}  // namespace fx::engine
