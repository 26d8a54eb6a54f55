"""The time zone every harness runs the program in.

Test machines keep UTC, where a program that stamps its log in UTC instead
of local time would pass unseen. So each program a harness starts gets a
zone of its own, by default 5 h 30 min east of UTC with no daylight saving
(a POSIX rule: no zone files needed; the half hour catches a bias cut to
whole hours), and its stamps are checked against the wall clock of that
zone. QUORLINK_TEST_TZ names another: a fixed rule such as "XYZ+3:30" or a
zone of the system's zone files such as "America/St_Johns".

Under Wine the program takes its local time from its own TZ (the
wineserver's does not change it, nor does the time zone that wineboot wrote
into the template's registry); the harness gives the zone to the prefix's
wineserver too, so that both agree whatever the Wine."""

import datetime
import os
import re
import zoneinfo

# A POSIX TZ counts hours west of UTC: -5:30 is 5 h 30 min east.
DEFAULT = "QLT-5:30"
TZ = os.environ.get("QUORLINK_TEST_TZ") or DEFAULT

_FIXED = re.compile(r"^[A-Za-z]{3,}([+-]?)(\d{1,2})(?::(\d{2}))?$")


def zone(rule: str = TZ) -> datetime.tzinfo:
    """The zone of a TZ value as the C library reads it: a fixed rule, or
    the name of a zone file."""
    m = _FIXED.match(rule)
    if not m:
        return zoneinfo.ZoneInfo(rule)
    west = datetime.timedelta(hours=int(m.group(2)), minutes=int(m.group(3) or 0))
    return datetime.timezone(-west if m.group(1) != "-" else west)


def now() -> datetime.datetime:
    """The wall clock of the zone, without a zone, as the log's stamps read."""
    return datetime.datetime.now(zone()).replace(tzinfo=None)
