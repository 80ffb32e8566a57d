#include "processevent/sender.h"

#include <windows.h>

#include <iphlpapi.h>

#include <vector>

#include "port/locking.h"
#include "processevent/trace.h"

namespace processevent {

namespace {

// How long one attempt may take, and the pauses between attempts: doubled from the first to
// the last, which then repeats for as long as the sender runs.
constexpr unsigned long long kAttemptMs = 2000;
constexpr unsigned kFirstPauseMs = 50;
constexpr unsigned kLastPauseMs = 1000;
// A report still not delivered after this many attempts is traced once.
constexpr int kTraceStuckAfter = 10;
// How much of a reply is kept: enough for its head.
constexpr size_t kReplyKept = 4096;

// The secret of the component's header, set by VARNOK through its export at any time.
struct SecretSlot {
  varnok::mutex mu;
  std::string value VARNOK_GUARDED_BY(mu);
};

SecretSlot& secretSlot() {
  static SecretSlot* s = new SecretSlot;  // never destroyed: the process may end while sending
  return *s;
}

std::string currentSecret() {
  SecretSlot& s = secretSlot();
  varnok::mutexLock l(s.mu);
  return s.value;
}

void closeSocket(Sender& s) {
  if (s.socket == INVALID_SOCKET) return;
  WSAEventSelect(s.socket, s.event, 0);
  closesocket(s.socket);
  s.socket = INVALID_SOCKET;
  WSAResetEvent(s.event);
}

void failAttempt(Sender& s, unsigned long long now, std::string error) {
  closeSocket(s);
  s.lastError = std::move(error);
  if (s.attempts == kTraceStuckAfter)
    trace("report-stuck", field("request", s.queue.front()) + field("error", s.lastError) +
                              field("attempts", std::to_string(s.attempts)));
  s.phase = SendPhase::pausing;
  s.deadline = now + s.pauseMs;
  s.pauseMs = s.pauseMs * 2 > kLastPauseMs ? kLastPauseMs : s.pauseMs * 2;
}

void delivered(Sender& s, const std::string& status) {
  closeSocket(s);
  trace("report", field("request", s.queue.front()) + field("result", status) +
                      field("attempts", std::to_string(s.attempts)));
  s.queue.pop_front();
  s.phase = SendPhase::idle;
}

struct ListenerTable {
  std::vector<ListenerRow> rows;
  DWORD error = NO_ERROR;
};

// The machine's listening IPv4 sockets and their owners.
ListenerTable readListeners() {
  ListenerTable result;
  std::vector<unsigned char> buffer;
  DWORD size = sizeof(MIB_TCPTABLE_OWNER_PID) + 32 * sizeof(MIB_TCPROW_OWNER_PID);
  DWORD rc = ERROR_INSUFFICIENT_BUFFER;
  // A call that finds the buffer too small says the size it needs; the table can grow again
  // before the next call.
  for (int attempt = 0; attempt < 5 && rc == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    buffer.resize(size + 8 * sizeof(MIB_TCPROW_OWNER_PID));
    size = static_cast<DWORD>(buffer.size());
    rc = GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
  }
  if (rc != NO_ERROR) {
    result.error = rc;
    return result;
  }
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  result.rows.reserve(table->dwNumEntries);
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    // Only the low 16 bits of the port field are the port.
    result.rows.push_back(
        {ntohl(row.dwLocalAddr), ntohs(static_cast<u_short>(row.dwLocalPort)), row.dwOwningPid});
  }
  return result;
}

// Called once the socket has connected, before any byte of the request goes out: the request
// and its secret go only to a listener of this process. Another process's listener (VARNOK's
// own socket gone and the port taken) fails the attempt, and the report waits for the next.
// A check that cannot tell (unknown) lets the request go.
void connected(Sender& s, unsigned long long now) {
  ListenerCheck check = s.checkListener(s.port);
  if (check.owner != ListenerOwner::foreign) {
    s.phase = SendPhase::sending;
    return;
  }
  std::string error = check.otherPid ? "listener of process " + std::to_string(check.otherPid)
                                     : "listener not in the table";
  if (!s.refusalTraced) {
    trace("report-refused", field("request", s.queue.front()) + field("error", error));
    s.refusalTraced = true;
  }
  failAttempt(s, now, error);
}

void startAttempt(Sender& s, unsigned long long now) {
  ++s.attempts;
  s.deadline = now + kAttemptMs;
  s.socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s.socket == INVALID_SOCKET) {
    failAttempt(s, now, "socket " + std::to_string(WSAGetLastError()));
    return;
  }
  // Non-blocking from here on; the event tells when the connection, the sending or the
  // reading can go on.
  if (WSAEventSelect(s.socket, s.event, FD_CONNECT | FD_WRITE | FD_READ | FD_CLOSE) != 0) {
    failAttempt(s, now, "select " + std::to_string(WSAGetLastError()));
    return;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(s.port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  s.request = buildRequest(s.queue.front(), s.port, currentSecret());
  s.sent = 0;
  s.reply.clear();
  if (connect(s.socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
    connected(s, now);
  } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
    s.phase = SendPhase::connecting;
  } else {
    failAttempt(s, now, "connect " + std::to_string(WSAGetLastError()));
  }
}

// The status code once the reply's status line is complete, else empty.
std::string statusOf(const std::string& reply) {
  size_t end = reply.find("\r\n");
  if (end == std::string::npos) return "";
  // "HTTP/1.1 200 OK"
  size_t space = reply.find(' ');
  if (reply.compare(0, 5, "HTTP/") != 0 || space == std::string::npos || space + 4 > end)
    return "bad reply";
  return reply.substr(space + 1, 3);
}

// Sends what is left of the request; false when the socket failed.
bool sendSome(Sender& s, unsigned long long now) {
  while (s.sent < s.request.size()) {
    int n =
        send(s.socket, s.request.data() + s.sent, static_cast<int>(s.request.size() - s.sent), 0);
    if (n > 0) {
      s.sent += static_cast<size_t>(n);
      continue;
    }
    if (WSAGetLastError() == WSAEWOULDBLOCK) return true;  // FD_WRITE comes when it can go on
    failAttempt(s, now, "send " + std::to_string(WSAGetLastError()));
    return false;
  }
  s.phase = SendPhase::reading;
  return true;
}

// Reads what has arrived; the report counts as delivered once the reply's head is in (or the
// server closed after a status line).
void readSome(Sender& s, unsigned long long now, bool closed) {
  char buf[512];
  for (;;) {
    int n = recv(s.socket, buf, sizeof buf, 0);
    if (n > 0) {
      if (s.reply.size() < kReplyKept) s.reply.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK && !closed) break;
    closed = true;
    break;
  }
  std::string status = statusOf(s.reply);
  bool whole = s.reply.find("\r\n\r\n") != std::string::npos;
  if (!status.empty() && status != "bad reply" && (whole || closed)) {
    delivered(s, status);
  } else if (closed || status == "bad reply") {
    failAttempt(s, now, status.empty() ? "no reply" : status);
  }
}

}  // namespace

ListenerCheck listenerOnPort(uint16_t port) {
  ListenerTable table = readListeners();
  if (table.error != NO_ERROR) return {ListenerOwner::unknown, 0};
  return listenerOwner(table.rows, port, GetCurrentProcessId());
}

std::string buildRequest(const std::string& target, uint16_t port, const std::string& secret) {
  std::string r = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  if (!secret.empty()) r += "X-Varnok-Component: " + secret + "\r\n";
  return r + "Connection: close\r\n\r\n";
}

void setSenderSecret(std::string secret) {
  SecretSlot& s = secretSlot();
  varnok::mutexLock l(s.mu);
  s.value = std::move(secret);
}

void openSender(Sender& s, uint16_t port) {
  s = Sender{};
  s.port = port;
  WSADATA wsa;
  s.sockets = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
  if (s.sockets) s.event = WSACreateEvent();
  if (s.event == WSA_INVALID_EVENT)
    trace("sender-failed", field("error", std::to_string(WSAGetLastError())));
}

void closeSender(Sender& s) {
  closeSocket(s);
  if (s.event != WSA_INVALID_EVENT) WSACloseEvent(s.event);
  if (s.sockets) WSACleanup();
  s = Sender{};
}

void enqueueReport(Sender& s, std::string target) {
  s.queue.push_back(std::move(target));
}

void enqueueChange(Sender& s, std::string target) {
  // The front one is under way unless the sender is idle or pausing before its next attempt.
  bool frontUnsent = s.phase == SendPhase::idle || s.phase == SendPhase::pausing;
  for (size_t i = frontUnsent ? 0 : 1; i < s.queue.size(); ++i)
    if (s.queue[i] == target) return;
  s.queue.push_back(std::move(target));
}

HANDLE senderHandle(const Sender& s) {
  return s.socket != INVALID_SOCKET ? s.event : WSA_INVALID_EVENT;
}

unsigned long long senderDeadline(const Sender& s) {
  if (s.event == WSA_INVALID_EVENT || s.queue.empty()) return 0;
  if (s.phase == SendPhase::idle) return 1;  // at once
  return s.deadline;
}

void pumpSender(Sender& s, unsigned long long now) {
  if (s.event == WSA_INVALID_EVENT) return;
  for (;;) {
    switch (s.phase) {
      case SendPhase::idle:
        if (s.queue.empty()) return;
        s.attempts = 0;
        s.refusalTraced = false;
        s.pauseMs = kFirstPauseMs;
        startAttempt(s, now);
        break;
      case SendPhase::pausing:
        if (now < s.deadline) return;
        startAttempt(s, now);
        break;
      case SendPhase::connecting:
      case SendPhase::sending:
      case SendPhase::reading: {
        WSANETWORKEVENTS events{};
        if (WSAEnumNetworkEvents(s.socket, s.event, &events) != 0) {
          failAttempt(s, now, "events " + std::to_string(WSAGetLastError()));
          break;
        }
        SendPhase before = s.phase;
        if (s.phase == SendPhase::connecting) {
          if (events.lNetworkEvents & FD_CONNECT) {
            if (int e = events.iErrorCode[FD_CONNECT_BIT]) {
              failAttempt(s, now, "connect " + std::to_string(e));
              break;
            }
            connected(s, now);
            if (s.phase != SendPhase::sending) break;
          }
        }
        if (s.phase == SendPhase::sending && !sendSome(s, now)) break;
        if (s.phase == SendPhase::reading &&
            (events.lNetworkEvents & (FD_READ | FD_CLOSE) || before != SendPhase::reading))
          readSome(s, now, (events.lNetworkEvents & FD_CLOSE) != 0);
        if (s.phase == SendPhase::idle || s.phase == SendPhase::pausing) break;
        if (now >= s.deadline) {
          failAttempt(s, now, "timed out");
          break;
        }
        return;  // waiting for the socket
      }
    }
  }
}

}  // namespace processevent
