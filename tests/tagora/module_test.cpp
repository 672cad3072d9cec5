// The module as the engine loads it: the entry record, host slots, strings
// handed across the boundary and the trace hooks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ferrox/heapstr.h"
#include "ferrox/platform.h"
#include "ferrox/plugin_abi.h"

namespace {

// Trace state shared by Enter and Leave: g_depth goes up on each enter and down on each leave, so
// it ends at 0 only when every call is paired. g_enters counts the calls, and g_lastFunction keeps
// the newest "module/function" pair.
int g_depth = 0;
int g_enters = 0;
std::string g_lastFunction;
void Enter(const char *module, const char *function) {
  ++g_depth;
  ++g_enters;
  g_lastFunction = std::string(module) + "/" + function;
}
void Leave() { --g_depth; }

TEST(TagModuleRecord, LoadsAndServesTheEngine) {
  fx::platform::DynLib lib(std::string(FX_BIN_DIR) + "plugins/tagora.so");
  ASSERT_TRUE(lib.IsOpen()) << lib.Error();
  auto get = lib.Get<FxGetTagModuleFn>(FX_EXPORT_TAG_MODULE);
  ASSERT_NE(get, nullptr);
  TagModule *m = get();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->header, 17);
  EXPECT_STREQ(m->description, "Tagora module v0.96");
  ASSERT_NE(m->cdExtension, nullptr);
  EXPECT_NE(m->cdExtension->GetDiscID, nullptr);
  EXPECT_EQ(m->cdExtension->zero, 0);
  for (auto fn : {(void *)m->IsSupportedFile, (void *)m->ReadFromFile, (void *)m->UpdateToFile,
                  (void *)m->ClearID, (void *)m->ClearTags, (void *)m->AddSetTag,
                  (void *)m->GetTag, (void *)m->CopyIDTag, (void *)m->GetTagString,
                  (void *)m->SetTagString, (void *)m->HasTag, (void *)m->FreeString})
    EXPECT_NE(fn, nullptr);

  // The host fills its slots (module handle, trim and string helpers, trace hooks) before Init, so
  // the module's later calls can reach them.
  m->hModule = lib.Handle();
  m->GetTrim = GetTrim;
  m->AssignString = AssignString;
  m->AddStr = AddStr;
  m->TraceEnter = Enter;
  m->TraceLeave = Leave;
  m->Init();

  EXPECT_EQ(m->IsSupportedFile("/x/song.mp3"), 5);
  // The IsSupportedFile call goes through GetTagEngine, which the Enter hook records last.
  EXPECT_EQ(g_lastFunction, "tagora:all_func/GetTagEngine");
  EXPECT_EQ(m->SetTagString("idv2: TITL=\"A b\" idv1: YEAR=1999", 0), 1);
  EXPECT_EQ(m->HasTag(0), 1);
  EXPECT_EQ(m->HasTag(1), 1);

  char *text = nullptr;
  ASSERT_EQ(m->GetTagString(&text), 1);
  EXPECT_STREQ(text, "idv2: TITL=\"A b\" idv1: YEAR=\"1999\" ");
  // A string from GetTagString belongs to the caller, who frees it with std::free. A value from
  // GetTag goes back through FreeString, which also sets the pointer to null.
  std::free(text);  // the host owns it

  char *value = nullptr;
  ASSERT_EQ(m->GetTag(&value, 0, 0), 1);
  EXPECT_STREQ(value, "A b");
  m->FreeString(&value);
  EXPECT_EQ(value, nullptr);
  // When nothing is found, GetTag returns 0 and leaves the out pointer null.
  EXPECT_EQ(m->GetTag(&value, 1, 0), 0);
  EXPECT_EQ(value, nullptr);

  m->ClearTags();
  EXPECT_EQ(m->HasTag(0), 0);
  EXPECT_EQ(m->GetTagString(&text), 0);
  // After ClearTags there is no tag to list, and a null tag string is refused.
  EXPECT_EQ(m->SetTagString(nullptr, 0), 0);
  EXPECT_EQ(m->ReadFromFile("/nonexistent/a.mp3"), 0);
  EXPECT_GT(g_enters, 10);
  EXPECT_EQ(g_depth, 0);  // every enter has its leave
  m->DeInit();
}

}  // namespace
