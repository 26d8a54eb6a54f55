"""The time zone every harness runs the program in.

Test machines keep UTC, where a program that stamps its log in UTC instead
of local time would pass unseen. So each program a harness starts gets a
zone of its own, 5 h 30 min east of UTC with no daylight saving (a POSIX
rule: no zone files needed; the half hour catches a bias cut to whole
hours), and its stamps are checked against the wall clock of that zone.

Under Wine the program takes its local time from its own TZ (the
wineserver's does not change it, nor does the time zone that wineboot wrote
into the template's registry); the harness gives the zone to the prefix's
wineserver too, so that both agree whatever the Wine."""

import datetime

# A POSIX TZ counts hours west of UTC: -5:30 is 5 h 30 min east.
TZ = "QLT-5:30"
EAST_OF_UTC = datetime.timedelta(hours=5, minutes=30)


def now() -> datetime.datetime:
    """The wall clock of the zone, without a zone, as the log's stamps read."""
    return (datetime.datetime.now(datetime.timezone.utc) + EAST_OF_UTC).replace(tzinfo=None)
