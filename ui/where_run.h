// Whether anyone can see a modal box where the process runs, from what the
// system says of it. Kept apart from the Win32 adapter, which only asks.
#pragma once

#include <cstdint>

struct WhereRun {
    bool stationKnown = false;    // the window station's flags could be read
    bool stationVisible = false;  // ... and it is the one on screen
    bool sessionKnown = false;    // the process's session could be read
    uint32_t session = 0;
};

// Never in session 0, where services and boot tasks run and nobody has
// looked since session 0 was taken off the screen; never on a window
// station that is not visible; and not when either cannot be told: a box
// that waits unseen hangs the run, a box left out loses nothing the log
// does not hold.
inline bool BoxesCanBeSeen(const WhereRun& where) {
    return where.stationKnown && where.stationVisible && where.sessionKnown && where.session != 0;
}
