#include "platform/bus_rights_linux.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

bool HasSysAdmin() {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_TO_INDEX(CAP_SYS_ADMIN)].effective & CAP_TO_MASK(CAP_SYS_ADMIN)) != 0;
}

// "none [integrity] confidentiality": the mode in brackets is in force.
std::string LockdownMode(const std::string& sysfsRoot) {
    std::ifstream file(sysfsRoot + "/kernel/security/lockdown");
    std::string modes;
    if (!std::getline(file, modes)) return "none";
    const size_t open = modes.find('[');
    const size_t close = modes.find(']', open);
    if (open == std::string::npos || close == std::string::npos) return "none";
    return modes.substr(open + 1, close - open - 1);
}

}  // namespace

BusRights ProbeBusRights(const std::string& sysfsRoot) {
    BusRights rights;
    rights.readsWholeSpace = HasSysAdmin();
    rights.lockdown = LockdownMode(sysfsRoot);

    // Every device's config file has the same owner and mode; the first one
    // stands for all. No device at all leaves nothing to refuse.
    std::vector<std::string> devices;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(sysfsRoot + "/bus/pci/devices", error))
        devices.push_back(entry.path().string());
    std::sort(devices.begin(), devices.end());
    if (devices.empty()) {
        rights.writesConfig = true;
        return rights;
    }
    rights.configPath = devices.front() + "/config";
    // As the open would be checked: by the effective user.
    rights.writesConfig = ::faccessat(AT_FDCWD, rights.configPath.c_str(), W_OK, AT_EACCESS) == 0;
    return rights;
}

std::string MissingBusRights(const BusRights& rights, bool dryRun) {
    const std::string prefix = "quorlink-optimizer: not run: ";
    if (!dryRun && rights.lockdown != "none")
        return prefix + "the kernel is in lockdown (" + rights.lockdown +
               ") and refuses PCI configuration writes, even from root; --dry-run shows "
               "what a run would write";

    std::string missing;
    if (!rights.readsWholeSpace)
        missing =
            "reading all of each device's configuration space needs CAP_SYS_ADMIN (others "
            "see only its first 64 bytes)";
    if (!dryRun && !rights.writesConfig) {
        if (!missing.empty()) missing += ", and ";
        missing += "writing it needs write access to " + rights.configPath;
    }
    if (missing.empty()) return std::string();
    return prefix + missing + "; run it as root: sudo quorlink-optimizer";
}
