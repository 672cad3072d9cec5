// A C stdio file owned by a std::unique_ptr: closed when the holder goes,
// or closed on purpose with CloseFile to see whether the close succeeded.
#pragma once

#include <cstdio>
#include <memory>

namespace fx::platform {

struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Closes the file now; false when the close failed (buffered data may be
// lost). An empty holder closes nothing and succeeds.
inline bool CloseFile(UniqueFile &file) { return !file || std::fclose(file.release()) == 0; }

}  // namespace fx::platform
