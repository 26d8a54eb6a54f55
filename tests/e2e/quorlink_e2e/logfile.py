"""The program's log: lines "[DD Month YYYY HH:MM:SS] text" ending in CR LF.
Stamps are checked by pattern (and for lying in the run's time), the rest
exactly."""

import datetime
import re

MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August",
          "September", "October", "November", "December"]
STAMP = re.compile(r"^\[(\d{2}) (" + "|".join(MONTHS) + r") (\d{4}) (\d{2}):(\d{2}):(\d{2})\] ")


def parse(data: bytes, start=None, end=None):
    """(texts, problems): the text after each stamp, and whatever breaks the
    format. With start and end (the wall clock of the program's zone, as
testzone.now() gives it), stamps outside that span
    (widened by a second each way, stamps have whole seconds) are problems."""
    texts, problems = [], []
    if data and not data.endswith(b"\r\n"):
        problems.append("the last line does not end in CR LF")
    body = data[:-2] if data.endswith(b"\r\n") else data
    if not data:
        return texts, problems
    previous = None
    for n, raw in enumerate(body.split(b"\r\n"), 1):
        if b"\n" in raw or b"\r" in raw:
            problems.append(f"line {n}: a bare CR or LF inside: {raw!r}")
        line = raw.decode("latin-1")
        m = STAMP.match(line)
        if not m:
            problems.append(f"line {n}: no time stamp: {line!r}")
            texts.append(line)
            continue
        day, month, year, hour, minute, second = m.groups()
        try:
            stamp = datetime.datetime(int(year), MONTHS.index(month) + 1, int(day), int(hour),
                                      int(minute), int(second))
        except ValueError:
            problems.append(f"line {n}: impossible time stamp: {line!r}")
            stamp = None
        if stamp and start and end and not (
                start.replace(microsecond=0) - datetime.timedelta(seconds=1) <= stamp
                <= end + datetime.timedelta(seconds=1)):
            problems.append(f"line {n}: stamp {stamp} outside the run ({start} to {end})")
        if stamp and previous and stamp < previous:
            problems.append(f"line {n}: stamp goes back in time")
        previous = stamp or previous
        texts.append(line[m.end():])
    return texts, problems
