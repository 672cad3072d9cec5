/* A Winamp input plug-in that crashes while it is scanned. */
#include <signal.h>

#include "ferrox/plugin_abi.h"

FX_EXPORT InputModule *winampGetInModule2(void) {
  raise(SIGSEGV);
  return 0;
}
