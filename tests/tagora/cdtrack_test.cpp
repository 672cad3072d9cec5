// CD tracks: a .cda file on a disc that Rondel identifies through a CDDB
// server of the test's own, read through the tag module's entry record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../rondel/cddb_server.h"
#include "../rondel/test_data.h"
#include "ferrox/heapstr.h"
#include "ferrox/messages.h"
#include "ferrox/platform.h"
#include "ferrox/plugin_abi.h"
#include "ferrox/rondel.h"
#include "ferrox/test/files.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the disc reader. It ignores the context and drive arguments, fills the TOC from
// the test data and returns 1 on every call.
int32_t ReadTable(void *, const char *, rondel_disc_toc *toc) {
  *toc = fx::rondel::test::DiscToc();
  return 1;
}

TEST(CdTrack, DescribedByTheCdDatabaseClient) {
  const fx::test::TempFolder folder("tagora-cd");
  ASSERT_FALSE(folder.Path().empty());
  // Both XDG variables point into the temporary folder before Init, so anything the module keeps
  // under them stays in this test's folder.
  setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  const std::string read =
      "210 rock b60d770f CD database entry follows (until terminating `.')\r\n" +
      fx::rondel::test::DiscRecordText() + ".\r\n";
  // The scripted server answers the query with the 200 line, then answers the read with the entry
  // built above, in that order.
  fx::rondel::test::CddbServer server(
      fx::rondel::test::ProtocolScript({"200 rock b60d770f Test Band / Test Album\r\n", read}));
  // The port is known only once the server listens, so the address is set after the server is
  // built and before Init starts Rondel.
  setenv("FERROX_CDDB_SERVER", ("127.0.0.1:" + std::to_string(server.port())).c_str(), 1);
  Rondel_SetTocReader(ReadTable, nullptr);

  const std::string cda = folder / "Track03.cda";
  {
    std::string data(44, '\0');
    // Byte 22 of the 44 zero bytes carries 3, which the read below reports as "3" under field 8,
    // matching the name Track03.
    data[22] = 3;
    std::ofstream(cda, std::ios::binary) << data;
  }

  fx::platform::DynLib lib(std::string(FX_BIN_DIR) + "plugins/tagora.so");
  ASSERT_TRUE(lib.IsOpen()) << lib.Error();
  TagModule *m = lib.Get<FxGetTagModuleFn>(FX_EXPORT_TAG_MODULE)();
  m->hModule = lib.Handle();
  m->AssignString = AssignString;
  m->AddStr = AddStr;
  m->Init();  // starts Rondel

  // The disc ID comes from the TOC that ReadTable hands out, so it equals the test data's ID.
  EXPECT_EQ(m->cdExtension->GetDiscID('/'), fx::rondel::test::kDiscId);
  EXPECT_EQ(m->IsSupportedFile(cda.c_str()), 6);
  ASSERT_EQ(m->ReadFromFile(cda.c_str()), 1);
  const struct {
    int32_t field;
    const char *text;
  } expected[] = {{8, "3"},          {0, "Song 3"},   {1, "Test Album"}, {2, "Test Band"},
                  {11, "b60d770f"},  {5, "Rock"},     {4, "1999"}};
  for (const auto &e : expected) {
    char *value = nullptr;
    ASSERT_EQ(m->GetTag(&value, e.field, 0), 1) << e.field;
    EXPECT_STREQ(value, e.text) << e.field;
    // Each string GetTag hands out is released through the module before the next field is
    // fetched.
    m->FreeString(&value);
  }
  EXPECT_EQ(m->UpdateToFile(cda.c_str(), 1, 1), 0);  // read only

  // A failed read names its cause through the module's FxTagReadError: the
  // engine reports it instead of "no tag". A good read clears it.
  auto readError = lib.Get<FxTagReadErrorFn>(FX_EXPORT_TAG_READ_ERROR);
  ASSERT_NE(readError, nullptr);
  const char *argument = nullptr;
  const std::string missing = folder / "missing.cda";
  EXPECT_EQ(m->ReadFromFile(missing.c_str()), 0);
  EXPECT_EQ(readError(&argument), FX_MSG_CDDB_TRACK_FILE);
  EXPECT_EQ(std::string(argument), missing);
  ASSERT_EQ(m->ReadFromFile(cda.c_str()), 1);
  EXPECT_EQ(readError(&argument), 0);

  // A disc the database does not know.
  m->DeInit();
  // The cache under XDG_CACHE_HOME is emptied so the second lookup starts without what the first
  // lookup left there.
  fs::remove_all(folder / "cache");
  fx::rondel::test::CddbServer unknown(
      fx::rondel::test::ProtocolScript({"202 No match for disc ID b60d770f.\r\n", read}));
  setenv("FERROX_CDDB_SERVER", ("127.0.0.1:" + std::to_string(unknown.port())).c_str(), 1);
  m->Init();
  EXPECT_EQ(m->ReadFromFile(cda.c_str()), 0);
  EXPECT_EQ(readError(&argument), FX_MSG_CDDB_DISC_NOT_FOUND);
  EXPECT_EQ(std::string(argument), "b60d770f");
  m->DeInit();
  // Clears the reader registered before the first Init, so ReadTable and its disc do not outlive
  // this test.
  Rondel_SetTocReader(nullptr, nullptr);
}

}  // namespace
