// Processes the messages waiting for this thread, without blocking, for a
// run that has no message loop of its own: its window is then painted and
// its buttons answer between the run's steps.
#pragma once

#include "framework/main_window.h"

// The dialog's keyboard messages go through the dialog manager; the window
// is asked for its handle at every message, since a message may close it.
void AfxPumpWaitingMessages(const CMainWindow& dialog);
