// Test host for the crash handling of a folder scan. Arguments: program
// folder, Winamp folder. It scans the Winamp folder's plug-ins through
// -LISTDEC; restarted with "-silent" it writes the file named by
// FX_TEST_RESTART_MARKER and ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ferrox/corvex.h"
#include "ferrox/platform.h"

using namespace fx::platform;

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "-silent") == 0) {
    if (const char *marker = std::getenv("FX_TEST_RESTART_MARKER")) {
      // Written under another name and renamed, so the test never reads it half-written.
      std::string partial = std::string(marker) + ".part";
      if (FILE *f = std::fopen(partial.c_str(), "w")) {
        std::fputs("restarted -silent\n", f);
        std::fclose(f);
        std::rename(partial.c_str(), marker);
      }
    }
    return 0;
  }
  if (argc != 3) return 2;
  fx::platform::SetProgramFolder(argv[1]);
  GetCorvex_DLL();
  if (!InitCorvex_DLL()) return 3;
  std::string command = std::string("-LISTDEC -WINAMP |") + argv[2] + "|";
  int32_t r = DoStringCommand_DLL(command.c_str());
  DeInitCorvex_DLL();
  return r;
}
