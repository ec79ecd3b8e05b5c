#!/usr/bin/env python3
"""scripts/demo-server as the program meets it: a real process on a free loopback port, real requests."""

import http.client
import os
import queue
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import uuid

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SERVER = os.path.join(ROOT, "scripts", "demo-server")
WEB = os.path.join(ROOT, "web")
DEADLINE = 10.0


class DemoServer:
    """The server started on port 0; its stderr lines are gathered as they come."""

    def __init__(self, test, *args):
        self.proc = subprocess.Popen([sys.executable, SERVER, "--port", "0"] + list(args),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     text=True, errors="replace")
        test.addCleanup(self.kill)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._pump, daemon=True).start()
        line = self.wait_for("listening on http://")
        test.assertIsNotNone(line, "no 'listening on' line: %r" % self.seen)
        address = line.split("http://", 1)[1].split("/", 1)[0]
        self.host, port = address.rsplit(":", 1)
        self.port = int(port)

    def _pump(self):
        for line in self.proc.stderr:
            self.lines.put(line.rstrip("\n"))

    def wait_for(self, text):
        end = time.monotonic() + DEADLINE
        for line in self.seen:
            if text in line:
                return line
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                break
            self.seen.append(line)
            if text in line:
                return line
        return None

    def get(self, path, agent="Quorvex-client-v3.0.1-", method="GET"):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=DEADLINE)
        try:
            conn.putrequest(method, path, skip_accept_encoding=True)
            conn.putheader("User-Agent", agent)
            conn.endheaders()
            reply = conn.getresponse()
            return reply.status, dict(reply.getheaders()), reply.read()
        finally:
            conn.close()

    def stop(self, signum):
        self.proc.send_signal(signum)
        try:
            return self.proc.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stderr.close()


def page(name):
    with open(os.path.join(WEB, "Quorvex", name), "rb") as f:
        return f.read()


class DemoServerTest(unittest.TestCase):
    def test_routes_by_query_and_logs_the_user_agent(self):
        server = DemoServer(self, "--root", WEB)
        self.assertEqual(server.host, "127.0.0.1", "binds this machine only unless told otherwise")
        cases = [
            ("/Quorvex/", 200, "index.html"),
            ("/Quorvex/?equip", 200, "equip.html"),
            ("/Quorvex/?cast", 200, "cast.html"),
            ("/Quorvex/?equip&t=5", 200, "equip.html"),
            ("/Quorvex/index.html", 200, "index.html"),
            ("/Quorvex/?nope", 404, None),
            ("/Quorvex/?castle", 404, None),
            ("/", 404, None),
            ("/other/", 404, None),
            ("/Quorvex/missing.html", 404, None),
            ("/Quorvex/../scripts/demo-server", 404, None),
            ("/Quorvex/%2e%2e/%2e%2e/scripts/demo-server", 404, None),
            ("/Quorvex/..%2f..%2fscripts%2fdemo-server", 404, None),
            ("/Quorvex/%5c..%5c..%5cscripts%5cdemo-server", 404, None),
        ]
        for path, status, name in cases:
            with self.subTest(path=path):
                tag = uuid.uuid4().hex[:12].upper()
                got, headers, body = server.get(path, agent="Quorvex-client-v3.0.1-" + tag)
                self.assertEqual(got, status)
                if name:
                    self.assertEqual(body, page(name))
                    self.assertTrue(headers["Content-Type"].startswith("text/html"))
                line = server.wait_for(tag)
                self.assertIsNotNone(line, "request not logged with its user agent")
                self.assertIn(str(status), line)

        status, headers, body = server.get("/Quorvex/?equip", method="HEAD")
        self.assertEqual((status, body), (200, b""))
        self.assertEqual(int(headers["Content-Length"]), len(page("equip.html")))
        status, headers, _ = server.get("/Quorvex?cast")
        self.assertEqual((status, headers.get("Location")), (301, "/Quorvex/?cast"))

    def test_stops_cleanly_on_each_signal(self):
        for signum in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=signum.name):
                server = DemoServer(self)
                self.assertEqual(server.get("/Quorvex/")[0], 200)
                self.assertEqual(server.stop(signum), 0)
                self.assertIsNotNone(server.wait_for("stopping"))
                self.assertFalse(any("Traceback" in line for line in server.seen), server.seen)

    def test_refuses_a_root_without_the_pages(self):
        with tempfile.TemporaryDirectory() as empty:
            os.makedirs(os.path.join(empty, "Quorvex"))
            with open(os.path.join(empty, "Quorvex", "index.html"), "w") as f:
                f.write("<title>x</title>")
            done = subprocess.run([sys.executable, SERVER, "--port", "0", "--root", empty],
                                  capture_output=True, text=True, timeout=DEADLINE)
        self.assertEqual(done.returncode, 2)
        self.assertIn("equip.html", done.stderr)
        self.assertIn("cast.html", done.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
