/* A minimal tag module for the engine tests: the entry record and a CD
 * extension whose disc id is fixed. */
#include "ferrox/plugin_abi.h"

static void Init(void) {}
static void DeInit(void) {}
static uint32_t GetDiscID(int32_t drive) { return 0x12340000u + (uint32_t)drive; }
static const TagCdExtension kCd = {GetDiscID, 0};

static TagModule g_record = {
    .header = FX_TAG_MODULE_HEADER, .description = "Test tag module", .Init = Init,
    .DeInit = DeInit, .cdExtension = &kCd};

FX_EXPORT TagModule *kolbtGetTagModule(void) { return &g_record; }
