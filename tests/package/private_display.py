"""A private Xvfb for the one step that opens windows. -displayfd lets the
server pick a free number itself, so parallel tests never race for one."""

import os
import select
import subprocess

START_TIMEOUT = 30


class PrivateDisplay:
    def __init__(self):
        self.process = None
        self.name = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        try:
            number = self._read_number(read_end)
        finally:
            os.close(read_end)
        self.name = ":" + number
        return self

    def _read_number(self, fd):
        text = b""
        while not text.endswith(b"\n"):
            ready, _, _ = select.select([fd], [], [], START_TIMEOUT)
            chunk = os.read(fd, 16) if ready else b""
            if not chunk:
                self.__exit__()
                raise RuntimeError("Xvfb did not start")
            text += chunk
        return text.decode().strip()

    def __exit__(self, *exc):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
