// The library's exports, end to end: a table of contents from the test, a
// CDDB server on loopback, the cache in a temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "cddb_server.h"
#include "ferrox/rondel.h"
#include "ferrox/test/files.h"
#include "test_data.h"

namespace {

namespace fs = std::filesystem;
using fx::rondel::test::CddbServer;
using fx::rondel::test::CddbScript;
using fx::rondel::test::ScriptedReply;
using Clock = std::chrono::steady_clock;

// The reply to a "cddb read": a 210 header, the xmcd record, then the ".\r\n" line that ends a
// multi-line reply. The network-failure test cuts those last three characters off to make the
// reply incomplete.
const std::string kRead = "210 rock b60d770f CD database entry follows (until terminating `.')\r\n" +
                          fx::rondel::test::DiscRecordText() + ".\r\n";
// An exact match in category "rock". The client then asks to read exactly that category and id.
const std::string kQueryOne = "200 rock b60d770f Test Band / Test Album\r\n";

// State behind the TOC reader installed in SetUp. When present is false, ReadTable reports no
// disc, and devices records every path the library passed, in call order.
struct TocTable {
  rondel_disc_toc toc = fx::rondel::test::DiscToc();
  bool present = true;
  std::vector<std::string> devices;  // devices asked for
};

// The device is logged before present is checked, so calls that find no disc are counted too. With
// no disc it returns 0 and leaves *toc untouched; otherwise it copies the table and returns 1.
int32_t ReadTable(void *context, const char *device, rondel_disc_toc *toc) {
  auto *table = static_cast<TocTable *>(context);
  table->devices.push_back(device);
  if (!table->present) return 0;
  *toc = table->toc;
  return 1;
}

// Stores each event as "number:text"; for example, event 1 with "OK\r\n" becomes "1:OK\r\n", the
// form the status_ expectations compare.
void CollectStatus(void *context, int32_t event, const char *text) {
  auto *log = static_cast<std::vector<std::string> *>(context);
  log->push_back(std::to_string(event) + ":" + text);
}

class RondelLibrary : public ::testing::Test {
 protected:
  // Cache and config folders are pointed into the temporary folder, so every test starts with an
  // empty cache and no settings file. The FERROX_ overrides are cleared so that a value left by an
  // earlier test cannot change the port, the deadline or the device.
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    root_ = folder_.Path();
    // The last character of Path() is dropped because every path built from root_ adds its own
    // leading slash.
    root_.pop_back();  // the tests add "/name"
    setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    unsetenv("FERROX_CDDB_PORT");
    unsetenv("FERROX_CDDB_TIMEOUT");
    unsetenv("FERROX_CDROM_DEVICE");
    unsetenv("FERROX_CDROM_DEVICE_E");
    // Byte 22 of this file holds track 2, the track most tests expect to be described.
    cda_ = root_ + "/Track02.cda";
    WriteCda(cda_, 2);
    // Both hooks are installed before any InitRondel, so the library reads only TocTable and never
    // a real drive.
    Rondel_SetTocReader(ReadTable, &table_);
    Rondel_SetStatusCallback(CollectStatus, &status_);
  }
  void TearDown() override {
    // DeInitRondel runs first so that sessions a test left open end as well. Then the hooks are
    // reset, because their contexts point at members of this fixture, which is destroyed after the
    // test.
    DeInitRondel();
    Rondel_SetTocReader(nullptr, nullptr);
    Rondel_SetStatusCallback(nullptr, nullptr);
  }

  // Starts a CDDB server and the library pointed at it.
  void Start(CddbScript bodies) {
    // The server address must be in the environment before InitRondel, where the settings are
    // read. Start may run again after DeInitRondel; the old server is then replaced and closed.
    server_ = std::make_unique<CddbServer>(fx::rondel::test::ProtocolScript(bodies));
    setenv("FERROX_CDDB_SERVER", ("127.0.0.1:" + std::to_string(server_->port())).c_str(), 1);
    // Init must succeed, so a test never continues against a library that did not start.
    ASSERT_EQ(InitRondel(nullptr), 1);
  }

  static void WriteCda(const std::string &path, uint8_t track, size_t size = 44) {
    // Writes size zero bytes with the track number at offset 22 when the file is long enough to
    // have that byte. For example, size 44 and track 15 give byte 22 = 15, while size 30 with
    // track 2 still yields a file the library refuses.
    std::string data(size, '\0');
    if (size > 22) data[22] = char(track);
    std::ofstream(path, std::ios::binary) << data;
  }

  fx::test::TempFolder folder_{"rondel-lib"};
  std::string root_;
  std::string cda_;
  TocTable table_;
  std::vector<std::string> status_;
  std::unique_ptr<CddbServer> server_;
};

TEST_F(RondelLibrary, FetchesCachesAndDescribesATrack) {
  Start({kQueryOne, kRead});
  // The id is computed from the TOC alone, 0xb60d770f for this disc.
  EXPECT_EQ(dwGetRondel_CDID('/'), fx::rondel::test::kDiscId);
  EXPECT_EQ(server_->RequestCount(), 0u);  // the id needs no network

  rondel_track_info info;
  ASSERT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 1);
  EXPECT_EQ(info.disc_id, fx::rondel::test::kDiscId);
  EXPECT_STREQ(info.disc_id_text, "b60d770f");
  EXPECT_STREQ(info.disc_title, "Test Album");
  EXPECT_STREQ(info.disc_artist, "Test Band");
  EXPECT_STREQ(info.genre, "Rock");
  EXPECT_STREQ(info.extended_disc_data, "Recorded live\nin one take");
  EXPECT_STREQ(info.year, "1999");
  EXPECT_EQ(info.track_number, 2);
  EXPECT_STREQ(info.track_number_text, "2");
  EXPECT_STREQ(info.track_title, "Song 2");
  EXPECT_STREQ(info.extended_track_data, "");

  std::string hello = fx::rondel::test::ExpectedHello();
  std::vector<std::string> requests = server_->Requests();
  // The three requests are sites, query and read. Each is an HTTP/1.0 GET that carries the same
  // hello.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], "GET /~cddb/cddb.cgi?cmd=sites&" + hello + " HTTP/1.0\r\n\r\n");
  EXPECT_EQ(requests[1], fx::rondel::test::ExpectedQuery(hello));
  EXPECT_EQ(requests[2],
            "GET /~cddb/cddb.cgi?cmd=cddb+read+rock+b60d770f&" + hello + " HTTP/1.0\r\n\r\n");
  // Event 0 opens the lookup, each step reports with event 1, and event 2 with empty text closes
  // it.
  EXPECT_EQ(status_, (std::vector<std::string>{
                         "0:CDDB / FreeDB request...", "1:Looking for CDDB/FreeDB servers...",
                         "1:OK\r\n", "1:Looking for CD in FreeDB database...", "1:FOUND\r\n",
                         "1:Retrieving CD info...", "1:OK\r\n", "1:Saving to local DB...",
                         "1:Ok\r\n", "2:"}));
  // The file goes under "Rock", the record's DGENRE, not under the query's category "rock".
  EXPECT_TRUE(fs::is_regular_file(root_ + "/cache/ferrox/CDDB/Rock/B6TOB6"));

  // The next track comes from the cache, also after a restart.
  DeInitRondel();
  ASSERT_EQ(InitRondel(nullptr), 1);
  WriteCda(cda_, 15);
  ASSERT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 1);
  EXPECT_STREQ(info.track_title, "Song 15");
  EXPECT_EQ(server_->RequestCount(), 3u);
}

TEST_F(RondelLibrary, SeveralMatchesReadTheFirst) {
  // Of the inexact matches the first listed, misc 0a0b0c0d, is read, even though the second has
  // the disc's own id.
  Start({"211 Found inexact matches, list follows (until terminating `.')\r\n"
         "misc 0a0b0c0d Other / Disc\r\n"
         "rock b60d770f Test Band / Test Album\r\n"
         ".\r\n",
         kRead});
  rondel_track_info info;
  ASSERT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 1);
  std::vector<std::string> requests = server_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2], "GET /~cddb/cddb.cgi?cmd=cddb+read+misc+0a0b0c0d&" +
                             fx::rondel::test::ExpectedHello() + " HTTP/1.0\r\n\r\n");
  // Stored under the id asked for.
  EXPECT_TRUE(fs::is_regular_file(root_ + "/cache/ferrox/CDDB/Rock/B6TOB6"));
}

TEST_F(RondelLibrary, FaultListBlocksTheNetworkUntilCleared) {
  // A 202 reply means no match, so the disc id goes on the fault list.
  Start({"202 No match for disc ID b60d770f.\r\n", kRead});
  rondel_track_info info;
  EXPECT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 0);
  // Only sites and query are sent, and no read follows a failed query.
  EXPECT_EQ(server_->RequestCount(), 2u);  // sites, query
  EXPECT_EQ(status_.back(), "2:");
  EXPECT_EQ(std::find(status_.begin(), status_.end(), "1:FOUND\r\n"), status_.end());

  status_.clear();
  // While the id is on the list, the call returns at once with no request and no status event.
  EXPECT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 0);
  EXPECT_EQ(server_->RequestCount(), 2u);
  EXPECT_TRUE(status_.empty());

  // Clearing the list lets the next call go out again, adding sites and query: 2 + 2 = 4.
  Rondel_ClearFaultList();
  EXPECT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 0);
  EXPECT_EQ(server_->RequestCount(), 4u);

  // InitRondel clears the list too.
  DeInitRondel();
  // The re-init clears the list, so two more requests follow: 6.
  InitRondel(nullptr);
  EXPECT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 0);
  EXPECT_EQ(server_->RequestCount(), 6u);
}

TEST_F(RondelLibrary, TrackNumbersTheRecordDoesNotHaveGiveZero) {
  Start({kQueryOne, kRead});
  rondel_track_info info;
  // Case 15, the disc's last track, succeeds. 16 is past the record, 0 and 255 are no track, and a
  // 30-byte file is refused although byte 22 holds 2.
  struct Case {
    uint8_t track;
    size_t size;
    int32_t result;
  } cases[] = {{15, 44, 1}, {16, 44, 0}, {0, 44, 0}, {255, 44, 0}, {2, 30, 0}};
  for (const Case &c : cases) {
    WriteCda(cda_, c.track, c.size);
    EXPECT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), c.result)
        << int(c.track) << " " << c.size;
    if (c.result == 0) {
      // A failed call zeroes info, so a caller never sees a stale disc id.
      EXPECT_EQ(info.disc_id, 0u);  // left all zero
    }
  }
  // A missing file, a null path and an empty path each fail without any request.
  EXPECT_EQ(Rondel_GetTrackDescription((root_ + "/missing.cda").c_str(), &info, nullptr), 0);
  EXPECT_EQ(Rondel_GetTrackDescription(nullptr, &info, nullptr), 0);
  EXPECT_EQ(Rondel_GetTrackDescription("", &info, nullptr), 0);
  // The record is fetched on the first case and read from the cache afterwards. A track the record
  // lacks does not put the disc on the fault list.
  EXPECT_EQ(server_->RequestCount(), 3u);  // fetched once; a track it lacks is no fault
}

TEST_F(RondelLibrary, DiscsWithoutAnIdCauseNoTraffic) {
  Start({kQueryOne, kRead});
  rondel_track_info info;
  // With no audio track MakeToc refuses the table, so there is no id to look up.
  table_.toc = fx::rondel::test::DiscToc(false);  // data only
  EXPECT_EQ(dwGetRondel_CDID('/'), 0u);
  EXPECT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 0);
  // With no disc the reader returns 0.
  table_.present = false;  // no disc
  EXPECT_EQ(dwGetRondel_CDID('/'), 0u);
  EXPECT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 0);
  // Neither case reaches the server or reports any status.
  EXPECT_EQ(server_->RequestCount(), 0u);
  EXPECT_TRUE(status_.empty());
}

TEST_F(RondelLibrary, NothingWorksOutsideInitAndDeInit) {
  rondel_track_info info;
  // Before Start nothing is initialised: both calls fail and the reader is not called.
  EXPECT_EQ(dwGetRondel_CDID('/'), 0u);
  EXPECT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 0);
  Start({kQueryOne, kRead});
  EXPECT_EQ(dwGetRondel_CDID('/'), fx::rondel::test::kDiscId);
  DeInitRondel();
  EXPECT_EQ(dwGetRondel_CDID('/'), 0u);
  // Exactly one reader call, the one made while the library was started, reached TocTable.
  EXPECT_TRUE(table_.devices.size() == 1u);
  SetRondelOptions(nullptr);  // no options: nothing happens
  Rondel application;         // the application object only exists
}

TEST_F(RondelLibrary, DrivesMapToDeviceSettings) {
  // The E override applies to 'e' and 'E'; every other drive, '/' and 0 use the default
  // /dev/cdrom.
  setenv("FERROX_CDROM_DEVICE_E", "/dev/sr1", 1);
  Start({kQueryOne, kRead});
  dwGetRondel_CDID('/');
  dwGetRondel_CDID('e');
  dwGetRondel_CDID('E');
  dwGetRondel_CDID('d');
  dwGetRondel_CDID(0);
  EXPECT_EQ(table_.devices, (std::vector<std::string>{"/dev/cdrom", "/dev/sr1", "/dev/sr1",
                                                      "/dev/cdrom", "/dev/cdrom"}));
  DeInitRondel();
  // Device settings are read at InitRondel, so the new default takes effect only after the
  // restart.
  setenv("FERROX_CDROM_DEVICE", "/dev/sr0", 1);
  InitRondel(nullptr);
  table_.devices.clear();
  dwGetRondel_CDID('/');
  EXPECT_EQ(table_.devices, std::vector<std::string>{"/dev/sr0"});
}

TEST_F(RondelLibrary, ServerComesFromTheSettingsFile) {
  // The server is started without FERROX_CDDB_SERVER, so the address can only come from the file.
  // The file mixes a comment line, a trailing "# loopback" comment that must be stripped from the
  // host, "port=" without spaces and a device line.
  server_ = std::make_unique<CddbServer>(fx::rondel::test::ProtocolScript({kQueryOne, kRead}));
  unsetenv("FERROX_CDDB_SERVER");
  fs::create_directories(root_ + "/config/ferrox");
  std::ofstream(root_ + "/config/ferrox/rondel.conf")
      << "# CD database\nserver = 127.0.0.1  # loopback\nport=" << server_->port()
      << "\ndevice = /dev/sr7\n";
  ASSERT_EQ(InitRondel(nullptr), 1);
  rondel_track_info info;
  ASSERT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 1);
  EXPECT_EQ(server_->RequestCount(), 3u);
  EXPECT_EQ(table_.devices.back(), "/dev/sr7");
}

TEST_F(RondelLibrary, NetworkFailuresEndTheLookupWhereTheyHappen) {
  // Each case stops at the step that failed. The last two status entries are that step's start and
  // the closing "2:", and the request count shows how far the lookup got: 2 for sites and query, 3
  // once the read was sent.
  struct Case {
    const char *what;
    std::string query, read;
    std::vector<std::string> last_status;
    size_t requests;
  } cases[] = {
      {"query refused", "500 Command syntax error\r\n", kRead,
       {"1:Looking for CD in FreeDB database...", "2:"}, 2},
      {"read refused", kQueryOne, "401 rock b60d770f No such CD entry in database.\r\n",
       {"1:Retrieving CD info...", "2:"}, 3},
      {"read cut short", kQueryOne, kRead.substr(0, kRead.size() - 3),
       {"1:Retrieving CD info...", "2:"}, 3},
  };
  for (const Case &c : cases) {
    Start({c.query, c.read});
    status_.clear();
    rondel_track_info info;
    EXPECT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 0) << c.what;
    ASSERT_GE(status_.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(status_.end() - 2, status_.end()), c.last_status) << c.what;
    EXPECT_EQ(server_->RequestCount(), c.requests) << c.what;
    // No failed case creates the genre folder in the cache.
    EXPECT_FALSE(fs::exists(root_ + "/cache/ferrox/CDDB/Rock")) << c.what;
    // Each case runs in its own session with a fresh server.
    DeInitRondel();
  }
}

// One byte every 50 ms: each wait for data is short, the reply would take a
// minute.
ScriptedReply TrickledSites(const std::string &, uint16_t) {
  // The body is over 1200 bytes; at one byte every 50 ms it takes more than 60 seconds to send.
  return ScriptedReply{CddbServer::Http("210 OK, site information follows\r\n" + std::string(1200, 'x')),
                       0, 50};
}

TEST_F(RondelLibrary, TricklingServerIsCutAtTheDeadline) {
  server_ = std::make_unique<CddbServer>(TrickledSites);
  setenv("FERROX_CDDB_SERVER", ("127.0.0.1:" + std::to_string(server_->port())).c_str(), 1);
  // Each byte arrives well within the one-second deadline, so taking at least 950 ms shows that
  // the deadline bounds the whole exchange, not each wait.
  setenv("FERROX_CDDB_TIMEOUT", "1", 1);  // the shortest deadline the settings take
  ASSERT_EQ(InitRondel(nullptr), 1);

  const Clock::time_point start = Clock::now();
  rondel_track_info info;
  EXPECT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 0);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(950));
  // Far below the minute the reply would take, with room for a loaded machine.
  EXPECT_LT(took, std::chrono::seconds(20));
  // The lookup ends during the sites request; no query follows.
  EXPECT_EQ(server_->RequestCount(), 1u);
}

TEST_F(RondelLibrary, ALookupWaitingForTheServerBlocksNoOtherCall) {
  // The trickle outlasts the default 20 s deadline: the lookup cannot end
  // before the test closes the server.
  server_ = std::make_unique<CddbServer>(TrickledSites);
  setenv("FERROX_CDDB_SERVER", ("127.0.0.1:" + std::to_string(server_->port())).c_str(), 1);
  ASSERT_EQ(InitRondel(nullptr), 1);

  // result is written by the thread and read only after join, which orders the two; done is atomic
  // because it is read while the thread runs.
  std::atomic<bool> done{false};
  int32_t result = -1;
  std::thread lookup([&] {
    rondel_track_info info;
    result = Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr);
    done = true;
  });
  const Clock::time_point start = Clock::now();
  // Polls for at most 10 s until the lookup has reached the server, so the calls below are made
  // while the lookup waits.
  while (server_->RequestCount() == 0 && Clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(server_->RequestCount(), 1u);

  // The other calls answer while the lookup waits for the server; one that
  // waited for it would take the whole deadline.
  const Clock::time_point calls = Clock::now();
  // These three calls run while the lookup thread is blocked on the server.
  EXPECT_EQ(dwGetRondel_CDID('/'), fx::rondel::test::kDiscId);
  Rondel_ClearFaultList();
  DeInitRondel();
  EXPECT_LT(Clock::now() - calls, std::chrono::seconds(10));
  // The lookup is still running, so the calls above did not wait for it to end.
  EXPECT_FALSE(done);

  // Destroying the server closes the connection, which ends the lookup with an incomplete sites
  // reply; join must come after it.
  server_.reset();  // the connection closes: the lookup ends with the half reply
  lookup.join();
  EXPECT_EQ(result, 0);
}

TEST_F(RondelLibrary, CategoriesGoIntoRequestsOnlyAsPlainWords) {
  // Each category holds a character that is not a letter or digit: '&', '.', '/', '%', '?' or a
  // control byte. The client refuses such a category before the read, so only sites and query are
  // sent.
  const std::string hostile[] = {"rock&cmd=cddb+write", "../../etc", "rock%0d%0aHost:x",
                                 "rock/x", "rock?proto=1", "\x01"};
  for (const std::string &category : hostile) {
    Start({"200 " + category + " b60d770f Test Band / Test Album\r\n", kRead});
    rondel_track_info info;
    EXPECT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 0) << category;
    EXPECT_EQ(server_->RequestCount(), 2u) << category;  // sites, query: no read
    DeInitRondel();
  }
  // Among several matches the first with a plain category is read.
  Start({"211 Found inexact matches, list follows (until terminating `.')\r\n"
         "rock&x b60d770f Other / Disc\r\n"
         "rock b60d770f Test Band / Test Album\r\n"
         ".\r\n",
         kRead});
  rondel_track_info info;
  ASSERT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 1);
  ASSERT_EQ(server_->RequestCount(), 3u);
  EXPECT_NE(server_->Requests()[2].find("cmd=cddb+read+rock+b60d770f&"), std::string::npos);
}

TEST_F(RondelLibrary, SitesReplyCannotSendTheClientElsewhere) {
  // The sites reply lists a second server and an entry with an odd path on the same port. The
  // client keeps its configured server and path: the decoy gets nothing, and the query has the
  // usual form.
  CddbServer decoy(fx::rondel::test::ProtocolScript({kQueryOne, kRead}));
  const auto serve = fx::rondel::test::ProtocolScript({kQueryOne, kRead});
  server_ = std::make_unique<CddbServer>(
      [&decoy, serve](const std::string &request, uint16_t port) {
        if (request.find("cmd=sites") == std::string::npos) return serve(request, port);
        return ScriptedReply{CddbServer::Http(
            "210 OK, site information follows (until terminating `.')\r\n"
            "127.0.0.1 http " + std::to_string(decoy.port()) + " /~cddb/cddb.cgi N0 W0 Decoy\r\n"
            "127.0.0.1 http " + std::to_string(port) + " /a%20b?x N0 W0 Odd path\r\n"
            ".\r\n")};
      });
  setenv("FERROX_CDDB_SERVER", ("127.0.0.1:" + std::to_string(server_->port())).c_str(), 1);
  ASSERT_EQ(InitRondel(nullptr), 1);
  rondel_track_info info;
  ASSERT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 1);
  EXPECT_EQ(decoy.RequestCount(), 0u);
  const std::vector<std::string> requests = server_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1], fx::rondel::test::ExpectedQuery(fx::rondel::test::ExpectedHello()));
}

// Every failed description names its cause (Rondel_GetLastError), with the
// server, the disc or the file it concerns.
TEST_F(RondelLibrary, FailuresNameTheirCause) {
  // The buffer is filled with 'x' first, so a detail written without its terminating zero would
  // show in the result.
  auto lastError = [] {
    char detail[256];
    std::memset(detail, 'x', sizeof detail);
    const int32_t code = Rondel_GetLastError(detail, sizeof detail);
    return std::to_string(code) + " " + detail;
  };
  rondel_track_info info;
  EXPECT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 0);
  // Before InitRondel the code is NOT_STARTED and the detail is empty.
  EXPECT_EQ(lastError(), std::to_string(RONDEL_ERROR_NOT_STARTED) + " ");

  struct Case {
    const char *what;
    std::string query;
    std::string expected;  // code and detail; "@" stands for the server
  } cases[] = {
      {"no match", "202 No match for disc ID b60d770f.\r\n",
       std::to_string(RONDEL_ERROR_DISC_NOT_FOUND) + " b60d770f"},
      {"query refused", "500 Command syntax error\r\n", std::to_string(RONDEL_ERROR_BAD_REPLY) + " @"},
      {"found", kQueryOne, std::to_string(RONDEL_ERROR_NONE) + " "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Start({c.query, kRead});
    const std::string server = "127.0.0.1:" + std::to_string(server_->port());
    std::string expected = c.expected;
    // '@' at the end stands for the server's "host:port", which is known only once Start has
    // chosen the port.
    if (expected.back() == '@') expected.replace(expected.size() - 1, 1, server);
    const int32_t found = Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr);
    // std::to_string gives a leading '0' only for zero, so only the case with code zero, "found",
    // expects a description.
    EXPECT_EQ(found, c.expected[0] == '0' ? 1 : 0);
    EXPECT_EQ(lastError(), expected);
    DeInitRondel();
    // The cache is removed so the next case goes to the network again.
    fs::remove_all(root_ + "/cache");
  }

  // A disc that failed is not asked for again; the cause says so.
  Start({"202 No match for disc ID b60d770f.\r\n", kRead});
  EXPECT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 0);
  EXPECT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 0);
  // The second call is refused by the fault list, and its cause says so, with the disc id.
  EXPECT_EQ(lastError(), std::to_string(RONDEL_ERROR_NOT_ASKED) + " b60d770f");
  Rondel_ClearFaultList();

  // The track file names a track the record lacks; no disc in the drive.
  Start({kQueryOne, kRead});
  WriteCda(cda_, 16);
  EXPECT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 0);
  // A track the record lacks is reported as a track-file fault naming the .cda path.
  EXPECT_EQ(lastError(), std::to_string(RONDEL_ERROR_TRACK_FILE) + " " + cda_);
  table_.present = false;
  EXPECT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 0);
  // With no disc the detail names the device, here the default /dev/cdrom.
  EXPECT_EQ(lastError(), std::to_string(RONDEL_ERROR_NO_DISC) + " /dev/cdrom");
  table_.present = true;
  WriteCda(cda_, 2);
  DeInitRondel();
  fs::remove_all(root_ + "/cache");

  // A server that accepts no connection, and one that does not answer in time.
  uint16_t closed = 0;
  {
    // The server is destroyed at the end of this block, so its port no longer accepts connections.
    CddbServer gone(fx::rondel::test::ProtocolScript({kQueryOne, kRead}));
    closed = gone.port();
  }
  setenv("FERROX_CDDB_SERVER", ("127.0.0.1:" + std::to_string(closed)).c_str(), 1);
  InitRondel(nullptr);
  EXPECT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 0);
  EXPECT_EQ(lastError(), std::to_string(RONDEL_ERROR_NO_CONNECTION) + " 127.0.0.1:" + std::to_string(closed));
  DeInitRondel();
  // A server that does not answer in time; together with the one-second deadline below, the lookup
  // ends with TIMEOUT.
  server_ = std::make_unique<CddbServer>([](const std::string &, uint16_t) {
    return ScriptedReply{"", 3000};
  });
  setenv("FERROX_CDDB_SERVER", ("127.0.0.1:" + std::to_string(server_->port())).c_str(), 1);
  setenv("FERROX_CDDB_TIMEOUT", "1", 1);
  InitRondel(nullptr);
  EXPECT_EQ(Rondel_GetTrackDescription(cda_.c_str(), &info, nullptr), 0);
  EXPECT_EQ(lastError(), std::to_string(RONDEL_ERROR_TIMEOUT) + " 127.0.0.1:" + std::to_string(server_->port()));

  // The detail is cut to the buffer given.
  char small[5];
  // Five bytes hold four characters and the terminating zero, so the detail is cut to "127.". The
  // code is returned unchanged, and also when no buffer is given.
  EXPECT_EQ(Rondel_GetLastError(small, sizeof small), RONDEL_ERROR_TIMEOUT);
  EXPECT_STREQ(small, "127.");
  EXPECT_EQ(Rondel_GetLastError(nullptr, 0), RONDEL_ERROR_TIMEOUT);
}

}  // namespace
