"""What one run must do, worked out from the rules alone: the bus accesses in
order, the log texts, the status texts, the windows due and the not-found
flag afterwards. The hostile rows take their expectations from here, never
from what the program printed.

The settings are seen as the program's registry calls see them: a value
lands byte for byte in its destination when it fits the size asked for
(4 bytes for a word, 256 for the directory) whatever its type, and leaves
the destination as it was when it does not."""

from dataclasses import dataclass, field
from typing import List, Optional

from quorlink_e2e.machine import QUORLINK_BRIDGE_ID, VEXMOOR_VENDOR, Machine
from quorlink_e2e.registry import Settings

REV_NONE, REV_2A, REV_2 = -1, 0, 1
NO_DEVICE = 0xFFFFFFFF
STOCR = 0x30
INSTALL_DIR_BUFFER = 256

STARTING = "Quorlink Utility starting"
EXITING = "Quorlink Utility exiting"
NOT_FOUND = "Quorlink Interface not found"
SEARCHING = "Searching for Quorlink Interface..."

# A value's type as regedit stores it, for the rows' raw values.
REG_SZ, REG_BINARY, REG_DWORD, REG_QWORD = 1, 3, 4, 11


def value_bytes(value) -> bytes:
    """The bytes an ANSI registry query hands back for a value of Settings."""
    if isinstance(value, bool):
        raise TypeError(value)
    if isinstance(value, int):
        return (value & 0xFFFFFFFF).to_bytes(4, "little")
    if isinstance(value, str):
        return value.encode("latin-1") + b"\0"
    if isinstance(value, bytes):
        return value
    kind, data = value
    if kind in (1, 2, 7):
        raise ValueError("write string values as str: the ANSI query converts them")
    return data


def query(dest: bytearray, value) -> bool:
    """One query of `value` (None: absent) into `dest`: True when it fitted."""
    if value is None:
        return False
    data = value_bytes(value)
    if len(data) > len(dest):
        return False
    dest[:len(data)] = data
    return True


def signed(word: int) -> int:
    return word - (1 << 32) if word & 0x80000000 else word


@dataclass
class Expected:
    trace: List[str] = field(default_factory=list)
    log: List[str] = field(default_factory=list)
    status: List[str] = field(default_factory=list)
    install_dir: str = ""
    revision: int = REV_NONE
    notice_due: bool = False
    warning_due: bool = False
    flag_after: Optional[int] = None     # "doNotFoundWarning" afterwards; None: as before
    pauses_ms: int = 0

    @property
    def writes(self):
        return [line for line in self.trace if line.startswith(("out32", "mem32"))]


class Run:
    """One run over a machine and settings. notice_ticked_ok: the notice, if
    shown, is closed with its box ticked and OK (any other close writes
    nothing)."""

    def __init__(self, machine_text: str, settings: Settings, notice_ticked_ok: bool = False):
        self.machine = Machine(machine_text or "")
        self.settings = settings
        self.notice_ticked_ok = notice_ticked_ok
        self.out = Expected()
        self.walked = set()
        self.mask = 0x00000002
        self.offset = 0x60

    # Bus accesses, traced as the simulated library writes them.
    def in32(self, bus, device, offset):
        value = self.machine.read32(bus, device, 0, offset)
        self.out.trace.append(f"in32 {bus:02x}:{device:02x}.0 {offset:03x} = {value:08x}")
        return value

    def in8(self, bus, device, offset):
        value = self.machine.read8(bus, device, 0, offset)
        self.out.trace.append(f"in8 {bus:02x}:{device:02x}.0 {offset:03x} = {value:02x}")
        return value

    def out32(self, bus, device, offset, value):
        self.out.trace.append(f"out32 {bus:02x}:{device:02x}.0 {offset:03x} = {value:08x}")
        space = self.machine.spaces.get((bus, device, 0))
        if space is not None:
            for i in range(4):
                if offset + i < len(space):
                    space[offset + i] = (value >> (8 * i)) & 0xFF

    def mem32(self, address, value):
        self.out.trace.append(f"mem32 {address:08x} = {value:08x}")

    def log(self, text):
        self.out.log.append(text)

    def status(self, text):
        self.out.status.append(text)

    # Settings.
    def base(self):
        return self.settings.base

    def device_setting(self, ident, name) -> int:
        base = self.base()
        values = self.settings.devices.get(f"{ident:08X}") if base is not None else None
        if values is None:
            return -1
        word = bytearray(b"\xff" * 4)
        query(word, values.get(name))
        return signed(int.from_bytes(word, "little"))

    def read_globals(self):
        base = self.base()
        if base is None:
            return
        for name in ("revisionMask", "revisionOffset"):
            word = bytearray((self.mask if name == "revisionMask" else self.offset)
                             .to_bytes(4, "little"))
            query(word, base.get(name))
            if name == "revisionMask":
                self.mask = int.from_bytes(word, "little")
            else:
                self.offset = int.from_bytes(word, "little")
        buffer = bytearray(INSTALL_DIR_BUFFER)
        # A directory that does not fit, or fills the buffer with no end, is
        # not used: the log then goes to the root of the current drive.
        if query(buffer, base.get("InstallDir")) and 0 in buffer:
            self.out.install_dir = buffer[:buffer.index(0)].decode("latin-1")

    def flag_word(self) -> int:
        base = self.base()
        word = bytearray((1).to_bytes(4, "little"))
        if base is not None:
            query(word, base.get("doNotFoundWarning"))
        return int.from_bytes(word, "little")

    def write_flag(self, value):
        if self.base() is not None:
            self.out.flag_after = value

    # The run.
    def run(self) -> Expected:
        self.status(SEARCHING)
        self.out.pauses_ms += 300
        self.read_globals()
        self.log(STARTING)
        self.out.revision = self.find_bridge()
        if self.out.revision != REV_NONE:
            self.log("Detected Quorlink ASIC rev 2" if self.out.revision == REV_2
                     else "Detected Quorlink ASIC rev 2A")
            self.walk(0, False)
        self.log(EXITING)
        return self.out

    def find_bridge(self) -> int:
        found = False
        for bus in range(255):
            for device in range(32):
                if self.in32(bus, device, 0) != QUORLINK_BRIDGE_ID:
                    continue
                found = True
                self.write_flag(1)
                if self.in32(bus, device, self.offset) & self.mask == 0:
                    return REV_2
        if found:
            return REV_2A
        if self.flag_word() != 0:
            self.out.notice_due = True
            if self.notice_ticked_ok:
                self.write_flag(0)
        self.log(NOT_FOUND)
        return REV_NONE

    def walk(self, bus, behind) -> bool:
        # A bus on the path or already walked is not walked again.
        self.walked.add(bus)
        child = False
        for device in range(32):
            ident = self.in32(bus, device, 0)
            if ident != NO_DEVICE:
                if self.in8(bus, device, 0x0E) & 0x01:
                    secondary = self.in8(bus, device, 0x19)
                    if ident == QUORLINK_BRIDGE_ID:
                        text = f"Quorlink Interface found at PCI bus {bus} device {device}"
                        self.status(text)
                        self.log(text)
                        self.out.pauses_ms += 200
                        self.log(f"Secondary Bus Number: {secondary}")
                        child = True
                    if secondary not in self.walked and not self.walk(secondary, child):
                        return False
                if self.incompatible(bus, device, ident):
                    return False
                if behind and self.is_controller(bus, device, ident):
                    self.cache_line(bus, device, ident)
                    if self.out.revision != REV_2A:
                        self.stocr(bus, device, ident)
        return True

    def incompatible(self, bus, device, ident) -> bool:
        if self.device_setting(ident, "doCompatibilityCheck") in (-1, 0):
            return False
        if self.out.revision == REV_2A:
            return False
        self.out.warning_due = True
        self.log(f"Detected incompatible device 0x{ident:x} at PCI bus {bus} device {device}")
        return True

    def is_controller(self, bus, device, ident) -> int:
        if ident & 0xFFFF != VEXMOOR_VENDOR:
            return 0
        verdict = self.device_setting(ident, "isTesk")
        if verdict in (-1, 2):
            mask = 0
            for i in range(2):
                if self.in32(bus, device, 0x10 + 4 * i) != 0:
                    mask |= 0x80 << (8 * i)
            verdict = 1 if self.in32(bus, device, 0x40) & mask == mask else 0
        if verdict:
            self.log(f"   TESK device 0x{ident:x} found at PCI bus {bus} device {device}")
        return verdict

    def cache_line(self, bus, device, ident):
        if self.device_setting(ident, "doCacheLine") == 0:
            return
        word = self.in32(bus, device, 0x0C)
        self.out32(bus, device, 0x0C, (word & 0xFFFFFF00) | 0x01)
        text = f"Optimized TESK device 0x{ident >> 16:x}"
        self.log("      " + text)
        self.status(text)
        self.out.pauses_ms += 250

    def stocr(self, bus, device, ident):
        if self.device_setting(ident, "doSTOCR") == 0:
            return
        bar, upper_at = self.in32(bus, device, 0x10), 0x14
        if bar == 0:
            bar, upper_at = self.in32(bus, device, 0x14), 0x18
        if bar != 0:
            upper = self.in32(bus, device, upper_at) if sixty_four_bit(bar) else 0
            if reachable_window(bar, upper):
                self.mem32((bar & 0xFFFFFFF0) + STOCR, 0)
        self.log(f"      Wrote STOCR for device 0x{ident >> 16:x}")


def sixty_four_bit(bar: int) -> bool:
    return bar & 0x1 == 0 and (bar >> 1) & 0x3 == 0x2


def reachable_window(bar: int, upper: int) -> bool:
    """A memory window that a 32-bit write can reach, STOCR's four bytes
    included: memory space, address bits set, a 64-bit register's upper half
    zero, and base + 0x30 + 3 below 4 GB."""
    base = bar & 0xFFFFFFF0
    return (bar & 0x1 == 0 and base != 0 and not (sixty_four_bit(bar) and upper != 0)
            and base + STOCR + 3 <= 0xFFFFFFFF)


def expected(machine_text: str, settings: Settings, notice_ticked_ok: bool = False) -> Expected:
    return Run(machine_text, settings, notice_ticked_ok).run()
