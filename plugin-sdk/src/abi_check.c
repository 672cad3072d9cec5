/* Compiles the plug-in SDK header as C11 so its layout assertions run for C too. */
#include "ferrox/plugin_abi.h"

int fx_abi_c_check(void) { return (int)sizeof(CompressModule); }
