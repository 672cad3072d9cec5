/*
 * Runs the HTTP client against the scripted loopback server and a small DNS server. The tests
 * cover the exact request lines, hello names, long replies read in many chunks, broken, refused
 * and unresolved exchanges with their HttpFailure, name lookups that stop at the request deadline,
 * status codes left to the parsers, the receive timeout and the reply size cap.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cddb_server.h"
#include "http.h"
#include "reply.h"
#include "test_data.h"

namespace {

using namespace fx::rondel;
using fx::rondel::test::CddbServer;
using fx::rondel::test::ScriptedReply;

CddbServer::Script Always(std::string data, int hold_open_ms = 0) {
  // The reply ignores the request and port, so every connection gets the same data.
  return [data, hold_open_ms](const std::string &, uint16_t) {
    return ScriptedReply{data, hold_open_ms};
  };
}

// A DNS server on 127.0.0.1 (UDP, a free port) that answers every query
// with "no such name", or never answers at all.
class DnsServer {
 public:
  explicit DnsServer(bool answers) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    address_.sin_family = AF_INET;
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address_;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&address_), size) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr *>(&address_), &size) != 0)
      address_.sin_port = 0;
    // With no thread, queries sit unread and the resolver waits until the client's deadline.
    if (answers) thread_ = std::thread([this] { Serve(); });
  }
  ~DnsServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  const sockaddr_in &address() const { return address_; }

 private:
  void Serve() {
    unsigned char packet[512];
    while (!stop_) {
      timeval wait{0, 50000};
      // A 50 ms receive timeout lets the loop see stop_, so the destructor's join returns.
      setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t n = recvfrom(fd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&from), &size);
      // Timeouts return -1, and anything shorter than the 12-byte DNS header is ignored.
      if (n < 12) continue;
      packet[2] |= 0x80;                            // a response
      packet[3] = static_cast<unsigned char>(0x80 | 3);  // recursion available, NXDOMAIN
      sendto(fd_, packet, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr *>(&from), size);
    }
  }

  int fd_ = -1;
  sockaddr_in address_{};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(RondelHttp, RequestLinesAreSentAsTheProtocolWritesThem) {
  CddbServer server(Always(CddbServer::Http("210 OK\r\n.\r\n")));
  std::string hello = HelloPart();
  EXPECT_EQ(hello, fx::rondel::test::ExpectedHello());
  Toc toc;
  ASSERT_TRUE(MakeToc(fx::rondel::test::DiscToc(), toc));

  ASSERT_TRUE(HttpExchange("127.0.0.1", server.port(), SitesRequest(kServerPath, hello)));
  ASSERT_TRUE(HttpExchange("127.0.0.1", server.port(),
                           QueryRequest(kServerPath, fx::rondel::test::kDiscId, toc, hello)));
  ASSERT_TRUE(HttpExchange("127.0.0.1", server.port(),
                           ReadRequest("/other/cddb.cgi", "rock", 0x0102030a, hello)));
  std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], "GET /~cddb/cddb.cgi?cmd=sites&" + hello + " HTTP/1.0\r\n\r\n");
  EXPECT_EQ(requests[1], fx::rondel::test::ExpectedQuery(hello));
  // The category and the id appear as eight lowercase hex digits (0x0102030a gives "0102030a"),
  // after the path given to this call.
  EXPECT_EQ(requests[2],
            "GET /other/cddb.cgi?cmd=cddb+read+rock+0102030a&" + hello + " HTTP/1.0\r\n\r\n");
}

TEST(RondelHttp, HelloNamesKeepLettersAndDigitsOnly) {
  struct Case {
    const char *name, *hello;
  } cases[] = {{"alice", "alice"},         {"j.doe-2", "j_doe_2"},     {"", "Unknown"},
               {"a b+c&d=e", "a_b_c_d_e"}, {"caf\xc3\xa9", "caf__"}};
  // Each byte outside letters and digits becomes "_", so the two-byte é gives two, and an empty
  // name gives "Unknown".
  for (const Case &c : cases) EXPECT_EQ(HelloName(c.name), c.hello) << c.name;
}

TEST(RondelHttp, RepliesAreReadWholeAcrossManyChunks) {
  std::string body = "210 OK, list follows\r\n";
  for (int i = 0; i < 2000; ++i) body += "site" + std::to_string(i) + " http 80 /cddb.cgi - - x\r\n";
  body += ".\r\n";
  ASSERT_GT(body.size(), 10 * 4096u);
  // 2000 lines make more than 40 KiB; the text after ".\r\n" must be dropped, since the body
  // returned ends at the terminator.
  CddbServer server(Always(CddbServer::Http(body) + "ignored after the terminator"));
  auto got = HttpExchange("127.0.0.1", server.port(), "GET / HTTP/1.0\r\n\r\n");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, body);
  EXPECT_EQ(ParseSitesReply(*got)->size(), 2000u);
}

TEST(RondelHttp, BrokenExchangesFail) {
  struct Case {
    const char *what;
    std::string data;
  } cases[] = {
      {"cut before the terminator", CddbServer::Http("210 OK\r\nsite http 80 /x - - -\r\n")},
      {"cut in the status line", CddbServer::Http("200 rock 1234")},
      {"cut in the headers", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"},
      {"nothing at all", ""},
  };
  for (const Case &c : cases) {
    CddbServer server(Always(c.data));
    HttpFailure failure = HttpFailure::kNone;
    // Each reply ends when the connection closes before it is complete, which counts as kBroken.
    EXPECT_FALSE(HttpExchange("127.0.0.1", server.port(), "GET / HTTP/1.0\r\n\r\n", {}, &failure)) << c.what;
    EXPECT_EQ(failure, HttpFailure::kBroken) << c.what;
  }
  // A refused connection.
  uint16_t unused;
  {
    // Once the server object is gone its socket is closed, so connecting to its port is refused.
    CddbServer closed(Always(""));
    unused = closed.port();
  }
  HttpFailure failure = HttpFailure::kNone;
  EXPECT_FALSE(HttpExchange("127.0.0.1", unused, "GET / HTTP/1.0\r\n\r\n", {}, &failure));
  EXPECT_EQ(failure, HttpFailure::kConnect);
  EXPECT_FALSE(HttpExchange("", 80, "GET / HTTP/1.0\r\n\r\n", {}, &failure));
  EXPECT_EQ(failure, HttpFailure::kNameNotFound);
}

// The name lookup is part of the request: a resolver that never answers (it
// would hold the lookup 10 s with the resolver's default options) ends the
// request at its deadline; a name without an address ends it at once.
TEST(RondelHttp, NameLookupEndsByTheRequestDeadline) {
  struct Case {
    const char *what;
    bool answers;
    HttpFailure failure;
    int max_ms;
  } cases[] = {
      {"resolver never answers", false, HttpFailure::kTimeout, 2500},
      {"no such name", true, HttpFailure::kNameNotFound, 1000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DnsServer dns(c.answers);
    ASSERT_NE(dns.address().sin_port, 0);
    HttpLimits limits;
    limits.total_timeout_ms = 1500;
    limits.name_server = dns.address();
    HttpFailure failure = HttpFailure::kNone;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HttpExchange("cddb.ferrox.test", 80, "GET / HTTP/1.0\r\n\r\n", limits, &failure));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(failure, c.failure);
    EXPECT_LT(took, std::chrono::milliseconds(c.max_ms));
    if (c.failure == HttpFailure::kTimeout) {
      EXPECT_GE(took, std::chrono::milliseconds(1400));
    }
  }
}

TEST(RondelHttp, BadStatusCodesFailTheCommand) {
  CddbServer server(Always(CddbServer::Http("500 Internal server error\r\n")));
  auto body = HttpExchange("127.0.0.1", server.port(), "GET / HTTP/1.0\r\n\r\n");
  // The server sent a complete reply, so the transport succeeds, and each parser then rejects
  // status 500.
  ASSERT_TRUE(body);  // the exchange itself worked
  EXPECT_FALSE(ParseSitesReply(*body));
  EXPECT_FALSE(ParseQueryReply(*body));
  EXPECT_FALSE(ParseReadReply(*body));
}

TEST(RondelHttp, ASilentServerEndsTheRequestAfterTheReceiveTimeout) {
  // The server sends half a reply and then keeps the connection open for a
  // minute (closed sooner when the server object goes).
  CddbServer server(Always(CddbServer::Http("210 OK\r\nsite http 80 /x"), 60000));
  HttpLimits limits;
  limits.receive_timeout_ms = 200;
  auto start = std::chrono::steady_clock::now();
  HttpFailure failure = HttpFailure::kNone;
  EXPECT_FALSE(HttpExchange("127.0.0.1", server.port(), "GET / HTTP/1.0\r\n\r\n", limits, &failure));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(failure, HttpFailure::kTimeout);
  // 190 rather than 200 leaves room for clock granularity.
  EXPECT_GE(waited, std::chrono::milliseconds(190));
  // Far below the minute the server would wait, with room for a loaded machine.
  EXPECT_LT(waited, std::chrono::seconds(20));
}

TEST(RondelHttp, OverlongRepliesAreRefused) {
  HttpLimits limits;
  limits.max_reply = 10000;
  CddbServer server(Always(CddbServer::Http("210 OK\r\n" + std::string(20000, 'x') + "\r\n.\r\n")));
  // A reply over max_reply fails even though it is well formed.
  EXPECT_FALSE(HttpExchange("127.0.0.1", server.port(), "GET / HTTP/1.0\r\n\r\n", limits));
}

}  // namespace
