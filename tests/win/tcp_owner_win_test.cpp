// The TCP owner table and process sessions on the real system (under Wine as well as on
// Windows): the rows of a connection that this process makes to itself, in host byte order.
#include <winsock2.h>

#include <windows.h>

#include <gtest/gtest.h>

#include "port/tcp_owner.h"
#include "web/guard.h"

namespace varnok {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;

uint16_t localPortOf(SOCKET s) {
  sockaddr_in a{};
  int n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

TEST(WinTcpOwner, ALoopbackConnectionShowsBothEndsAndItsListener) {
  WSADATA wsa;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  const uint16_t serverPort = localPortOf(listener);
  addr.sin_port = htons(serverPort);
  SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  SOCKET server = accept(listener, nullptr, nullptr);
  ASSERT_NE(server, INVALID_SOCKET);
  const uint16_t clientPort = localPortOf(client);

  port::TcpTable table = port::tcpEndpoints();
  ASSERT_FALSE(table.err) << *table.err;
  const port::TcpEndpoint *listening = nullptr, *clientEnd = nullptr, *serverEnd = nullptr;
  for (const port::TcpEndpoint& row : table.rows) {
    if (row.listening && row.localPort == serverPort) listening = &row;
    if (!row.listening && row.localPort == clientPort && row.remotePort == serverPort)
      clientEnd = &row;
    if (!row.listening && row.localPort == serverPort && row.remotePort == clientPort)
      serverEnd = &row;
  }
  ASSERT_NE(listening, nullptr);
  ASSERT_NE(clientEnd, nullptr);
  ASSERT_NE(serverEnd, nullptr);
  EXPECT_EQ(listening->localAddress, kLoopback);
  EXPECT_EQ(clientEnd->localAddress, kLoopback);
  EXPECT_EQ(clientEnd->remoteAddress, kLoopback);
  // Windows names this process as the owner of all three; Wine names none (process 0).
  const uint32_t self = port::currentProcessId();
  EXPECT_EQ(self, GetCurrentProcessId());
  for (const port::TcpEndpoint* row : {listening, clientEnd, serverEnd})
    EXPECT_TRUE(row->ownerPid == self || row->ownerPid == 0) << row->ownerPid;
  EXPECT_EQ(clientEnd->ownerPid, listening->ownerPid);

  port::SessionId own = port::processSession(self);
  ASSERT_FALSE(own.err) << *own.err;
  DWORD expected = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &expected));
  EXPECT_EQ(own.session, expected);

  // This process as a client of its own server is in its own session, or the system does not
  // tell (Wine): either way it gets the page.
  sessionVerdict v = peerSession(clientPort, serverPort);
  EXPECT_EQ(v, listening->ownerPid == self ? sessionVerdict::same : sessionVerdict::unknown);

  closesocket(client);
  closesocket(server);
  closesocket(listener);
  WSACleanup();
}

}  // namespace
}  // namespace varnok
