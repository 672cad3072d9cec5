/* A minimal tag module for the engine tests: the entry record with counted
 * Init/DeInit calls and a CD extension whose disc id is fixed. */
#include "ferrox/plugin_abi.h"

static int32_t g_inits;

static void Init(void) { ++g_inits; }
static void DeInit(void) { --g_inits; }
static uint32_t GetDiscID(int32_t drive) { return 0x12340000u + (uint32_t)drive; }
static const TagCdExtension kCd = {GetDiscID, 0};

static TagModule g_record = {
    .header = FX_TAG_MODULE_HEADER, .description = "Test tag module", .Init = Init,
    .DeInit = DeInit, .cdExtension = &kCd};

FX_EXPORT TagModule *kolbtGetTagModule(void) { return &g_record; }
FX_EXPORT int32_t TestTagModuleInits(void) { return g_inits; }
