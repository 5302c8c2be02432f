"""A small client of the web engine's DevTools protocol over a loopback WebSocket: enough to
evaluate scripts in the map page (standard library only)."""

import base64
import json
import os
import socket
import struct
import time
import urllib.request


class DevToolsClient:
    """Attached to the first page the DevTools endpoint on 127.0.0.1:`port` lists; waits up to
    `timeout` s for one to appear."""

    def __init__(self, port, timeout=30):
        deadline = time.monotonic() + timeout
        url = None
        while url is None:
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d/json" % port, timeout=5) as answer:
                    targets = json.loads(answer.read())
                pages = [t for t in targets if t.get("type") == "page" and "webSocketDebuggerUrl" in t]
                if pages:
                    url = pages[0]["webSocketDebuggerUrl"]
            except (OSError, ValueError):
                pass
            if url is None:
                if time.monotonic() > deadline:
                    raise RuntimeError("no page on the DevTools port %d" % port)
                time.sleep(0.2)
        host_port, path = url[len("ws://"):].split("/", 1)
        host, page_port = host_port.rsplit(":", 1)
        if host not in ("127.0.0.1", "localhost"):
            raise RuntimeError("the DevTools endpoint is not on loopback: %s" % host)
        self._socket = socket.create_connection((host, int(page_port)), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self._socket.sendall(("GET /%s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                              % (path, host_port, key)).encode())
        answer = b""
        while b"\r\n\r\n" not in answer:
            chunk = self._socket.recv(4096)
            if not chunk:
                raise RuntimeError("the DevTools endpoint closed the connection")
            answer += chunk
        if b" 101 " not in answer.split(b"\r\n", 1)[0]:
            raise RuntimeError("the DevTools endpoint refused the WebSocket")
        self._pending = answer.split(b"\r\n\r\n", 1)[1]
        self._id = 0

    def close(self):
        self._socket.close()

    def _read_exactly(self, count):
        while len(self._pending) < count:
            chunk = self._socket.recv(65536)
            if not chunk:
                raise EOFError("the DevTools connection closed")
            self._pending += chunk
        out, self._pending = self._pending[:count], self._pending[count:]
        return out

    def _read_message(self):
        data = b""
        while True:
            head = self._read_exactly(2)
            final, length = head[0] & 0x80, head[1] & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read_exactly(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read_exactly(8))[0]
            data += self._read_exactly(length)
            if final:
                return data.decode("utf-8", "replace")

    def call(self, method, params=None, timeout=120):
        """Sends one command and returns its answer; events that arrive meanwhile are dropped."""
        self._id += 1
        message = json.dumps({"id": self._id, "method": method, "params": params or {}}).encode()
        mask = os.urandom(4)
        length = len(message)
        if length < 126:
            head = bytes([0x81, 0x80 | length])
        elif length < 65536:
            head = bytes([0x81, 0x80 | 126]) + struct.pack(">H", length)
        else:
            head = bytes([0x81, 0x80 | 127]) + struct.pack(">Q", length)
        self._socket.settimeout(timeout)
        self._socket.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(message)))
        while True:
            answer = json.loads(self._read_message())
            if answer.get("id") == self._id:
                return answer

    def evaluate(self, expression, timeout=120, await_promise=False):
        """The value of `expression` in the page (awaited when it is a promise and asked to)."""
        answer = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": await_promise}, timeout)
        result = answer.get("result", {})
        if "exceptionDetails" in result:
            raise RuntimeError("the page threw: %s" % result["exceptionDetails"].get("text", "?"))
        return result.get("result", {}).get("value")
