#!/usr/bin/env python3
"""Abusive loopback clients for abuse_e2e.sh, standard library only.

Each mode drives one kind of traffic at VARNOK on 127.0.0.1:PORT, measures what the script
checks (API answer times, the program's resident size from /proc/PID/status) and prints its
results as "key value" lines; the script makes the checks and prints the figures.

  abuse_client.py resets PORT TOKEN COUNT
  abuse_client.py pipeline PORT TOKEN PID CONNECTIONS DEPTH HOLD_SECONDS
  abuse_client.py bigpost PORT
  abuse_client.py flood PORT TOKEN PID CONNECTIONS BYTES SECONDS

Every loop is bounded in count and in time.
"""
import selectors
import socket
import statistics
import struct
import sys
import threading
import time

HOST = "127.0.0.1"
BODY_LIMIT = 8 * 1024 * 1024  # the largest body the server takes


def out(key, value):
    print(key, value, flush=True)


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def read_reply(sock, deadline):
    """Status and body of one HTTP reply on sock, read until deadline; (None, b"") when
    none came whole by then."""
    data = b""
    while True:
        head_end = data.find(b"\r\n\r\n")
        if head_end >= 0:
            head = data[:head_end].decode("latin-1")
            length = 0
            for line in head.split("\r\n")[1:]:
                name, _, value = line.partition(":")
                if name.strip().lower() == "content-length":
                    length = int(value.strip())
            body = data[head_end + 4:]
            if len(body) >= length:
                parts = head.split(" ", 2)
                return (int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else None,
                        body[:length])
        left = deadline - time.monotonic()
        if left <= 0:
            return None, b""
        sock.settimeout(left)
        try:
            part = sock.recv(65536)
        except (socket.timeout, OSError):
            return None, b""
        if not part:
            return None, b""
        data += part


def ask_version(port, token, limit):
    """One "/getVersion" with the token on a connection of its own: (answered right, seconds)."""
    t0 = time.monotonic()
    deadline = t0 + limit
    try:
        s = socket.create_connection((HOST, port), timeout=limit)
    except OSError:
        return False, time.monotonic() - t0
    try:
        s.sendall(("GET /getVersion HTTP/1.1\r\nHost: %s:%d\r\nX-Varnok-Token: %s\r\n"
                   "Connection: close\r\n\r\n" % (HOST, port, token)).encode())
        status, body = read_reply(s, deadline)
    except OSError:
        status, body = None, b""
    finally:
        s.close()
    return status == 200 and body == b"0.8", time.monotonic() - t0


def time_calls(port, token, calls, limit, between, on_wait=None):
    """calls "/getVersion" calls, between seconds apart (on_wait runs while waiting); prints
    nothing, returns (failed, [seconds])."""
    failed, times = 0, []
    for _ in range(calls):
        ok, took = ask_version(port, token, limit)
        failed += not ok
        times.append(took)
        until = time.monotonic() + between
        while time.monotonic() < until:
            if on_wait:
                on_wait()
            time.sleep(min(0.1, max(0.0, until - time.monotonic())))
    return failed, times


def out_times(prefix, failed, times):
    ms = [t * 1000 for t in times]
    out(prefix + "_calls", len(ms))
    out(prefix + "_failed", failed)
    out(prefix + "_min_ms", "%.1f" % min(ms))
    out(prefix + "_median_ms", "%.1f" % statistics.median(ms))
    out(prefix + "_max_ms", "%.1f" % max(ms))


def resets(port, token, count):
    """count connections, one at a time, each reset by its client right after the connect."""
    refused = errors = done = 0
    first_refused = -1
    t0 = time.monotonic()
    for i in range(count):
        if time.monotonic() - t0 > 30:
            break
        try:
            s = socket.create_connection((HOST, port), timeout=2)
        except ConnectionRefusedError:
            refused += 1
            if first_refused < 0:
                first_refused = i + 1
            continue
        except OSError:
            errors += 1
            continue
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()
        done += 1
    out("reset", done)
    out("refused", refused)
    out("first_refused", first_refused if first_refused > 0 else "none")
    out("errors", errors)
    out("took_ms", "%.0f" % ((time.monotonic() - t0) * 1000))
    t_end = time.monotonic()
    failed, times = time_calls(port, token, 5, 2.0, 0.1)
    out_times("after", failed, times)
    # How long after the last reset the API first answered: the first call's, or when that
    # failed, the first of further calls within 20 s (none when nothing listens any more).
    first = times[0] if not failed else -1
    while failed and first < 0 and time.monotonic() - t_end < 20:
        try:
            socket.create_connection((HOST, port), timeout=2).close()
        except ConnectionRefusedError:
            break
        except OSError:
            pass
        if ask_version(port, token, 2.0)[0]:
            first = time.monotonic() - t_end
        else:
            time.sleep(0.2)
    out("answered_after_ms", "%.0f" % (first * 1000) if first >= 0 else "none")


def pipeline(port, token, pid, connections, depth, hold):
    """connections connections that each send depth "GET /jquery.js" at once and never read;
    the API timed and the resident size sampled while they are held, and both after."""
    idle_failed, idle_times = time_calls(port, token, 5, 2.0, 0.1)
    out_times("idle", idle_failed, idle_times)
    before = rss_kib(pid)
    request = ("GET /jquery.js HTTP/1.1\r\nHost: %s:%d\r\n\r\n" % (HOST, port)).encode()
    held, open_failed = [], 0
    t0 = time.monotonic()
    for _ in range(connections):
        if time.monotonic() - t0 > 20:
            break
        try:
            s = socket.create_connection((HOST, port), timeout=5)
            s.sendall(request * depth)
            held.append(s)
        except OSError:
            open_failed += 1
    out("opened", len(held))
    out("open_failed", open_failed)
    out("open_ms", "%.0f" % ((time.monotonic() - t0) * 1000))
    peak = [rss_kib(pid)]
    sample = lambda: peak.append(rss_kib(pid))
    time.sleep(1)  # the server writes into the connections' full buffers
    sample()
    calls = max(3, int(hold / 0.5))
    failed, times = time_calls(port, token, calls, 2.0, 0.4, sample)
    out_times("held", failed, times)
    for s in held:
        s.close()
    time.sleep(4)
    after = rss_kib(pid)
    ok, took = ask_version(port, token, 2.0)
    out("rss_before_kib", before)
    out("rss_during_kib", max(peak))
    out("rss_after_kib", after)
    out("after_ok", int(ok))
    out("after_ms", "%.1f" % (took * 1000))


def post_header(port):
    return ("POST /newTarget HTTP/1.1\r\nHost: %s:%d\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n"
            % (HOST, port, BODY_LIMIT)).encode()


def bigpost(port):
    """A profile write without the token that announces the largest body: the header alone,
    then the body not at all or a trickle. The refusal must come at once and the server must
    then close the connection."""
    for name, chunk, pause in (("silent", 0, 0), ("trickle", 4096, 0.05)):
        s = socket.create_connection((HOST, port), timeout=5)
        s.sendall(post_header(port))
        t0 = time.monotonic()
        sent = [0]
        stop = threading.Event()

        def trickle():
            block = b"a" * chunk
            while not stop.is_set() and sent[0] + chunk <= BODY_LIMIT:
                try:
                    s.send(block)
                except OSError:
                    return
                sent[0] += chunk
                stop.wait(pause)

        sender = threading.Thread(target=trickle, daemon=True)
        if chunk:
            sender.start()
        status, _ = read_reply(s, t0 + 2.0)
        reply_ms = (time.monotonic() - t0) * 1000
        body_at_reply = sent[0]
        # Then the server closes: an end of stream or a reset within a few seconds.
        closed, close_ms = 0, -1
        until = time.monotonic() + 5
        while time.monotonic() < until:
            s.settimeout(max(0.01, until - time.monotonic()))
            try:
                if s.recv(65536) == b"":
                    closed = 1
                    break
            except socket.timeout:
                break
            except OSError:
                closed = 1
                break
        if closed:
            close_ms = (time.monotonic() - t0) * 1000
        stop.set()
        if chunk:
            sender.join(2)
        s.close()
        out(name + "_status", status if status is not None else "none")
        out(name + "_reply_ms", "%.0f" % reply_ms)
        out(name + "_body_sent", body_at_reply)
        out(name + "_closed", closed)
        out(name + "_close_ms", "%.0f" % close_ms if closed else "none")


def flood(port, token, pid, connections, size, seconds):
    """connections profile writes without the token at once, each with a body of up to size
    bytes sent as fast as the server takes it, for at most seconds; the resident size sampled
    every 100 ms and "/getVersion" timed beside them."""
    before = rss_kib(pid)
    timed = {"failed": 0, "times": []}
    sending = threading.Event()

    def timer():  # one call every half second while the bodies go out, at least three
        while len(timed["times"]) < 3 or (sending.is_set() and len(timed["times"]) < 100):
            ok, took = ask_version(port, token, 2.0)
            timed["failed"] += not ok
            timed["times"].append(took)
            time.sleep(0.5)

    sel = selectors.DefaultSelector()
    state = {}
    for _ in range(connections):
        try:
            s = socket.create_connection((HOST, port), timeout=5)
            s.sendall(post_header(port))
        except OSError:
            continue
        s.setblocking(False)
        state[s] = {"sent": 0, "reply": b"", "done": False}
        sel.register(s, selectors.EVENT_READ | selectors.EVENT_WRITE)
    out("opened", len(state))
    block = b"a" * 65536
    peak, next_sample = before, 0.0
    t0 = time.monotonic()
    sending.set()
    timing = threading.Thread(target=timer, daemon=True)
    timing.start()
    while time.monotonic() - t0 < seconds and any(not st["done"] for st in state.values()):
        now = time.monotonic()
        if now >= next_sample:
            peak = max(peak, rss_kib(pid))
            next_sample = now + 0.1
        for key, events in sel.select(timeout=0.1):
            s, st = key.fileobj, state[key.fileobj]
            if events & selectors.EVENT_READ:
                try:
                    part = s.recv(65536)
                except OSError:
                    part = b""
                if part:
                    st["reply"] += part
                if not part or b"\r\n\r\n" in st["reply"]:
                    # Refused (or ended): nothing more goes to this one.
                    st["done"] = True
                    sel.unregister(s)
                    continue
            if events & selectors.EVENT_WRITE:
                try:
                    st["sent"] += s.send(block[:min(len(block), size - st["sent"])])
                except BlockingIOError:
                    pass
                except OSError:
                    st["done"] = True
                    sel.unregister(s)
                    continue
                if st["sent"] >= size:
                    sel.modify(s, selectors.EVENT_READ)
    took = time.monotonic() - t0
    peak = max(peak, rss_kib(pid))
    sending.clear()
    timing.join(10)
    out_times("flood", timed["failed"], list(timed["times"]))
    refused = sum(1 for st in state.values() if st["reply"].startswith(b"HTTP/1.1 403"))
    sent_all = sum(1 for st in state.values() if st["sent"] >= size)
    body_sent = sum(st["sent"] for st in state.values())
    for s in state:
        s.close()
    time.sleep(4)
    after = rss_kib(pid)
    ok, took_after = ask_version(port, token, 2.0)
    out("refused_403", refused)
    out("sent_whole_body", sent_all)
    out("body_sent_mib", "%.1f" % (body_sent / 1048576))
    out("took_ms", "%.0f" % (took * 1000))
    out("rss_before_kib", before)
    out("rss_peak_kib", peak)
    out("rss_after_kib", after)
    out("after_ok", int(ok))
    out("after_ms", "%.1f" % (took_after * 1000))


def busytable(port, token, connections):
    """The machine's TCP table grown by connections loopback connections between two sockets
    of this client (two rows each); then the page is asked for while "/getVersion" is timed
    beside it."""
    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, 2 * connections + 256)), hard))
    listener = socket.socket()
    listener.bind((HOST, 0))
    listener.listen(connections)
    held = []
    try:
        for _ in range(connections):
            c = socket.create_connection(listener.getsockname(), timeout=5)
            a, _ = listener.accept()
            held += [c, a]
        out("connections", len(held) // 2)
        page = {}

        def ask_page():
            t0 = time.monotonic()
            try:
                s = socket.create_connection((HOST, port), timeout=60)
                s.sendall(("GET / HTTP/1.1\r\nHost: %s:%d\r\nConnection: close\r\n\r\n"
                           % (HOST, port)).encode())
                status, body = read_reply(s, t0 + 60)
                s.close()
            except OSError:
                status, body = None, b""
            page["status"] = status
            page["token"] = int(token.encode() in body)
            page["ms"] = (time.monotonic() - t0) * 1000

        t = threading.Thread(target=ask_page)
        t.start()
        time.sleep(0.2)
        failed, times = time_calls(port, token, 6, 10, 0.3)
        out_times("beside", failed, times)
        t.join(70)
        out("page_status", page.get("status"))
        out("page_token", page.get("token", 0))
        out("page_ms", "%.0f" % page.get("ms", -1))
    finally:
        # Reset rather than closed, so that no row lingers in TIME_WAIT to slow the next
        # tests' page lookups.
        for s in held:
            try:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            except OSError:
                pass
            s.close()
        listener.close()


def main(argv):
    mode, args = argv[1], argv[2:]
    if mode == "resets":
        resets(int(args[0]), args[1], int(args[2]))
    elif mode == "pipeline":
        pipeline(int(args[0]), args[1], int(args[2]), int(args[3]), int(args[4]), float(args[5]))
    elif mode == "bigpost":
        bigpost(int(args[0]))
    elif mode == "busytable":
        busytable(int(args[0]), args[1], int(args[2]))
    elif mode == "flood":
        flood(int(args[0]), args[1], int(args[2]), int(args[3]), int(args[4]), float(args[5]))
    else:
        sys.exit("abuse_client.py: unknown mode " + mode)


if __name__ == "__main__":
    main(sys.argv)
