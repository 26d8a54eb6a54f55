"""A private Wine prefix for one test run: made fresh, every call bounded by a
timeout, its wineserver stopped at the end."""

import collections
import os
import pathlib
import shutil
import subprocess
import tempfile

# Wine's first start builds the whole prefix; later calls are quick.
BOOT_TIMEOUT = 180
CALL_TIMEOUT = 120


class WineError(RuntimeError):
    pass


RegKey = collections.namedtuple("RegKey", "values subkeys")


class WinePrefix:
    def __init__(self, root):
        self.root = pathlib.Path(root).resolve()
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": str(self.root),
            # No Mono or Gecko download prompts in a prefix nobody sees.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "WINEDEBUG": "-all",
        })
        # Nothing here opens a window unless a caller hands a display in.
        self.env.pop("DISPLAY", None)
        self.server_started = False

    # -- life cycle -----------------------------------------------------
    def create(self):
        if self.root.exists():
            shutil.rmtree(self.root)
        self.root.parent.mkdir(parents=True, exist_ok=True)
        self._call(["wineboot", "-i"], BOOT_TIMEOUT)
        # wineboot returns while the prefix is still being written; wait for
        # its server to finish, or the first msiexec can fail.
        self._call(["wineserver", "-w"], BOOT_TIMEOUT)
        # A persistent server spares every later call the start-up.
        self._call(["wineserver", "-p"], CALL_TIMEOUT)
        self.server_started = True
        self.reg_add(r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", "REG_DWORD", "0")
        self.reg_add(r"HKCU\Software\Wine\X11 Driver", "Managed", "REG_SZ", "N")

    def close(self):
        if self.server_started:
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=CALL_TIMEOUT,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.server_started = False

    def __enter__(self):
        self.create()
        return self

    def __exit__(self, *exc):
        self.close()

    # -- running --------------------------------------------------------
    def run(self, args, timeout=CALL_TIMEOUT, cwd=None, extra_env=None):
        """Runs wine with args; returns the Result, whatever its code."""
        env = dict(self.env)
        env.update(extra_env or {})
        return _execute(["wine"] + list(args), env, timeout, cwd)

    def msiexec(self, *args):
        """Returns msiexec's exit code: 0 on success, the installer's error else."""
        return self.run(["msiexec"] + list(args)).returncode

    # -- paths ----------------------------------------------------------
    @property
    def drive_c(self):
        return self.root / "drive_c"

    def is_64bit(self):
        return (self.drive_c / "Program Files (x86)").is_dir()

    def program_files_x86(self):
        """Where a 32-bit package lands: (x86) only exists in a 64-bit prefix."""
        name = "Program Files (x86)" if self.is_64bit() else "Program Files"
        return self.drive_c / name

    @staticmethod
    def windows_path(path):
        """The Z: name of a host path (Z: is the host root in a new prefix)."""
        return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")

    def host_path(self, windows_path):
        """The host path of a C: path."""
        drive, _, rest = windows_path.partition(":")
        if drive.upper() != "C":
            raise ValueError("only C: paths map into the prefix: " + windows_path)
        parts = [p for p in rest.split("\\") if p]
        return self.drive_c.joinpath(*parts)

    # -- registry (always the 32-bit view, the one our program sees) -----
    def reg_add(self, key, name, kind, data):
        self._call(["wine", "reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f",
                    "/reg:32"], CALL_TIMEOUT)

    def reg_query(self, key):
        """RegKey of key's values {name: data} (DWORDs as int) and the names of
        its subkeys, or None when the key does not exist."""
        result = self.run(["reg", "query", key, "/reg:32"])
        if result.returncode != 0:
            return None
        return parse_reg_query(result.stdout, key)

    def reg_query_tree(self, key):
        """Every key below key (inclusive), {full key name: {value: data}}."""
        result = self.run(["reg", "query", key, "/s", "/reg:32"])
        if result.returncode != 0:
            return {}
        tree, current = {}, None
        for line in result.stdout.splitlines():
            if line.startswith("HKEY_"):
                current = tree.setdefault(line.strip(), {})
            elif current is not None and line.startswith("    "):
                name, value = parse_value_line(line)
                current[name] = value
        return tree

    def _call(self, args, timeout):
        result = _execute(args, self.env, timeout)
        if result.returncode != 0:
            raise WineError("%s failed (%d): %s" % (" ".join(args), result.returncode,
                                                     result.stderr.strip()[-500:]))
        return result


Result = collections.namedtuple("Result", "returncode stdout stderr")


def _execute(args, env, timeout, cwd=None):
    # Files, not pipes: Wine's background processes (services, explorer)
    # inherit the output handles and would keep a pipe open for ever.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.run(args, env=env, cwd=cwd, timeout=timeout,
                                 stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        out.seek(0)
        err.seek(0)
        return Result(process.returncode, out.read().decode(errors="replace"),
                      err.read().decode(errors="replace"))


def parse_value_line(line):
    # "    name    REG_TYPE    data": reg separates the fields by four blanks.
    fields = line.strip().split("    ")
    name = fields[0]
    kind = fields[1] if len(fields) > 1 else ""
    data = fields[2] if len(fields) > 2 else ""
    if kind == "REG_DWORD":
        return name, int(data, 16)
    return name, data


def parse_reg_query(text, key):
    values, subkeys = {}, []
    for line in text.splitlines():
        if line.startswith("    "):
            name, value = parse_value_line(line)
            values[name] = value
        elif line.startswith("HKEY_") and line.strip().lower() != expand_root(key).lower():
            subkeys.append(line.strip().rsplit("\\", 1)[-1])
    return RegKey(values, subkeys)


def expand_root(key):
    root, _, rest = key.partition("\\")
    long_names = {"HKLM": "HKEY_LOCAL_MACHINE", "HKCU": "HKEY_CURRENT_USER"}
    return long_names.get(root.upper(), root) + ("\\" + rest if rest else "")
