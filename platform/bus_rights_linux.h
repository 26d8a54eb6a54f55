// Whether this process may do the job on the real bus. The kernel shows a
// device's whole configuration space only to CAP_SYS_ADMIN (anyone else
// reads its first 64 bytes and then nothing, which would pass for a
// machine without the bridge's revision register), lets only those who may
// write a device's config file change it, and in lockdown refuses
// configuration writes even to root. So the rights are asked before the
// first access, not learnt from a run that went wrong.
#pragma once

#include <string>

struct BusRights {
    bool readsWholeSpace = false;   // CAP_SYS_ADMIN in the effective set
    bool writesConfig = false;      // configPath may be opened for writing
    std::string configPath;         // a device's config file, the one tried
    std::string lockdown = "none";  // the kernel's lockdown mode
};

constexpr const char* kSysfsRoot = "/sys";

// The rights of this process over the PCI devices under sysfsRoot.
BusRights ProbeBusRights(const std::string& sysfsRoot);

// One line that says what is missing and how to run the program, or empty
// when nothing is. A dry run writes nothing and needs only to read.
std::string MissingBusRights(const BusRights& rights, bool dryRun);
