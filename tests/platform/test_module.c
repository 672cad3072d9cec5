/*
 * Minimal compress module for the DynLib test: its one export returns a static record with only
 * the version, the text fields and a reserved field set.
 */
#include "ferrox/plugin_abi.h"

static CompressModule g_module = {
    .version = FX_COMPRESS_VERSION, .description = "test module", .extension = "TST",
    .typeDescription = "test (*.tst)", .reserved16 = 1};

FX_EXPORT CompressModule *RegisterCompressModule(void) { return &g_module; }
