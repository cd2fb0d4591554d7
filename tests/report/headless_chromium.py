"""Headless chromium driven over its DevTools pipe (--remote-debugging-pipe):
one browser with a throwaway profile, one page, and every event the page
raises kept for the caller to look at.

The browser runs in a process group of its own and is ended by that group,
so nothing of it outlives the caller.
"""

import base64
import json
import os
import select
import shutil
import signal
import subprocess
import time

# What the page's scripts throw: kept by the page itself from its first
# moment, before any script of the page runs.
ERROR_COLLECTOR = """
window.__pageErrors = [];
window.addEventListener('error', function (event) {
  window.__pageErrors.push(String(event.message || event.type));
}, true);
window.addEventListener('unhandledrejection', function (event) {
  window.__pageErrors.push('unhandled rejection: ' + String(event.reason));
});
"""


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class HeadlessChromium:
    def __init__(self, chromium, profile_dir, width=1280, height=900):
        self._next_id = 0
        self._buffer = b""
        self.events = []
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()
        args = [
            chromium, "--headless=new", "--remote-debugging-pipe",
            "--user-data-dir=" + profile_dir, "--no-first-run", "--no-default-browser-check",
            "--disable-gpu", "--disable-extensions", "--disable-sync",
            "--disable-background-networking", "--disable-component-update",
            "--disable-default-apps", "--mute-audio", "--hide-scrollbars",
            "--window-size=%d,%d" % (width, height),
        ]
        if os.geteuid() == 0:
            # The sandbox refuses to run as root.
            args.append("--no-sandbox")
        args.append("about:blank")

        # The browser reads its commands from descriptor 3 and writes to 4.
        # Both ends are copied above 4 first, so that neither overwrites
        # the other, and kept over exec.
        def pipe_ends():
            reading, writing = os.dup(to_browser_read), os.dup(from_browser_write)
            while min(reading, writing) <= 4:
                reading, writing = os.dup(reading), os.dup(writing)
            os.dup2(reading, 3)
            os.dup2(writing, 4)
            os.set_inheritable(3, True)
            os.set_inheritable(4, True)

        self.process = subprocess.Popen(
            args, preexec_fn=pipe_ends, close_fds=False, start_new_session=True,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Network", "Runtime", "Log"):
            self.call(domain + ".enable", session=True)
        self.call("Page.addScriptToEvaluateOnNewDocument", {"source": ERROR_COLLECTOR},
                  session=True)

    # ---- The pipe: JSON messages, each ended by a zero byte.
    def _send(self, message):
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self._to_browser, data):]

    def _receive(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("chromium did not answer")
            ready, _, _ = select.select([self._from_browser], [], [], left)
            if ready:
                chunk = os.read(self._from_browser, 1 << 20)
                if not chunk:
                    raise EOFError("chromium closed its pipe")
                self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=False, timeout=30):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self.session
        self._send(message)
        deadline = time.monotonic() + timeout
        while True:
            reply = self._receive(deadline)
            if reply.get("id") == self._next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def wait_for_event(self, method, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            event = self._receive(deadline)
            self.events.append(event)
            if event.get("method") == method:
                return event

    def settle(self, seconds):
        """Keeps the events that arrive in the next `seconds`."""
        deadline = time.monotonic() + seconds
        try:
            while True:
                self.events.append(self._receive(deadline))
        except TimeoutError:
            pass

    # ---- The page.
    def load(self, url, size=None):
        self.events = []
        if size:
            self.call("Emulation.setDeviceMetricsOverride",
                      {"width": size[0], "height": size[1], "deviceScaleFactor": 1,
                       "mobile": False}, session=True)
        self.call("Page.navigate", {"url": url}, session=True)
        self.wait_for_event("Page.loadEventFired")
        self.settle(0.3)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate",
                           {"expression": expression, "returnByValue": True}, session=True)
        if "exceptionDetails" in result:
            raise RuntimeError("evaluation failed: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def requests(self):
        return [e["params"]["request"]["url"] for e in self.events
                if e.get("method") == "Network.requestWillBeSent"]

    def errors(self):
        """The page's script errors and the browser's error-level log."""
        found = list(self.evaluate("window.__pageErrors || []"))
        for e in self.events:
            method, params = e.get("method"), e.get("params", {})
            if method == "Runtime.exceptionThrown":
                found.append("exception: %s" % params["exceptionDetails"].get("text"))
            elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
                found.append("log: %s" % params["entry"].get("text"))
            elif method == "Runtime.consoleAPICalled" and params.get("type") == "error":
                found.append("console: %s" % params.get("args"))
        return found

    def screenshot(self, path, width):
        height = self.evaluate("Math.ceil(document.documentElement.scrollHeight)")
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False},
                  session=True)
        self.settle(0.3)
        shot = self.call("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True},
                         session=True)
        with open(path, "wb") as out:
            out.write(base64.b64decode(shot["data"]))

    # ---- The end: asked to close, then what is left of its process group
    # ended while the browser's own process is not yet reaped (so that the
    # group's number cannot have passed to anyone else).
    def close(self):
        try:
            self.call("Browser.close", timeout=10)
        except (OSError, EOFError, TimeoutError, RuntimeError):
            pass
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if os.waitid(os.P_PID, self.process.pid,
                         os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None:
                break
            time.sleep(0.05)
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait(timeout=10)
        os.close(self._to_browser)
        os.close(self._from_browser)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
