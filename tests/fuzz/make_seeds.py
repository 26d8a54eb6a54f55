#!/usr/bin/env python3
"""Writes the seed corpus of the whole-run fuzzer (corpus/ beside this file).

Each seed is one world in the layout that fuzz_scenario.cpp decodes; keep the
two in step. The seeds are small and named for what they hold, so that the
fuzzer starts from the shapes that matter: a found bridge with a controller
behind it, broken trees, odd base address registers, hostile settings.
"""
import os
import struct

QUORLINK = 0x6A523B7D
KNOWN = [0x12343B7D, 0x00013B7D, 0xABCD3B7D, QUORLINK]
HEADERS = [0x00, 0x01, 0x81, 0x80, 0x02, 0x7F, 0xFF]
ODD_BARS = [0xFFFFFFFF, 0xFFFFFFF0, 0x00000008, 0x00000004,
            0xE000000C, 0x0000E001, 0xFFFFFFD4, 0xFFFFFFC0]
WORDS = [0, 1, 2, 3, 5, 0x10, 0x60, 0x64, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF0]
NAMES = ["revisionMask", "revisionOffset", "InstallDir", "doNotFoundWarning",
         "isTesk", "doCacheLine", "doSTOCR", "doCompatibilityCheck", "unknownValue"]
DWORD, SZ, BINARY = 4, 1, 3

BASE_KEY, LOG_OPEN_FAILS, DISK_FILLS = 0x01, 0x02, 0x04
TICK_BOX, CLOSE_WITH_OK, NO_WINDOW, NO_NOTICE, UNATTENDED = 0x08, 0x10, 0x20, 0x40, 0x80


def u8(v): return struct.pack("<B", v & 0xFF)
def u16(v): return struct.pack("<H", v & 0xFFFF)
def u32(v): return struct.pack("<I", v & 0xFFFFFFFF)


def bar(value):
    if value == 0:
        return 0, b""
    if value in ODD_BARS:
        return 2, u8(ODD_BARS.index(value))
    step = value - 0xE0000000
    if 0 <= step < (1 << 28) and step % 4096 == 0:
        return 1, u16(step >> 12)
    return 3, u32(value)


def device_word(value):
    return {0: (0, b""), 0xFFFFFFFF: (1, b""), 0x8080: (2, b"")}.get(value, (3, u32(value)))


def device(bus, slot, ident, header=0x00, secondary=0, bars=(0, 0, 0), word40=0,
           word0c=0, revision=0, pokes=()):
    if ident == QUORLINK:
        kind, payload = 2, b""
    elif ident in KNOWN:
        kind, payload = 3, u8(KNOWN.index(ident))
    elif ident & 0xFFFF == 0x3B7D:
        kind, payload = 1, u16(ident >> 16)
    else:
        kind, payload = 0, u32(ident)
    pick = HEADERS.index(header) if header in HEADERS else 7
    out = u8(bus) + u8(slot) + u8(kind | pick << 2 | len(pokes) << 5) + payload
    if pick == 7:
        out += u8(header)
    modes, registers = 0, b""
    for i, value in enumerate(bars):
        mode, data = bar(value)
        modes |= mode << (2 * i)
        registers += data
    mode, data = device_word(word40)
    modes |= mode << 6
    out += u8(secondary) + u8(modes) + registers + data + u32(word0c) + u32(revision)
    for offset, value in pokes:
        out += u16(offset) + u32(value)
    return out


def value(name, data, key=None, kind=DWORD):
    """key None: the base key; else the identifier word of a device key."""
    out = u8(0) if key is None else u8(7) + u32(key)
    out += u8(NAMES.index(name))
    out += {DWORD: u8(0), SZ: u8(1), BINARY: u8(2)}.get(kind, u8(3) + u8(kind))
    if isinstance(data, int):
        out += u8(0) + (u8(WORDS.index(data)) if data in WORDS else u8(11) + u32(data))
    elif len(data) < 64:
        out += u8(3 | len(data) << 2) + data
    else:
        out += u8(1) + u8(len(data)) + data
    return out


def long_dir(length, ended):
    """A directory text of 250-319 characters, with or without its zero."""
    pick = 2 | (4 if ended else 0)
    return u8(0) + u8(NAMES.index("InstallDir")) + u8(1) + u8(pick) + u8(length - 250)


def world(flags, devices=(), values=(), capacity=None, month=2, day=4):
    assert len(devices) <= 64 and len(values) <= 32
    out = u8(flags)
    if capacity is not None:
        out += u16(capacity)
    out += u8(month) + u8(day) + u8(len(devices)) + b"".join(devices)
    return out + u8(len(values)) + b"".join(values)


INSTALLED = value("InstallDir", b"C:\\Quorlink\0", kind=SZ)
WINDOW = 0xE0001000


def seeds():
    yield "no_bridge", world(BASE_KEY | TICK_BOX | CLOSE_WITH_OK, values=[INSTALLED])
    yield "no_bridge_no_base_key", world(TICK_BOX)
    # Nobody to see the notice: whatever the box would hold, the flag stays.
    yield "no_bridge_unattended", world(BASE_KEY | TICK_BOX | CLOSE_WITH_OK | UNATTENDED,
                                        values=[INSTALLED])
    yield "no_bridge_flag_off", world(BASE_KEY, values=[INSTALLED, value("doNotFoundWarning", 0)])
    yield "run_example", world(BASE_KEY, [
        device(0, 14, QUORLINK, 0x01, secondary=1),
        device(1, 0, 0x12343B7D, bars=(WINDOW, 0, 0), word40=0x8080, word0c=0x4008),
    ], [INSTALLED])
    yield "revision_at_second_bridge", world(BASE_KEY, [
        device(0, 3, QUORLINK, 0x81, secondary=1, pokes=[(0x64, 0x10)]),
        device(1, 0, 0x00013B7D, bars=(WINDOW, WINDOW + 0x1000, 0), word40=0x8080),
        device(4, 7, QUORLINK, 0x01, secondary=5, revision=0),
        device(5, 2, 0x00013B7D, bars=(0, WINDOW + 0x2000, 0), word40=0x8000),
    ], [INSTALLED, value("revisionOffset", 0x64), value("revisionMask", 0x10)])
    yield "broken_tree", world(BASE_KEY, [
        device(0, 0, QUORLINK, 0x01, secondary=0),       # leads back to its own bus
        device(0, 1, QUORLINK, 0x81, secondary=1),
        device(0, 2, 0x11112222, 0x01, secondary=1),     # a second bridge to bus 1
        device(1, 0, 0x33334444, 0x01, secondary=0),     # back up the path
        device(1, 1, 0x5555AAAA, 0xFF, secondary=2),
        device(1, 2, 0x5555BBBB, 0x02, secondary=2),     # CardBus: not followed
        device(1, 3, 0xABCD3B7D, 0x01, secondary=255, bars=(WINDOW, 0, 0)),
        device(255, 0, 0xABCD3B7D, bars=(WINDOW, 0, 0)),
    ], [INSTALLED, value("isTesk", 1, key=0xABCD3B7D)])
    bars = [(0xFFFFFFFF, 0, 0), (0xFFFFFFF0, 0, 0), (0x00000008, 0, 0), (0x0000E001, 0, 0),
            (0xE000000C, 0, 0), (0xE000000C, 1, 0), (0, 0xE000000C, 0), (0, 0xE000000C, 7),
            (0xFFFFFFD4, 0, 0), (0xFFFFFFC0, 0, 0), (0, 0xFFFFFFF0, 0)]
    yield "odd_bars", world(BASE_KEY, [device(0, 0, QUORLINK, 0x01, secondary=1)] + [
        device(1, i, 0x00013B7D, bars=b, word40=0xFFFFFFFF) for i, b in enumerate(bars)
    ], [INSTALLED])
    # Found by the fuzzer: a memory register whose window starts within 0x30
    # bytes of 4 GB put the STOCR write at the bottom of memory.
    yield "stocr_wraps_past_4gb", world(BASE_KEY, [
        device(0, 0, QUORLINK, 0x01, secondary=1),
        device(1, 0, 0x00013B7D, bars=(0xFFFFFFF0, 0, 0), word40=0xFFFFFFFF),
        device(1, 1, 0x00013B7D, bars=(0xFFFFFFD4, 0, 0), word40=0xFFFFFFFF),
    ], [INSTALLED])
    yield "hostile_settings", world(BASE_KEY, [
        device(0, 5, QUORLINK, 0x01, secondary=2, revision=0xFFFFFFFD),
        device(2, 0, 0x12343B7D, bars=(WINDOW, 0, 0)),
        device(2, 1, 0xABCD3B7D, bars=(WINDOW, 0, 0)),
    ], [
        value("revisionMask", b"ab\0", kind=SZ),
        value("revisionOffset", 0xFFFFFFF0),
        long_dir(256, ended=False),
        value("isTesk", b"\0\0", key=0x12343B7D, kind=BINARY),
        value("doCacheLine", 0, key=0x12343B7D),
        value("doSTOCR", b"\x05\0\0\0\0\0\0\0", key=0x12343B7D, kind=BINARY),
        value("isTesk", 0xFFFFFFFF, key=0xABCD3B7D),
        value("doCompatibilityCheck", 0x80000000, key=0xABCD3B7D),
    ])
    yield "compatibility_stop", world(BASE_KEY, [
        device(0, 1, QUORLINK, 0x01, secondary=1),
        device(1, 0, 0x77773B7D, 0x01, secondary=2),
        device(2, 3, 0x12345678),
        device(2, 4, 0x12343B7D, bars=(WINDOW, 0, 0)),
    ], [INSTALLED, long_dir(300, ended=True),
        value("doCompatibilityCheck", 1, key=0x12345678)])
    yield "compatibility_stop_unattended", world(BASE_KEY | UNATTENDED, [
        device(0, 1, QUORLINK, 0x01, secondary=1),
        device(1, 0, 0x12345678),
        device(1, 1, 0x12343B7D, bars=(WINDOW, 0, 0)),
    ], [INSTALLED, value("doCompatibilityCheck", 2, key=0x12345678)])
    yield "log_fails", world(BASE_KEY | LOG_OPEN_FAILS | NO_WINDOW, [
        device(0, 14, QUORLINK, 0x01, secondary=1),
        device(1, 0, 0x12343B7D, bars=(WINDOW, 0, 0)),
    ], [INSTALLED])
    yield "disk_fills", world(BASE_KEY | DISK_FILLS | NO_NOTICE, [
        device(0, 14, QUORLINK, 0x01, secondary=1),
        device(1, 0, 0x12343B7D, bars=(WINDOW, 0, 0)),
        device(1, 1, 0x12343B7D, bars=(WINDOW, 0, 0)),
    ], [INSTALLED], capacity=100, month=8)
    chain = [device(b, 31, QUORLINK, 0x01, secondary=b + 1, pokes=[(0x100, 0x12345678)])
             for b in range(30)]
    chain += [device(b, 0, 0x00013B7D, bars=(WINDOW + (b << 12), 0, 0), word40=0x8080)
              for b in range(1, 31)]
    yield "deep_chain", world(BASE_KEY, chain, [INSTALLED])


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
