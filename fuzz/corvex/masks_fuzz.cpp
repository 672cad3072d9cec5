// Feeds arbitrary source names and masks through the file-name routines (C
// and C++ forms) and checks their basic promises.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "ferrox/filenames.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view all(reinterpret_cast<const char *>(data), size);
  size_t cut = all.find('\n');
  std::string source(all.substr(0, cut));
  std::string mask(cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1));

  if (fx::filenames::MakeOneStringMask(source, mask).size() > 255) __builtin_trap();
  if (auto ext = fx::filenames::GetFileExtension(source)) {
    // Any extension found is non-empty, holds no slash and no lowercase ASCII letter.
    if (ext->empty() || ext->find('/') != std::string::npos) __builtin_trap();
    for (char c : *ext) {
      if (c >= 'a' && c <= 'z') __builtin_trap();
    }
  }
  auto parts = fx::filenames::ExpandNameAndExt(source);
  // Base, dot and extension must rejoin to the exact source; without an extension the base is the
  // whole source.
  if (parts.ext && parts.base + "." + *parts.ext != source) __builtin_trap();
  if (!parts.ext && parts.base != source) __builtin_trap();
  fx::filenames::GetFileNameByMask(source, mask);
  if (auto out = fx::filenames::GetPathFileNameByMask(source, mask)) {
    // A produced path starts with the mask's folder part.
    if (out->rfind(fx::filenames::FolderWithSlash(mask), 0) != 0) __builtin_trap();
  }
  fx::filenames::AddIfNoExtension(mask, "zbt", &source);
  fx::filenames::InsertPathInName(mask, source);
  fx::filenames::ExtractPathX(source);
  fx::filenames::ExtractOnlyFileName(source);
  // A name with no wildcard matches itself, and every name matches "*".
  if (!fx::filenames::HasWildcard(source) && !fx::filenames::MatchesWildcard(source, source)) __builtin_trap();
  if (!fx::filenames::MatchesWildcard(source, "*")) __builtin_trap();
  fx::filenames::MatchesWildcard(source, mask);

  // The C forms on zero-terminated copies.
  std::string cs(source.c_str()), cm(mask.c_str());
  // The C forms return heap strings, each released with std::free.
  char *r = GetPathFileNameByMask(cs.c_str(), cm.c_str());
  std::free(r);
  r = GetFileExtension(cs.c_str());
  std::free(r);
  char *name = strdup(cm.c_str());
  AddIfNoExtension(&name, "wav", cs.c_str());
  InsertPathInName(&name, cs.c_str());
  AddFileExtension(&name, "x");
  std::free(name);
  char *base = nullptr, *ext = nullptr;
  ExpandNameAndExt(cs.c_str(), &base, &ext);
  std::free(base);
  std::free(ext);
  return 0;
}
