#!/usr/bin/env python3
"""kyld-cloud serving HTTPS on its own, attacked the ways a hostile client can without a key.

Each row of the table runs one attack against a fresh peak-memory mark of the server. While the
attack runs, a normal request must be answered within a second; afterwards the server must still
serve, its peak resident size must not have grown past the row's bound, the attack must have got
the answer expected, and the records stored before must all still be there.

    attacks_test.py KYLD KYLD_CLOUD DEV_CERT DEV_KEY KEYS_DIR
"""
import os
import socket
import sqlite3
import ssl
import subprocess
import sys
import tempfile
import threading
import time

KYLD, CLOUD, CERT, KEY, KEYS = sys.argv[1:6]
MiB = 1 << 20
# Under the sanitizers freed memory stays in quarantine: peak sizes are reported, not judged.
SANITIZED = os.environ.get("KYLD_SANITIZED") == "1"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Cloud:
    def __init__(self, work):
        self.port = free_port()
        self.db = os.path.join(work, "cloud.db")
        self.api_key = os.urandom(16).hex()
        with open(os.path.join(work, "api-keys"), "w") as f:
            f.write(self.api_key + "\n")
        self.log = open(os.path.join(work, "cloud.log"), "w")
        self.process = subprocess.Popen(
            [CLOUD, "--listen", f"127.0.0.1:{self.port}", "--db", self.db, "--tls-cert", CERT, "--tls-key", KEY,
             "--keys", KEYS, "--api-keys", os.path.join(work, "api-keys"), "--policy", "any",
             "--body-seconds", "4", "--without-video-evidence"], stderr=self.log)
        self.tls = ssl.create_default_context(cafile=CERT)
        for _ in range(100):
            if self.healthy(timeout=1):
                return
            time.sleep(0.1)
        raise SystemExit("FAIL: the cloud did not start")

    def connect(self, timeout=10):
        raw = socket.create_connection(("127.0.0.1", self.port), timeout=timeout)
        return self.tls.wrap_socket(raw, server_hostname="127.0.0.1")

    def healthy(self, timeout):
        try:
            with self.connect(timeout) as s:
                s.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                return read_status(s) == 200
        except OSError:
            return False

    def peak_kib(self):
        with open(f"/proc/{self.process.pid}/status") as f:
            return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))

    def reset_peak(self):
        # Writing 5 resets the peak resident size to the current one.
        with open(f"/proc/{self.process.pid}/clear_refs", "w") as f:
            f.write("5")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)


def read_status(s):
    head = b""
    while b"\r\n" not in head:
        chunk = s.recv(4096)
        if not chunk:
            return None
        head += chunk
    return int(head.split(b" ")[1])


def request_status(s, head, body_chunks=()):
    """Sends a request head and body pieces; the status answered, or None when closed unanswered."""
    try:
        s.sendall(head)
        for piece in body_chunks:
            s.sendall(piece)
        return read_status(s)
    except OSError:
        try:
            return read_status(s)
        except OSError:
            return None


# --- the attacks: each returns what the server answered --------------------------------------

def chunked_flood(cloud):
    def chunks():
        piece = b"A" * MiB
        for _ in range(200):
            yield b"%x\r\n" % len(piece) + piece + b"\r\n"
        yield b"0\r\n\r\n"
    with cloud.connect() as s:
        return request_status(s, b"POST /clc/push HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                                 b"Content-Type: application/x-www-form-urlencoded\r\n\r\n", chunks())


def body_until_close(cloud):
    with cloud.connect() as s:
        return request_status(s, b"POST /clc/push HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n",
                              (b"req=" + b"A" * MiB for _ in range(135)))


def post_without_length(cloud):
    with cloud.connect(timeout=3) as s:
        return request_status(s, b"POST /livingdetection/init HTTP/1.1\r\nHost: x\r\n\r\ninitMsg=x")


def header_flood(cloud):
    lines = b"".join(b"X-Flood-%d: %s\r\n" % (i, b"v" * 40) for i in range(20000))
    with cloud.connect() as s:
        return request_status(s, b"GET /healthz HTTP/1.1\r\nHost: x\r\n" + lines + b"\r\n")


def oversized_length(cloud):
    with cloud.connect() as s:
        return request_status(s, b"POST /livingdetection/rpverifyh5/public/uploadVerifyMsg HTTP/1.1\r\nHost: x\r\n"
                                 b"Content-Length: 4000000000\r\n\r\n", [b"token=" + b"A" * MiB])


def multipart_body(cloud):
    body = (b"--b\r\nContent-Disposition: form-data; name=\"req\"\r\n\r\nvalue\r\n--b--\r\n")
    with cloud.connect() as s:
        return request_status(s, b"POST /clc/push HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                                 b"Content-Length: %d\r\n\r\n" % len(body) + body)


def trickled_body(cloud):
    with cloud.connect(timeout=20) as s:
        s.sendall(b"POST /clc/push HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                  b"Content-Length: 100000\r\n\r\nreq=")
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            try:
                s.sendall(b"A")
            except OSError:
                break
            s.settimeout(0.5)
            try:
                return read_status(s)
            except socket.timeout:
                pass
            s.settimeout(20)
        return None


def idle_connections(cloud):
    idle = [socket.create_connection(("127.0.0.1", cloud.port)) for _ in range(80)]
    time.sleep(3)
    for s in idle:
        s.close()
    return "held"


def trickled_heads(cloud):
    # Each connection finishes its TLS handshake, then sends its request head a byte at a time.
    connections = [cloud.connect(timeout=20) for _ in range(40)]
    head = b"GET /healthz HTTP/1.1\r\nHost: x\r\n"
    for byte in range(6):
        for s in connections:
            s.sendall(head[byte:byte + 1])
        time.sleep(0.5)
    for s in connections:
        s.close()
    return "held"


def tls_handshakes_left_open(cloud):
    raw = [socket.create_connection(("127.0.0.1", cloud.port)) for _ in range(40)]
    for s in raw:
        s.sendall(b"\x16\x03\x01")  # the start of a TLS record, and then nothing
    time.sleep(3)
    for s in raw:
        s.close()
    return "held"


def video_flood(cloud):
    # 66 session videos of 40 MiB at once from one address, more than the workers: all but the
    # address's share are refused from their headers, their bodies never kept, their
    # connections ended, so they hold no worker for long.
    head = (b"POST /livingdetection/rpverifyh5/public/uploadSessionVideo HTTP/1.1\r\nHost: x\r\n"
            b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n" % (40 * MiB))
    connections = []
    refused = 0
    try:
        for _ in range(66):
            connections.append(cloud.connect(timeout=20))
            try:
                connections[-1].sendall(head + b"token=x&sessionVideo=" + b"A" * MiB)
            except OSError:
                pass  # ended by the server before the start of the body was sent
        for s in connections:
            s.settimeout(2)
            try:
                refused += read_status(s) == 429
            except OSError:
                pass
    finally:
        for s in connections:
            s.close()
    return "refused at once" if refused >= 64 else f"{refused} refused at once"


# name, attack, the answers expected, peak resident growth allowed (MiB)
ATTACKS = [
    # Held up to the 48 MiB body limit, in a buffer grown by doubling.
    ("200 MiB chunked body", chunked_flood, {413, None}, 80),
    ("135 MiB HTTP/1.0 body until close", body_until_close, {411, None}, 16),
    ("POST without a length", post_without_length, {411}, 16),
    ("20,000 header lines", header_flood, {431, 400, None}, 32),
    ("Content-Length of 4 GB", oversized_length, {413, None}, 16),
    ("multipart body", multipart_body, {415}, 16),
    ("body trickled past the deadline", trickled_body, {408, None}, 16),
    ("80 idle connections", idle_connections, {"held"}, 16),
    ("40 request heads trickled", trickled_heads, {"held"}, 32),
    ("40 TLS handshakes left open", tls_handshakes_left_open, {"held"}, 16),
    ("66 session videos of 40 MiB at once", video_flood, {"refused at once"}, 16),
]


def record_count(db):
    with sqlite3.connect(db) as c:
        return c.execute("select count(*) from kyld_records").fetchone()[0]


def one_session(cloud, work):
    env = dict(os.environ, KYLD_CLOUD_CA=CERT, KYLD_CLOUD_API_KEY=cloud.api_key)
    out = subprocess.run([KYLD, "session", "--living-type", "2", "--source", "virtual", "--cloud",
                          f"https://127.0.0.1:{cloud.port}", "--out", os.path.join(work, "session")],
                         env=env, capture_output=True, text=True, timeout=300)
    return '"verdict":"pass"' in out.stdout


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        cloud = Cloud(work)
        try:
            if not one_session(cloud, work):
                raise SystemExit("FAIL: the session before the attacks did not pass")
            records = record_count(cloud.db)
            for number, (name, attack, expected, bound_mib) in enumerate(ATTACKS, 1):
                cloud.reset_peak()
                base = cloud.peak_kib()
                answered = {}
                worker = threading.Thread(target=lambda: answered.setdefault("status", attack(cloud)))
                worker.start()
                time.sleep(0.5)
                started = time.monotonic()
                healthy = cloud.healthy(timeout=5)
                waited = time.monotonic() - started
                worker.join(60)
                growth_mib = (cloud.peak_kib() - base) / 1024
                problems = []
                if worker.is_alive():
                    problems.append("the attack did not end")
                if not healthy or waited > 1.0:
                    problems.append(f"a normal request waited {waited:.2f} s (answered: {healthy})")
                if answered.get("status") not in expected:
                    problems.append(f"answered {answered.get('status')}, expected one of {sorted(map(str, expected))}")
                if growth_mib > bound_mib and not SANITIZED:
                    problems.append(f"peak resident size grew {growth_mib:.0f} MiB (bound {bound_mib})")
                if cloud.process.poll() is not None:
                    problems.append("the server died")
                    print(f"not ok {number} - {name}: {'; '.join(problems)}")
                    return 1
                status = "ok" if not problems else "not ok"
                failures += bool(problems)
                print(f"{status} {number} - {name}: answered {answered.get('status')}, normal request in "
                      f"{waited * 1000:.0f} ms, peak +{growth_mib:.1f} MiB" + (f" ({'; '.join(problems)})" if problems else ""))
            if record_count(cloud.db) != records:
                print("not ok - records were lost")
                failures += 1
            if not one_session(cloud, work):
                print("not ok - a session after the attacks did not pass")
                failures += 1
        finally:
            cloud.stop()
            cloud.log.close()
            if failures:
                print(open(os.path.join(work, "cloud.log")).read()[-3000:], file=sys.stderr)
    print(f"{len(ATTACKS) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
