// The Linux front end: the same run as the Windows program, over libpci,
// a .reg settings file, a flock'd log and the console.
#include <cstdlib>
#include <iostream>

#include "app/optimizer_app.h"
#include "app/sleep_posix.h"
#include "log/clock_posix.h"
#include "log/file_posix.h"
#include "platform/bus_libpci_linux.h"
#include "platform/bus_select_linux.h"
#include "res/catalogue_texts.h"
#include "settings/reg_file_store_posix.h"
#include "settings/registry_regfile.h"
#include "ui/ui_terminal_posix.h"

int main() {
    BusSelection bus(BusSelection::ProcessEnvironment, std::cerr,
                     [] { return std::make_unique<LibpciBus>(std::cerr); });
    PosixRegFileStore settingsFile(PosixRegFileStore::PathFrom(std::getenv("QUORLINK_SETTINGS")));
    RegFileRegistry registry(settingsFile, std::cerr);
    PosixFile logFile;
    PosixClock clock;
    PosixSleep sleep;
    CatalogueTexts texts;
    TerminalUi ui(Console::Standard(), texts);

    Platform platform{bus.Bus(), registry, logFile, clock, sleep, ui, texts, '/'};
    COptimizerApp app(platform);
    app.InitInstance();
    return app.ExitInstance();
}
