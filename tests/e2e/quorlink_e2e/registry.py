"""Registry settings of a scenario, written as a REGEDIT4 text."""

from dataclasses import dataclass, field

ROOT_KEY = r"HKEY_LOCAL_MACHINE\SOFTWARE\Vexmoor"
BASE_KEY = ROOT_KEY + r"\Quorlink"
BASE_KEY_SHORT = r"HKLM\SOFTWARE\Vexmoor\Quorlink"

# The folder that receives the log in most scenarios.
INSTALL_DIR = "C:\\quorlink"


@dataclass
class Settings:
    """`base`: values of the base key, or None for no base key at all.
    `devices`: per-device keys, {"12343B7D": {"isTesk": 1}}.
    A value is an int (REG_DWORD), a str (REG_SZ), bytes (REG_BINARY) or
    (type number, bytes) for a raw value of any type."""
    base: dict = field(default_factory=lambda: {"InstallDir": INSTALL_DIR})
    devices: dict = field(default_factory=dict)

    def reg_text(self) -> str:
        """Clears every Vexmoor key, then writes these settings."""
        out = ["REGEDIT4", "", f"[-{ROOT_KEY}]", ""]
        if self.base is not None:
            out += [f"[{BASE_KEY}]"] + [_value(k, v) for k, v in self.base.items()] + [""]
            for ident, values in self.devices.items():
                out += [f"[{BASE_KEY}\\{ident}]"] + [_value(k, v) for k, v in values.items()] + [""]
        return "\n".join(out) + "\n"


def _value(name, value) -> str:
    if isinstance(value, bool) or not isinstance(value, (int, str, bytes, tuple)):
        raise TypeError(f"{name}: unsupported value {value!r}")
    if isinstance(value, int):
        return f'"{name}"=dword:{value & 0xFFFFFFFF:08x}'
    if isinstance(value, str):
        escaped = value.replace("\\", "\\\\").replace('"', '\\"')
        return f'"{name}"="{escaped}"'
    kind, data = (3, value) if isinstance(value, bytes) else value
    return f'"{name}"=hex({kind:x}):' + ",".join(f"{b:02x}" for b in data)


def no_base_key() -> Settings:
    return Settings(base=None)
