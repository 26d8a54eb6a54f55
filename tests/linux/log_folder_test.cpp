// Where the log goes on Linux: the InstallDir folder, and /var/log/quorlink
// when the settings name none, never the root of the file system.
#include <gtest/gtest.h>

#include "../unit/fakes.h"
#include "app/optimizer_app.h"
#include "log/file_posix.h"

namespace {

struct Folder {
    const char* what;
    bool baseKey;
    std::optional<std::string> installDir;  // none: the value is missing
    std::string logPath;
};

class LogFolder : public ::testing::TestWithParam<Folder> {};

TEST_P(LogFolder, IsTheSettingsOrTheSystemsPlaceForLogs) {
    const Folder& row = GetParam();
    Rig rig;
    if (row.baseKey) rig.registry.AddKey(kBaseKey);
    if (row.installDir) rig.registry.SetString(kBaseKey, "InstallDir", *row.installDir);
    Platform platform{rig.bus, rig.registry, rig.file, rig.clock,           rig.sleep,
                      rig.ui,  rig.texts,    '/',      kDefaultLogDirectory};
    COptimizerApp app(platform);
    app.InitInstance();
    EXPECT_EQ(rig.file.path, row.logPath);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogFolder,
    ::testing::Values(Folder{"NoBaseKey", false, std::nullopt, "/var/log/quorlink/quorlink.log"},
                      Folder{"NoInstallDir", true, std::nullopt, "/var/log/quorlink/quorlink.log"},
                      Folder{"EmptyInstallDir", true, "", "/var/log/quorlink/quorlink.log"},
                      // Too long for its buffer: not used, as when it is missing.
                      Folder{"TooLong", true, "/" + std::string(255, 'd'),
                             "/var/log/quorlink/quorlink.log"},
                      Folder{"InstallDir", true, "/srv/quorlink", "/srv/quorlink/quorlink.log"},
                      Folder{"Root", true, "/", "//quorlink.log"}),
    [](const ::testing::TestParamInfo<Folder>& info) { return info.param.what; });

}  // namespace
