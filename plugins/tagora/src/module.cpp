// The tag module's entry record (kolbtGetTagModule) and its API functions.
#include <cstdlib>
#include <cstring>

#include "ferrox/heapstr.h"
#include "ferrox/plugin_abi.h"
#include "ferrox/rondel.h"
#include "backends.h"
#include "tagset.h"

namespace fx::tagora {

// Builds the tag module's entry record once and sends each host call on to the tag-set and
// dispatch functions. Each entry except DeInit and FreeString first runs SyncHost, which copies
// the host's string and trace helpers and its module handle out of the record; a host can
// therefore fill those slots after kolbtGetTagModule returns. Strings reach the host in two ways:
// GetTag allocates with strdup, which FreeString releases with std::free, and GetTagString builds
// through the host's own helpers.
extern void *g_moduleHandle;

namespace {

constexpr const char *kMain = "tagora:id3main";

// Declared ahead because SyncHost reads the record, while Record's initializer needs the entry
// functions defined below.
TagModule &Record();

// Takes the host's helpers from the record before each entry, so that a host
// may fill the slots at any time before its first call.
void SyncHost() {
  TagModule &r = Record();
  HostSlots slots;
  slots.AssignString = r.AssignString;
  slots.AddStr = r.AddStr;
  slots.TraceEnter = r.TraceEnter;
  slots.TraceLeave = r.TraceLeave;
  SetHostSlots(slots);
  g_moduleHandle = r.hModule;
}

void Init(void) {
  SyncHost();
  InitRondel(nullptr);
}

void DeInit(void) { DeInitRondel(); }

int32_t IsSupportedFile(const char *path) {
  SyncHost();
  Trace trace(kMain, "IsSupportedFile");
  return GetTagEngine(path);
}

int32_t ReadFromFileEntry(const char *path) {
  SyncHost();
  return ReadFromFile(path);
}

int32_t UpdateToFileEntry(const char *path, int32_t writeV1, int32_t writeV2) {
  SyncHost();
  return UpdateToFile(path, writeV1, writeV2);
}

int32_t ClearIDEntry(const char *path, int32_t which) {
  SyncHost();
  return ClearID(path, which);
}

void ClearTagsEntry(void) {
  SyncHost();
  ClearTags();
}

void AddSetTagEntry(const char *value, int32_t field, int32_t toV1) {
  SyncHost();
  AddSetTag(value, field, toV1);
}

int32_t GetTagEntry(char **value, int32_t field, int32_t fromV1) {
  SyncHost();
  // Cleared first, so a caller that gets 0 never sees a stale pointer.
  if (!value) return 0;
  *value = nullptr;
  const std::optional<std::string> text = GetTagText(field, fromV1);
  if (!text) return 0;
  *value = strdup(text->c_str());
  // Returns 0 when strdup fails, even though the field had text.
  return *value ? 1 : 0;
}

void CopyIDTagEntry(int32_t v1ToV2) {
  SyncHost();
  CopyIDTag(v1ToV2);
}

int32_t GetTagStringEntry(char **text) {
  SyncHost();
  if (!text) return 0;
  const std::optional<std::string> built = BuildTagString();
  if (!built) return 0;
  // Built through the host's helpers, so that the host owns the result.
  TagModule &r = Record();
  char *joined = nullptr;
  // Each helper falls back to the module's own ::AddStr or ::AssignString when the host left its
  // slot null. joined is a temporary; the third call passes nullptr into it after its text has
  // been assigned to *text.
  r.AddStr ? r.AddStr(&joined, built->c_str()) : ::AddStr(&joined, built->c_str());
  r.AssignString ? r.AssignString(joined, text) : ::AssignString(joined, text);
  r.AssignString ? r.AssignString(nullptr, &joined) : ::AssignString(nullptr, &joined);
  return *text ? 1 : 0;
}

int32_t SetTagStringEntry(const char *text, int32_t keep) {
  SyncHost();
  return ParseTagString(text, keep) ? 1 : 0;
}

int32_t HasTagEntry(int32_t which) {
  SyncHost();
  return HasTag(which) ? 1 : 0;
}

// Releases with std::free, which matches the strdup in GetTagEntry. The pointer is set to null, so
// a second call only frees null.
void FreeString(char **value) {
  if (!value) return;
  std::free(*value);
  *value = nullptr;
}

uint32_t GetDiscID(int32_t drive) { return dwGetRondel_CDID(static_cast<char>(drive)); }

const TagCdExtension kCdExtension = {GetDiscID, 0};

TagModule &Record() {
  // A static local is initialised once, on the first call. The memset leaves every host slot null
  // until the host fills it, so SyncHost and GetTagString see null and fall back to the module's
  // own helpers.
  static TagModule record = [] {
    TagModule r;
    std::memset(&r, 0, sizeof r);
    r.header = FX_TAG_MODULE_HEADER;
    r.description = "Tagora module v0.96";
    r.Init = Init;
    r.DeInit = DeInit;
    r.IsSupportedFile = IsSupportedFile;
    r.ReadFromFile = ReadFromFileEntry;
    r.UpdateToFile = UpdateToFileEntry;
    r.ClearID = ClearIDEntry;
    r.ClearTags = ClearTagsEntry;
    r.AddSetTag = AddSetTagEntry;
    r.GetTag = GetTagEntry;
    r.CopyIDTag = CopyIDTagEntry;
    r.GetTagString = GetTagStringEntry;
    r.SetTagString = SetTagStringEntry;
    r.HasTag = HasTagEntry;
    r.FreeString = FreeString;
    r.cdExtension = &kCdExtension;
    return r;
  }();
  return record;
}

}  // namespace
}  // namespace fx::tagora

// Every call returns the same record, and the host writes its helper slots into it.
FX_EXPORT TagModule *kolbtGetTagModule(void) { return &fx::tagora::Record(); }

FX_EXPORT int32_t FxTagReadError(const char **argument) { return fx::tagora::ReadError(argument); }
