"""What a hostile row sets up around a run, beyond what the harness does.

Each piece has four moments, all optional:
  prepare(prefix)                    before the run's settings are loaded
  start(prefix)                      right before the program starts
  finish(prefix, result, expected)   after the run: a list of problems
  cleanup(prefix)                    always, after the prefix's server stopped
"""

import os
import re
import shutil
import subprocess
import threading
import time
from pathlib import Path

from quorlink_e2e import logfile, runner
from quorlink_e2e.driver import DriverError, UiDriver
from quorlink_e2e.paths import REPO, windows_bin
from quorlink_e2e.scenario import ACCESS

PROGRESS_STATUS = 1001
IDCANCEL = 2
# The real simulator, and the one that lacks pciMemoryOut32.
SIMULATOR = "quorlinku.dll"
LACKING_MEMORY_OUT = Path("hostile") / "lacking_memory_out" / "quorlinku.dll"
# One that marks the trace file as soon as it is loaded, and the same built
# for x86-64, which a 32-bit process cannot load.
PLANTED = Path("hostile") / "planted" / "quorlinku.dll"
X64 = Path("hostile") / "x64" / "quorlinku.dll"
# The simulator importing qldepend.dll, and that library, which the Windows
# tree keeps out of bin/ (a Dependency piece puts it where a row wants it).
WITH_DEPENDENCY = Path("hostile") / "with_dependency" / "quorlinku.dll"
DEPENDENCY = Path("..") / "lib" / "hostile" / "dependency" / "qldepend.dll"
DEPENDENCY_NAME = "qldepend.dll"
# The simulator that holds the run at a second access too.
SECOND_HOLD = Path("hostile") / "second_hold" / "quorlinku.dll"


def dependency_loaded(windows_folder: str) -> str:
    """The note qldepend.dll writes to the trace as it is loaded."""
    return f"{DEPENDENCY_NAME}: loaded from {windows_folder}\\{DEPENDENCY_NAME}"


class Skip(Exception):
    """The row cannot be set up on this machine (said why)."""


def drive_path(prefix, windows_path: str) -> Path:
    """C:\\a\\b as a path inside the prefix."""
    if not windows_path.upper().startswith("C:\\"):
        raise ValueError(f"not on drive C: {windows_path}")
    rest = [p for p in windows_path[3:].split("\\") if p]
    return prefix.drive_c.joinpath(*rest)


class Equipment:
    def prepare(self, prefix):
        pass

    def start(self, prefix):
        pass

    def finish(self, prefix, result, expected) -> list:
        return []

    def cleanup(self, prefix):
        pass


class Folder(Equipment):
    """A folder on drive C:, made before the run; mode as chmod takes it."""

    def __init__(self, windows_path: str, mode: int = None):
        self.windows_path = windows_path
        self.mode = mode

    def prepare(self, prefix):
        path = drive_path(prefix, self.windows_path)
        path.mkdir(parents=True, exist_ok=True)
        if self.mode is not None:
            os.chmod(path, self.mode)

    def cleanup(self, prefix):
        path = drive_path(prefix, self.windows_path)
        if self.mode is not None and path.exists():
            os.chmod(path, 0o755)


class FileThere(Equipment):
    """A file that must come out of the run as it went in."""

    def __init__(self, windows_path: str, content: bytes):
        self.windows_path = windows_path
        self.content = content

    def prepare(self, prefix):
        path = drive_path(prefix, self.windows_path)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(self.content)

    def finish(self, prefix, result, expected):
        path = drive_path(prefix, self.windows_path)
        if not path.is_file():
            return [f"{self.windows_path} is no longer a file"]
        if path.read_bytes() != self.content:
            return [f"{self.windows_path} was changed: {path.read_bytes()[:80]!r}"]
        return []


class NoFile(Equipment):
    """A file that the run must not make."""

    def __init__(self, windows_path: str):
        self.windows_path = windows_path

    def finish(self, prefix, result, expected):
        path = drive_path(prefix, self.windows_path)
        return [f"{self.windows_path} was made"] if path.exists() else []


class Tmpfs(Equipment):
    """A tiny tmpfs mounted at a folder of drive C:, with `free` bytes left
    (tmpfs counts whole pages) or read-only. Needs the right to mount."""

    PAGE = 4096

    def __init__(self, windows_path: str, pages: int = 2, free: int = None,
                 read_only: bool = False):
        self.windows_path = windows_path
        self.pages = pages
        self.free = free
        self.read_only = read_only
        self.mounted = None

    def prepare(self, prefix):
        path = drive_path(prefix, self.windows_path)
        path.mkdir(parents=True, exist_ok=True)
        options = f"size={self.pages * self.PAGE},mode=0777"
        if self.read_only:
            options += ",ro"
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(path)],
                              capture_output=True, text=True, timeout=30)
        if done.returncode != 0:
            raise Skip(f"cannot mount a tmpfs (needs root): {done.stderr.strip()}")
        self.mounted = path
        if self.free is not None:
            filler = self.pages * self.PAGE - self.free
            (path / "filler").write_bytes(b"\0" * filler)
            left = os.statvfs(path)
            if left.f_bavail * left.f_frsize != self.free:
                raise Skip(f"the tmpfs kept {left.f_bavail * left.f_frsize} bytes free, "
                           f"not {self.free}")

    def cleanup(self, prefix):
        if self.mounted is None:
            return
        done = subprocess.run(["umount", str(self.mounted)], capture_output=True, timeout=30)
        if done.returncode != 0:
            subprocess.run(["umount", "-l", str(self.mounted)], capture_output=True, timeout=30)
        self.mounted = None


class LogCutShort(Equipment):
    """The log of a disk that fills: the due lines from the first, whole,
    as far as they reached the disk, then at most a cut piece of the next
    one; at least `at_least` whole lines (those written before it filled)
    and never all of them."""

    def __init__(self, windows_path: str, at_least: int):
        self.windows_path = windows_path
        self.at_least = at_least

    def finish(self, prefix, result, expected):
        path = drive_path(prefix, self.windows_path)
        if not path.is_file():
            return [f"no log at {self.windows_path}"]
        data = path.read_bytes()
        whole, _, piece = data.rpartition(b"\r\n")
        whole = whole + b"\r\n" if whole or data.startswith(b"\r\n") else b""
        texts, problems = logfile.parse(whole, result.start, result.end)
        problems = [f"log format: {p}" for p in problems]
        due = expected.log
        if texts != due[:len(texts)]:
            problems.append(f"log lines are not the first due lines: {texts[:3]}...")
        if len(texts) < self.at_least:
            problems.append(f"{len(texts)} whole lines reached the disk, expected at least "
                            f"{self.at_least}")
        if len(texts) >= len(due):
            problems.append("every line reached a full disk")
        if b"\r" in piece or b"\n" in piece:
            problems.append(f"a broken line end in the cut piece {piece!r}")
        if piece:
            # A line cut where the disk filled: the start of the next due line.
            text = piece.decode("latin-1")
            following = due[len(texts)] if len(texts) < len(due) else ""
            _, blank, rest = text.partition("] ")
            if not text.startswith("[") or (blank and not following.startswith(rest)):
                problems.append(f"the cut piece {piece!r} is not the start of {following!r}")
        return problems


class Library(Equipment):
    """A quorlinku.dll (or another library, by its own name) put in a folder
    of drive C: (the system folder, the working directory, the program's
    lone folder)."""

    def __init__(self, windows_folder: str, source: Path = Path(SIMULATOR),
                 name: str = "quorlinku.dll"):
        self.windows_folder = windows_folder
        self.source = source
        self.name = name

    def prepare(self, prefix):
        source = windows_bin() / self.source
        if not source.is_file():
            raise FileNotFoundError(f"missing {source}: build the Windows tree first")
        folder = drive_path(prefix, self.windows_folder)
        folder.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source, folder / self.name)


class Dependency(Library):
    """qldepend.dll, the library WITH_DEPENDENCY imports, put in a folder of
    drive C:."""

    def __init__(self, windows_folder: str):
        super().__init__(windows_folder, DEPENDENCY, name=DEPENDENCY_NAME)


class OnPath(Equipment):
    """A folder of drive C: put in front of the program's PATH (Wine takes
    WINEPATH from the environment for that)."""

    def __init__(self, windows_folder: str):
        self.windows_folder = windows_folder
        self.before = None

    def start(self, prefix):
        self.before = os.environ.get("WINEPATH")
        os.environ["WINEPATH"] = self.windows_folder

    def cleanup(self, prefix):
        if self.before is None:
            os.environ.pop("WINEPATH", None)
        else:
            os.environ["WINEPATH"] = self.before


def run_mark_name() -> str:
    """The name of the mutex that marks a running run on the machine."""
    header = (REPO / "front" / "windows" / "instance_lock_win32.h").read_text()
    return re.search(r'kMutexName = L"([^"]*)"', header).group(1).replace("\\\\", "\\")


class MarkTaken(Equipment):
    """Another program holds an event of the run mark's name through the
    run: no mutex of that name can be made or opened, which cannot be told
    from a run holding the mark, so the start is refused as then."""

    def __init__(self):
        self.driver = None

    def start(self, prefix):
        self.driver = UiDriver(prefix).__enter__()
        self.driver.hold_object("event", run_mark_name())

    def cleanup(self, prefix):
        if self.driver is not None:
            self.driver.__exit__(None, None, None)
            self.driver = None


class MarkAbandoned(Equipment):
    """A run killed while it holds the mark, and another program holding a
    handle to the mark all the while: the mutex outlives the run, abandoned
    rather than freed, and the row's start must take it and run."""

    # The first run is held at its search's first read, the mark taken.
    HOLD = "in32 00:00.0 000"

    def __init__(self):
        self.driver = None
        self.first = None

    def start(self, prefix):
        drive = prefix.drive_c
        for folder in ("run", "scenario"):
            (drive / folder).mkdir(exist_ok=True)
        runner.let_go(prefix)
        env = {"QUORLINKU_HOLD": self.HOLD,
               "QUORLINKU_HOLD_FILE": prefix.windows_path(runner.hold_file(prefix))}
        self.driver = UiDriver(prefix).__enter__()
        self.first = prefix.start([windows_bin() / runner.PROGRAM], cwd=drive / "run",
                                  extra_env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = self.driver.wait_progress(Holding.WINDOW_MS)
        if window is None or not runner.wait_for_hold(prefix):
            raise RuntimeError(f"the first run never reached {self.HOLD}")
        self.driver.hold_object("mutex", run_mark_name())
        self.first.kill()
        self.first.wait(10)
        runner.let_go(prefix)
        if not self.driver.wait_gone(window, 10000):
            raise RuntimeError("the killed run's window stayed")

    def cleanup(self, prefix):
        if self.first is not None and self.first.poll() is None:
            self.first.kill()
            self.first.wait(10)
        if self.driver is not None:
            self.driver.__exit__(None, None, None)
            self.driver = None


class Holding(Equipment):
    """Equipment that acts at one point of the run: the simulated library
    holds the access `hold` (as the trace writes it up to " = ") until the
    piece lets it go, so the moment never depends on how fast anything is.
    One piece holds at most, from a UI driver of its own while the
    harness's driver follows the run."""

    WINDOW_MS = 20000

    def __init__(self, hold: str):
        if not ACCESS.match(hold):
            raise ValueError(f"hold {hold!r} is no access as the trace writes it")
        self.hold = hold
        self.problems = []
        self.thread = None

    def start(self, prefix):
        self.thread = threading.Thread(target=self._run, args=(prefix,), daemon=True)
        self.thread.start()

    def _run(self, prefix):
        try:
            with UiDriver(prefix) as ui:
                self.act(prefix, ui)
        except DriverError as failure:
            self.problems.append(f"at {self.hold}: {failure}")
        finally:
            # Whatever went wrong, the run must not wait for the bound.
            runner.let_go(prefix)

    def act(self, prefix, ui):
        """Waits for the hold, does its part, lets the run go on."""
        raise NotImplementedError

    def finish(self, prefix, result, expected):
        if self.thread is not None:
            self.thread.join(60)
            if self.thread.is_alive():
                self.problems.append(f"at {self.hold}: the driver never ended")
        return self.problems


class CancelAt(Holding):
    """Presses Cancel on the progress window while the run stands at `hold`;
    the status line must then read `status`. (Cancel as soon as the window
    shows is the harness's own Answer(Window.PROGRESS, Close.CANCEL).)"""

    def __init__(self, status: str, hold: str):
        super().__init__(hold)
        self.status = status

    def _window_at_hold(self, prefix, ui):
        """The progress window and its status text once the run stands at
        the hold; None (the problem kept) when either never came."""
        hwnd = ui.wait_progress(self.WINDOW_MS)
        if hwnd is None:
            self.problems.append("Cancel: the progress window never showed")
            return None
        if not runner.wait_for_hold(prefix):
            self.problems.append(f"Cancel: the run never reached {self.hold}")
            return None
        return hwnd, ui.text(hwnd, PROGRESS_STATUS)

    def act(self, prefix, ui):
        seen = self._window_at_hold(prefix, ui)
        if seen is None:
            return
        hwnd, text = seen
        if not text.startswith(self.status):
            self.problems.append(f"Cancel: at {self.hold} the status reads {text!r}, "
                                 f"not {self.status!r}...")
        ui.click(hwnd, IDCANCEL)
        runner.let_go(prefix)
        if not ui.wait_gone(hwnd, 10000):
            self.problems.append("Cancel: the progress window stayed")


def second_hold_file(prefix) -> Path:
    """The file SECOND_HOLD makes when it reaches its access, and waits on
    until it is deleted."""
    return prefix.drive_c / "scenario" / "second_hold"


class CancelBeforeStatus(CancelAt):
    """Presses Cancel while the run stands at `hold`, the last access before
    the status text `status` (not shown yet); SECOND_HOLD, which the row puts
    beside the program, holds the run again at `after`, the first access
    after that text's pause. Nothing of the window happens between the text
    and `after`, and the pause holds the thread: a new status text handles
    the waiting messages as it paints, so at `after` the window is gone, not
    open through the pause."""

    VARIABLES = ("QUORLINKU_SECOND_HOLD", "QUORLINKU_SECOND_HOLD_FILE")
    # At `after` the run stands still: the window is gone by then, or stays.
    SEEN_MS = 2000

    def __init__(self, status: str, hold: str, after: str):
        super().__init__(status, hold)
        if not ACCESS.match(after):
            raise ValueError(f"after {after!r} is no access as the trace writes it")
        self.after = after
        self.saved = {}

    def start(self, prefix):
        second_hold_file(prefix).unlink(missing_ok=True)
        values = (self.after, prefix.windows_path(second_hold_file(prefix)))
        for name, value in zip(self.VARIABLES, values):
            self.saved[name] = os.environ.get(name)
            os.environ[name] = value
        super().start(prefix)

    def act(self, prefix, ui):
        try:
            self._press_and_look(prefix, ui)
        finally:
            second_hold_file(prefix).unlink(missing_ok=True)

    def _press_and_look(self, prefix, ui):
        seen = self._window_at_hold(prefix, ui)
        if seen is None:
            return
        hwnd, text = seen
        if text.startswith(self.status):
            self.problems.append(f"at {self.hold} the status already reads {text!r}: the "
                                 f"hold is not before the text")
        ui.click(hwnd, IDCANCEL)
        runner.let_go(prefix)
        if not _wait_for(second_hold_file(prefix), runner.HOLD_MS):
            self.problems.append(f"the run never reached {self.after}")
        elif not ui.wait_gone(hwnd, self.SEEN_MS):
            self.problems.append(
                f"Cancel, pressed right before the status text {self.status!r}, still waits "
                f"at {self.after}, after the text's pause: the text did not handle the "
                f"waiting messages")

    def cleanup(self, prefix):
        for name, value in self.saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value


def _wait_for(path: Path, ms: int) -> bool:
    deadline = time.monotonic() + ms / 1000
    while not path.exists():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


class LogLocked(Holding):
    """While the run stands at `hold`, another program tries to open the
    log, sharing everything, to read, to write and to delete it: the run
    holds its log for itself, so each try must meet a sharing violation."""

    ERROR_SHARING_VIOLATION = 32
    ACCESSES = ("read", "write", "delete")

    def __init__(self, windows_path: str, hold: str):
        super().__init__(hold)
        self.windows_path = windows_path

    def act(self, prefix, ui):
        if not runner.wait_for_hold(prefix):
            self.problems.append(f"the run never reached {self.hold}")
            return
        for access in self.ACCESSES:
            code = ui.try_open(self.windows_path, access)
            if code != self.ERROR_SHARING_VIOLATION:
                self.problems.append(
                    f"another program's open of {self.windows_path} to {access} it, at "
                    f"{self.hold}: error {code}, not a sharing violation "
                    f"({self.ERROR_SHARING_VIOLATION})")
