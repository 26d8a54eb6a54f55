"""Screenshot checks: the windows are drawn at the size their templates ask
for, and painted (the banner shows a picture, the notice its icon and text).

Sizes are compared with the same dialog units mapped for the same font by a
dialog of our own, so the check holds whatever font Wine substitutes."""

import time
from pathlib import Path

from . import display

PROGRESS_DLU = (241, 111)
NOTICE_DLU = (283, 79)
BANNER_DLU = (7, 7, 227, 62)
NOTICE_ICON_DLU = (7, 7, 20, 20)
NOTICE_TEXT_DLU = (39, 7, 237, 27)
TOLERANCE_PX = 2
# A picture has many colours; an unpainted or uniform area has one or two.
PICTURE_COLOURS = 16
# How long both windows may take to show painted after the move.
PAINT_WAIT_S = 5.0


def _close_to(a, b):
    return abs(a - b) <= TOLERANCE_PX


def check_screens(ui, screen: str, dialog: str, progress: str, stem: Path) -> list:
    """Moves the dialog clear of the progress window, takes the screen and
    checks both windows. Returns problems; saves <stem>.png and crops."""
    d = ui.rect(dialog)
    if progress:
        # Bottom right corner of the screen, away from the centred progress window.
        width, height, _ = display.SCREEN
        ui.move(dialog, width - d["width"] - 8, height - d["height"] - 8)
        d = ui.rect(dialog)
    problems = _sizes(ui, d, progress)
    # Both windows repaint when the program's thread next idles: take the
    # screen until they show painted, within a bound, never after a guessed pause.
    deadline = time.monotonic() + PAINT_WAIT_S
    while True:
        unpainted = _paint(ui, screen, d, progress, stem)
        if not unpainted or time.monotonic() > deadline:
            return problems + unpainted
        time.sleep(0.1)


def _sizes(ui, d, progress) -> list:
    """The client areas of both windows, and where the banner sits."""
    problems = []

    def size(rect, dlu, name):
        _, _, w, h = ui.map_dlu(0, 0, *dlu)
        if not (_close_to(rect["client_width"], w) and _close_to(rect["client_height"], h)):
            problems.append(f"{name}: client area {rect['client_width']}x{rect['client_height']}"
                            f" px, its template asks {w}x{h} px ({dlu[0]}x{dlu[1]} dialog units)")

    size(d, NOTICE_DLU, "notice")
    if progress:
        p = ui.rect(progress)
        size(p, PROGRESS_DLU, "progress window")
        banner = ui.rect(ui.bitmap_static(progress))
        bx = banner["x"] - p["client_x"]
        by = banner["y"] - p["client_y"]
        ex, ey = ui.map_dlu(*BANNER_DLU)[:2]
        if not (_close_to(bx, ex) and _close_to(by, ey)):
            problems.append(f"banner at {bx},{by} px in the client area, template asks {ex},{ey}")
    return problems


def _paint(ui, screen, d, progress, stem) -> list:
    """One screenshot: the notice's icon and text and the banner painted."""
    problems = []
    shot = stem.with_suffix(".png")
    display.screenshot(screen, shot)

    def area(rect, dlu, name, minimum):
        px, py, pw, ph = ui.map_dlu(*dlu)
        x, y = rect["client_x"] + px, rect["client_y"] + py
        out = stem.parent / f"{stem.name}-{name}.png"
        display.crop(shot, x, y, pw, ph, out)
        colours = display.crop_colours(shot, x, y, pw, ph)
        if colours < minimum:
            problems.append(f"{name}: {colours} colour(s) in its area, not painted ({out})")

    area(d, NOTICE_ICON_DLU, "notice icon", 3)
    area(d, NOTICE_TEXT_DLU, "notice text", 2)
    if progress:
        banner = ui.rect(ui.bitmap_static(progress))
        out = stem.parent / f"{stem.name}-banner.png"
        display.crop(shot, banner["x"], banner["y"], banner["width"], banner["height"], out)
        colours = display.crop_colours(shot, banner["x"], banner["y"], banner["width"],
                                       banner["height"])
        if colours < PICTURE_COLOURS:
            problems.append(f"banner: {colours} colour(s), no picture ({out})")
    return problems
