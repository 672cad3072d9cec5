// Where the HTML user manual lies for a program folder.
#include "ferrox/product.h"

#include <filesystem>
#include <system_error>

namespace fx::product {

std::string ManualFolder(std::string_view programFolder) {
  namespace fs = std::filesystem;
  const fs::path program(programFolder);
  // Installed: <prefix>/lib/ferrox -> <prefix>/share/ferrox/manual.
  // Build tree: <build>/bin -> <build>/share/ferrox/manual.
  for (const char* up : {"../../share/ferrox/manual", "../share/ferrox/manual"}) {
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(program / up, error);
    if (!error && fs::is_regular_file(folder / "index.html", error)) return folder.string();
  }
  return {};
}

}  // namespace fx::product
