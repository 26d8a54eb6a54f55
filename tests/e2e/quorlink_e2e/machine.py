"""Machine files: building small ones, reading any one as the library does.

A machine file is the text of `lspci -x` (or -xxx, -xxxx): a header line
"BB:DD.F text" or "DDDD:BB:DD.F text" starts a device, data lines "OOO: hh hh"
give its bytes, an empty line ends it. Bytes not given read 0xFF.
"""

import re
from dataclasses import dataclass, field

QUORLINK_BRIDGE_ID = 0x6A523B7D
VEXMOOR_VENDOR = 0x3B7D

_HEADER = re.compile(r"^(?:([0-9a-fA-F]{4}):)?([0-9a-fA-F]{2}):([0-9a-fA-F]{2})\.([0-7])(?: |$)")
_DATA = re.compile(r"^([0-9a-fA-F]+): ")


@dataclass
class Device:
    """One function's configuration space, written from the words given.
    `words` maps a 4-aligned offset to a 32-bit value; `bytes_` maps single
    offsets to bytes (applied after the words)."""
    bus: int
    device: int
    function: int = 0
    name: str = "device"
    words: dict = field(default_factory=dict)
    bytes_: dict = field(default_factory=dict)
    length: int = 64

    def space(self) -> bytearray:
        size = max([self.length] + [o + 4 for o in self.words] + [o + 1 for o in self.bytes_])
        size = (size + 15) // 16 * 16
        data = bytearray(size)
        for offset, value in self.words.items():
            data[offset:offset + 4] = (value & 0xFFFFFFFF).to_bytes(4, "little")
        for offset, value in self.bytes_.items():
            data[offset] = value & 0xFF
        return data

    def text(self) -> str:
        lines = [f"{self.bus:02x}:{self.device:02x}.{self.function} {self.name}"]
        data = self.space()
        for row in range(0, len(data), 16):
            lines.append(f"{row:02x}: " + " ".join(f"{b:02x}" for b in data[row:row + 16]))
        return "\n".join(lines) + "\n"


def plain(bus, device, ident, name="ordinary device", function=0, header=0x00, **extra):
    """A device of header type `header` (0x80: multi-function)."""
    words = {0x00: ident, 0x08: 0x02000000, 0x0C: header << 16}
    words.update(extra.pop("words", {}))
    return Device(bus, device, function, name, words, **extra)


def bridge(bus, device, secondary, ident=0x24488086, name="PCI bridge", header=0x01,
           subordinate=None, words=None, function=0):
    """A PCI-to-PCI bridge (header type 1) leading to `secondary`."""
    sub = secondary if subordinate is None else subordinate
    w = {0x00: ident, 0x08: 0x06040000, 0x0C: header << 16,
         0x18: bus | (secondary << 8) | (sub << 16)}
    w.update(words or {})
    return Device(bus, device, function, name, w)


def quorlink_bridge(bus, device, secondary, revision=0x00, revision_offset=0x60, **kw):
    """The Quorlink bridge; `revision` is the word at the revision register
    (bit 1 clear, with the default mask: an ASIC of revision 2)."""
    words = {revision_offset: revision}
    words.update(kw.pop("words", {}))
    return bridge(bus, device, secondary, ident=QUORLINK_BRIDGE_ID,
                  name="PCI bridge: Vexmoor Quorlink bridge", words=words, **kw)


def controller(bus, device, ident=0x12343B7D, bar0=0xE0001008, bar1=0, word40=0x80, **kw):
    """A TESK controller: by default BAR0 set and bit 7 of word 0x40 set, so
    the hardware test identifies it."""
    words = {0x00: ident, 0x08: 0x0C800001, 0x0C: 0x00004008, 0x10: bar0, 0x14: bar1,
             0x40: word40}
    words.update(kw.pop("words", {}))
    return Device(bus, device, kw.pop("function", 0), kw.pop("name", "TESK controller"), words,
                  **kw)


def machine_text(devices, comment=None) -> str:
    head = "".join(f"# {line}\n" for line in (comment or "").splitlines())
    return head + "\n".join(d.text() for d in devices)


class Machine:
    """A machine file read as the simulated library reads it (domain 0000
    only, later devices replace earlier ones at the same address)."""

    def __init__(self, text: str):
        self.spaces = {}
        current = None
        for line in text.splitlines():
            line = line.rstrip("\r")
            if not line.strip():
                current = None
                continue
            m = _HEADER.match(line)
            if m:
                domain = int(m.group(1) or "0", 16)
                key = (int(m.group(2), 16), int(m.group(3), 16), int(m.group(4)))
                if domain == 0:
                    current = self.spaces[key] = bytearray(b"\xff" * 0x1000)
                else:
                    current = None
                continue
            d = _DATA.match(line)
            if not d or current is None:
                continue
            offset = int(d.group(1), 16)
            for byte in line[d.end():].split():
                current[offset] = int(byte, 16)
                offset += 1

    def read32(self, bus, device, function, offset) -> int:
        space = self.spaces.get((bus, device, function))
        if space is None:
            return 0xFFFFFFFF
        return int.from_bytes(bytes(space[offset + i] if offset + i < 0x1000 else 0xFF
                                    for i in range(4)), "little")

    def read8(self, bus, device, function, offset) -> int:
        space = self.spaces.get((bus, device, function))
        return 0xFF if space is None or offset >= 0x1000 else space[offset]

    def slots(self):
        """(bus, device) of every function-0 device."""
        return sorted((b, d) for (b, d, f) in self.spaces if f == 0)

    def reachable(self, start_bus=0):
        """Function-0 slots that a depth-first walk from start_bus reaches by
        following every bridge (header type bit 0) to its secondary bus,
        each bus once."""
        seen_buses, found, stack = set(), [], [start_bus]
        while stack:
            bus = stack.pop()
            if bus in seen_buses:
                continue
            seen_buses.add(bus)
            for device in range(32):
                if self.read32(bus, device, 0, 0) == 0xFFFFFFFF:
                    continue
                found.append((bus, device))
                if self.read8(bus, device, 0, 0x0E) & 0x01:
                    stack.append(self.read8(bus, device, 0, 0x19))
        return sorted(found), sorted(seen_buses)

    def free_bus(self):
        """A bus number that no device and no bridge uses."""
        used = {b for (b, d, f) in self.spaces}
        for (b, d, f), space in self.spaces.items():
            if space[0x0E] & 0x01:
                used.update({space[0x19], space[0x1A]})
        return next(n for n in range(1, 255) if n not in used)
