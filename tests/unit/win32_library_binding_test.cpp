// Binding the bus-access library: only full paths in the two folders, the
// first that loads is the one, and a library lacking a function is refused.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/library_binding.h"

namespace {

const char* const kNames[] = {"pciConfigIn8", "pciConfigIn32", "pciConfigOut32", "pciMemoryOut32"};
constexpr size_t kCount = 4;

// A file system of libraries: path -> the names it exports.
class FakeLoader : public LibraryLoader {
public:
    bool Load(const std::string& path) override {
        attempts.push_back(path);
        auto it = libraries.find(path);
        if (it == libraries.end()) return false;
        loaded = &it->second;
        ++loads;
        return true;
    }
    void* Find(const char* name) override {
        if (loaded == nullptr || loaded->count(name) == 0) return nullptr;
        return const_cast<char*>(name);  // any non-null address
    }
    void Unload() override {
        loaded = nullptr;
        ++unloads;
    }

    std::map<std::string, std::set<std::string>> libraries;
    std::vector<std::string> attempts;
    const std::set<std::string>* loaded = nullptr;
    int loads = 0;
    int unloads = 0;
};

const std::set<std::string> kAll = {"pciConfigIn8", "pciConfigIn32", "pciConfigOut32",
                                    "pciMemoryOut32"};

struct BindCase {
    const char* name;
    std::map<std::string, std::set<std::string>> libraries;
    std::vector<std::string> folders;
    BindResult::Status status;
    std::string path;     // the library used
    std::string missing;  // the function reported missing
    std::vector<std::string> attempts;
};

class Binding : public ::testing::TestWithParam<BindCase> {};

TEST_P(Binding, TakesTheFirstLibraryThatLoadsAndRefusesAPartialOne) {
    const BindCase& c = GetParam();
    FakeLoader loader;
    loader.libraries = c.libraries;
    void* slots[kCount] = {};
    const BindResult result =
        BindLibrary(loader, c.folders, "quorlinku.dll", kNames, slots, kCount);

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(loader.attempts, c.attempts);
    if (c.status != BindResult::kNoLibrary) {
        EXPECT_EQ(result.path, c.path);
    }
    if (c.status == BindResult::kNoFunction) {
        ASSERT_NE(result.missingFunction, nullptr);
        EXPECT_EQ(std::string(result.missingFunction), c.missing);
        EXPECT_EQ(loader.unloads, loader.loads) << "a refused library stays loaded";
    }
    for (size_t i = 0; i < kCount; ++i) {
        if (c.status == BindResult::kBound) {
            EXPECT_EQ(slots[i], static_cast<const void*>(kNames[i])) << kNames[i];
        } else {
            EXPECT_EQ(slots[i], nullptr) << "half-bound " << kNames[i];
        }
    }
}

const std::string kExe = "C:\\Program Files\\Vexmoor\\Quorlink";
const std::string kSys = "C:\\windows\\system32";

INSTANTIATE_TEST_SUITE_P(
    Folders, Binding,
    ::testing::Values(
        BindCase{"BesideTheProgram",
                 {{kExe + "\\quorlinku.dll", kAll}, {kSys + "\\quorlinku.dll", kAll}},
                 {kExe, kSys},
                 BindResult::kBound,
                 kExe + "\\quorlinku.dll",
                 "",
                 {kExe + "\\quorlinku.dll"}},
        BindCase{"InTheSystemFolder",
                 {{kSys + "\\quorlinku.dll", kAll}},
                 {kExe, kSys},
                 BindResult::kBound,
                 kSys + "\\quorlinku.dll",
                 "",
                 {kExe + "\\quorlinku.dll", kSys + "\\quorlinku.dll"}},
        // A copy in the current directory or on PATH is never asked for:
        // there is no attempt with a bare or relative name.
        BindCase{"Nowhere",
                 {{"quorlinku.dll", kAll}, {".\\quorlinku.dll", kAll}},
                 {kExe, kSys},
                 BindResult::kNoLibrary,
                 "",
                 "",
                 {kExe + "\\quorlinku.dll", kSys + "\\quorlinku.dll"}},
        // A folder that could not be found is skipped, not turned into a
        // bare file name.
        BindCase{"UnknownProgramFolder",
                 {{"quorlinku.dll", kAll}, {kSys + "\\quorlinku.dll", kAll}},
                 {"", kSys},
                 BindResult::kBound,
                 kSys + "\\quorlinku.dll",
                 "",
                 {kSys + "\\quorlinku.dll"}},
        BindCase{"NoFolderAtAll",
                 {{"quorlinku.dll", kAll}},
                 {"", ""},
                 BindResult::kNoLibrary,
                 "",
                 "",
                 {}},
        // The program's own copy lacks a function: refused, and the system
        // folder's complete copy is not mixed in.
        BindCase{"LastFunctionMissing",
                 {{kExe + "\\quorlinku.dll", {"pciConfigIn8", "pciConfigIn32", "pciConfigOut32"}},
                  {kSys + "\\quorlinku.dll", kAll}},
                 {kExe, kSys},
                 BindResult::kNoFunction,
                 kExe + "\\quorlinku.dll",
                 "pciMemoryOut32",
                 {kExe + "\\quorlinku.dll"}},
        BindCase{"FirstOfSeveralMissing",
                 {{kSys + "\\quorlinku.dll", {"pciConfigOut32"}}},
                 {kExe, kSys},
                 BindResult::kNoFunction,
                 kSys + "\\quorlinku.dll",
                 "pciConfigIn8",
                 {kExe + "\\quorlinku.dll", kSys + "\\quorlinku.dll"}},
        // Export names are case-sensitive: a decorated or differently
        // spelled export is no match.
        BindCase{"DecoratedNames",
                 {{kExe + "\\quorlinku.dll",
                   {"_pciConfigIn8@20", "pciConfigIn32", "pciConfigOut32", "pciMemoryOut32"}}},
                 {kExe},
                 BindResult::kNoFunction,
                 kExe + "\\quorlinku.dll",
                 "pciConfigIn8",
                 {kExe + "\\quorlinku.dll"}}),
    [](const ::testing::TestParamInfo<BindCase>& info) { return info.param.name; });

TEST(LibraryPaths, JoinsWithOneBackslash) {
    EXPECT_EQ(JoinPath("C:\\windows\\system32", "quorlinku.dll"),
              "C:\\windows\\system32\\quorlinku.dll");
    EXPECT_EQ(JoinPath("C:\\", "quorlinku.dll"), "C:\\quorlinku.dll");
}

TEST(LibraryPaths, FailureTextNamesTheLibraryOrTheFunctionAndTheRemedy) {
    BindResult none;
    const std::string noLibrary = BindFailureText(none, "quorlinku.dll", "Reinstall it.");
    EXPECT_NE(noLibrary.find("quorlinku.dll"), std::string::npos) << noLibrary;
    EXPECT_NE(noLibrary.find("Reinstall it."), std::string::npos) << noLibrary;

    BindResult partial;
    partial.status = BindResult::kNoFunction;
    partial.path = "C:\\q\\quorlinku.dll";
    partial.missingFunction = "pciMemoryOut32";
    const std::string noFunction = BindFailureText(partial, "quorlinku.dll", "Reinstall it.");
    EXPECT_NE(noFunction.find("pciMemoryOut32"), std::string::npos) << noFunction;
    EXPECT_NE(noFunction.find("C:\\q\\quorlinku.dll"), std::string::npos) << noFunction;
    EXPECT_NE(noFunction.find("Reinstall it."), std::string::npos) << noFunction;
}

}  // namespace
