// Replacing a tagged file safely: the new contents are written into a
// temporary file beside it, which replaces the file only once complete.
#pragma once

#include <cstdio>
#include <functional>

namespace fx::tagora {

// Rewrites the file at `path` (a link is followed: the file it names is
// replaced, the link stays). `write` gets the original open for reading at
// its start and the new file open for writing, and returns false to give up.
// The new file gets the original's permissions (and owner where allowed) and
// is renamed over it only when `write` succeeded and everything reached the
// disk; otherwise it is removed and the original stays as it was. A file the
// caller may not write is refused, as writing it in place would be. True
// when the file was replaced.
bool RewriteBeside(const char *path, const std::function<bool(std::FILE *in, std::FILE *out)> &write);

}  // namespace fx::tagora
