/*
 * Lists the machine's IPv4 TCP connections and listeners, each with the identifier of the process
 * that owns it, and answers which session a process runs in.
 */
#include <winsock2.h>

#include <iphlpapi.h>
#include <windows.h>

#include "port/tcp_owner.h"
#include "port/win/text_win.h"

namespace varnok::port {

TcpTable tcpEndpoints() {
  TcpTable result;
  std::vector<unsigned char> buffer;
  DWORD size = 0;
  DWORD rc = ERROR_INSUFFICIENT_BUFFER;
  // The table can grow between the call that sizes it and the one that fills it.
  for (int attempt = 0; attempt < 5 && rc == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    // Each try makes room for the reported size plus 16 more rows; the first try, with size 0, has
    // room for 16 rows. If it is still too small after five tries, the error is returned.
    buffer.resize(size + 16 * sizeof(MIB_TCPROW_OWNER_PID));
    size = static_cast<DWORD>(buffer.size());
    rc = GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
  }
  if (rc != NO_ERROR) {
    result.err = "GetExtendedTcpTable: " + errorText(rc);
    return result;
  }
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  result.rows.reserve(table->dwNumEntries);
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    TcpEndpoint e;
    e.localAddress = ntohl(row.dwLocalAddr);
    // The port sits in the low 16 bits in network order, so only those bits are converted.
    // Example: port 80 arrives as bytes 0x00 0x50, and ntohs turns them into 80.
    e.localPort = ntohs(static_cast<u_short>(row.dwLocalPort));
    e.remoteAddress = ntohl(row.dwRemoteAddr);
    e.remotePort = ntohs(static_cast<u_short>(row.dwRemotePort));
    e.listening = row.dwState == MIB_TCP_STATE_LISTEN;
    e.ownerPid = row.dwOwningPid;
    result.rows.push_back(e);
  }
  return result;
}

SessionId processSession(uint32_t pid) {
  DWORD session = 0;
  // On failure, the session is 0 with the error beside it.
  if (!ProcessIdToSessionId(pid, &session)) return {0, errorText(GetLastError())};
  return {session, std::nullopt};
}

uint32_t currentProcessId() {
  return GetCurrentProcessId();
}

}  // namespace varnok::port
