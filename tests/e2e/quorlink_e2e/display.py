"""A private X display (Xvfb) and screenshots of it."""

import ctypes
import os
import signal
import subprocess
from pathlib import Path

_PR_SET_PDEATHSIG = 1
SCREEN = (1280, 1024, 24)


def die_with_parent():
    """preexec_fn: the child gets SIGTERM when the harness dies, so a killed
    test leaves no server running."""
    try:
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)
    except OSError:
        pass


class Xvfb:
    """Starts Xvfb on a display number it picks itself (-displayfd), so that
    parallel tests never collide. Use as a context manager; .name is ":N"."""

    def __init__(self):
        self.size = SCREEN
        self.process = None
        self.name = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        width, height, depth = self.size
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x{depth}",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=die_with_parent)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        return self

    def __exit__(self, *exc):
        if self.process:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()


def reachable(name: str) -> bool:
    """True when an X server answers on the display."""
    try:
        return subprocess.run(["xdpyinfo", "-display", name], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def screenshot(display: str, path: Path):
    """The whole screen of the display, as a PNG file."""
    path.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["import", "-display", display, "-window", "root", str(path)],
                   check=True, timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def crop_colours(image: Path, x: int, y: int, width: int, height: int) -> int:
    """Number of distinct colours in a rectangle of the image."""
    out = subprocess.run(
        ["convert", str(image), "-crop", f"{width}x{height}+{x}+{y}", "+repage",
         "-format", "%k", "info:"],
        check=True, timeout=30, capture_output=True, text=True).stdout
    return int(out.strip() or 0)


def crop(image: Path, x: int, y: int, width: int, height: int, out: Path):
    subprocess.run(["convert", str(image), "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                    str(out)], check=True, timeout=30)
