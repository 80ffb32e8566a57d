// The report sender: delivers request targets ("/newProcess?..." and "/delProcess?...") to
// VARNOK's loopback server one at a time and in order, over a non-blocking socket, so that the
// thread that owns it keeps handling window events while a request is under way. A report that
// cannot be delivered (nothing listening, no reply, a listener of another process) is tried
// again, with pauses growing to a second, for as long as the sender lives.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <deque>
#include <string>

#include "processevent/listener_owner.h"

namespace processevent {

// Whose listener a connection to 127.0.0.1:port reached, from the system's table of listening
// sockets; unknown when the table cannot be read.
ListenerCheck listenerOnPort(uint16_t port);

enum class SendPhase { idle, connecting, sending, reading, pausing };

struct Sender {
  uint16_t port = 0;
  bool sockets = false;                // the socket layer started
  WSAEVENT event = WSA_INVALID_EVENT;  // signalled by the socket in flight
  std::deque<std::string> queue;       // targets, oldest first; the front one is in flight
  SendPhase phase = SendPhase::idle;
  SOCKET socket = INVALID_SOCKET;
  std::string request;  // the front target as an HTTP request
  size_t sent = 0;
  std::string reply;                // the start of the reply
  unsigned long long deadline = 0;  // end of the attempt in flight or of the pause
  unsigned pauseMs = 0;
  int attempts = 0;
  bool refusalTraced = false;  // a listener of another process refused for the front target
  std::string lastError;
  // Asked once a connection is made, before any byte of the request goes out.
  ListenerCheck (*checkListener)(uint16_t port) = listenerOnPort;
};

// Starts the socket layer; the sender then delivers to 127.0.0.1:port.
void openSender(Sender& s, uint16_t port);
// Drops what is queued and closes everything.
void closeSender(Sender& s);

void enqueueReport(Sender& s, std::string target);
// A report that only says that something changed: dropped while the same target waits in the
// queue unsent, since that one then tells the change too.
void enqueueChange(Sender& s, std::string target);

// The handle to wait on while a request is under way, else WSA_INVALID_EVENT.
HANDLE senderHandle(const Sender& s);
// When pumpSender must run next even if the handle is not signalled (tick count in ms); 0 when
// it has nothing to do.
unsigned long long senderDeadline(const Sender& s);
// Moves the delivery on as far as it can go without waiting. now: GetTickCount64().
void pumpSender(Sender& s, unsigned long long now);

// The HTTP request that carries one target; secret (when not empty) goes in the component's
// header.
std::string buildRequest(const std::string& target, uint16_t port, const std::string& secret);

// The secret that every request carries from now on; empty for none.
void setSenderSecret(std::string secret);

}  // namespace processevent
