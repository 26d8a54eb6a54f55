// The mark of a run on the real bus: one run, or any number of passes that
// only read, at a time on the whole machine; given back when the start
// ends; waited for only when asked, and never through a place that another
// user could have planted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "front/linux/instance_lock_posix.h"
#include "temp_dir.h"

namespace {

using Taken = RunMarkPort::Taken;

constexpr uid_t kOtherUser = 65534;

// Another process's hold, as a second open of the file (flock conflicts
// between open files, even in one process).
class OtherHold {
public:
    OtherHold(const std::string& path, int operation)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        EXPECT_GE(m_fd, 0);
        EXPECT_EQ(::flock(m_fd, operation | LOCK_NB), 0);
    }
    ~OtherHold() { Drop(); }
    void Drop() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// A clock that the pauses move (and each reading by tickMs, as time passes
// on a busy machine), and the pauses, each told.
class PausedTime : public MonotonicClockPort, public SleepPort {
public:
    uint64_t NowMs() override { return now += tickMs; }
    uint64_t tickMs = 0;
    void Sleep(uint32_t ms) override {
        pauses.push_back(ms);
        now += ms;
        if (onPause) onPause(pauses.size());
    }
    uint64_t now = 5000;
    std::vector<uint32_t> pauses;
    std::function<void(size_t count)> onPause;
};

uint64_t Sum(const std::vector<uint32_t>& pauses) {
    uint64_t sum = 0;
    for (uint32_t pause : pauses) sum += pause;
    return sum;
}

TEST(PosixInstanceLock, ARunHoldsItAloneAndPassesThatOnlyReadShareIt) {
    TempDir dir;
    const std::string path = dir / "run.lock";
    const std::string busy =
        "quorlink-optimizer: another run is busy (it holds " + path + "); nothing was done";
    std::string why;
    {
        PosixInstanceLock run(path);
        ASSERT_EQ(run.Take(MarkKind::kRun, &why), Taken::kTaken) << why;
        for (const MarkKind kind : {MarkKind::kRun, MarkKind::kReadOnly}) {
            PosixInstanceLock second(path);
            EXPECT_EQ(second.Take(kind, &why), Taken::kBusy);
            EXPECT_EQ(why, busy);
        }
        // Given back, it is free at once, while the process lives on.
        run.Release();
        PosixInstanceLock later(path);
        EXPECT_EQ(later.Take(MarkKind::kRun, &why), Taken::kTaken) << why;
    }
    PosixInstanceLock dryRun(path);
    ASSERT_EQ(dryRun.Take(MarkKind::kReadOnly, &why), Taken::kTaken) << why;
    PosixInstanceLock check(path);
    EXPECT_EQ(check.Take(MarkKind::kReadOnly, &why), Taken::kTaken) << why;
    PosixInstanceLock run(path);
    EXPECT_EQ(run.Take(MarkKind::kRun, &why), Taken::kBusy);
    EXPECT_EQ(why, busy);
    dryRun.Release();
    EXPECT_EQ(run.Take(MarkKind::kRun, &why), Taken::kBusy);  // the check still reads
    check.Release();
    EXPECT_EQ(run.Take(MarkKind::kRun, &why), Taken::kTaken) << why;
}

// The unit's run waits for a busy run or a pass that reads to end, tried
// again every kRetryMs; it takes the mark the moment it is free.
TEST(PosixInstanceLock, AWaitingRunTakesTheMarkOnceTheOtherEnds) {
    for (const int other : {LOCK_EX, LOCK_SH}) {
        for (const uint64_t tick : {0u, 1u}) {
            SCOPED_TRACE(std::string(other == LOCK_EX ? "a run" : "a dry run") +
                         (tick ? ", time passing between readings" : ""));
            TempDir dir;
            const std::string path = dir / "run.lock";
            OtherHold hold(path, other);
            PausedTime time;
            time.tickMs = tick;
            time.onPause = [&hold](size_t count) {
                if (count == 7) hold.Drop();
            };
            PosixInstanceLock lock(path);
            std::vector<std::string> said;
            lock.WaitUpTo(120000, time, time,
                          [&said](const std::string& line) { said.push_back(line); });
            std::string why;
            EXPECT_EQ(lock.Take(MarkKind::kRun, &why), Taken::kTaken) << why;
            EXPECT_EQ(time.pauses, std::vector<uint32_t>(7, PosixInstanceLock::kRetryMs));
            // Said once, as it begins: the journal shows why the unit waits.
            EXPECT_EQ(said, std::vector<std::string>{
                                "quorlink-optimizer: another run is busy (it holds " + path +
                                "); waiting up to 120 s for it to end"});
        }
    }
}

TEST(PosixInstanceLock, AWaitIsBoundedAndThenTheMarkIsBusy) {
    TempDir dir;
    const std::string path = dir / "run.lock";
    OtherHold hold(path, LOCK_EX);
    PausedTime time;
    PosixInstanceLock lock(path);
    lock.WaitUpTo(2050, time, time);
    std::string why;
    EXPECT_EQ(lock.Take(MarkKind::kRun, &why), Taken::kBusy);
    // Not a moment past the bound: the last pause is what was left of it.
    EXPECT_EQ(Sum(time.pauses), 2050u);
    EXPECT_EQ(time.pauses.back(), 50u);
    EXPECT_EQ(why,
              "quorlink-optimizer: another run was still busy after 2 s of waiting (it holds " +
                  path + "); nothing was done");

    // A wait of nothing is none: busy at once.
    PausedTime none;
    PosixInstanceLock atOnce(path);
    atOnce.WaitUpTo(0, none, none);
    EXPECT_EQ(atOnce.Take(MarkKind::kRun, &why), Taken::kBusy);
    EXPECT_TRUE(none.pauses.empty());
}

TEST(PosixInstanceLock, ItsFolderIsMadeForRootAloneWhenMissing) {
    TempDir dir;
    const mode_t old = ::umask(0);
    PosixInstanceLock lock(dir / "quorlink-optimizer/run.lock");
    std::string why;
    const Taken taken = lock.Take(MarkKind::kRun, &why);
    ::umask(old);
    ASSERT_EQ(taken, Taken::kTaken) << why;
    struct stat folder {};
    ASSERT_EQ(::stat((dir / "quorlink-optimizer").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    struct stat file {};
    ASSERT_EQ(::stat((dir / "quorlink-optimizer/run.lock").c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 07777, 0600u);
}

// What another user may have put in the mark's place: the mark is never
// taken through it, nothing it points at is touched, and the start does
// not count as a busy run but as one that cannot be taken safely.
struct Planted {
    const char* what;
    std::function<void(const TempDir& dir)> plant;  // the mark is dir/place/run.lock
    std::string problem;                            // after "...taken safely: "
    bool needsRoot;                                 // to give a file to another user
};

class PlantedMark : public ::testing::TestWithParam<Planted> {};

TEST_P(PlantedMark, IsRefusedAndLeftAlone) {
    const Planted& row = GetParam();
    if (row.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "only root gives files away";
    TempDir dir;
    WriteFile(dir / "victim", "keep");
    row.plant(dir);
    PosixInstanceLock lock(dir / "place/run.lock");
    std::string why;
    EXPECT_EQ(lock.Take(MarkKind::kRun, &why), Taken::kFailed);
    std::string problem = row.problem;
    for (size_t at; (at = problem.find("{dir}")) != std::string::npos;)
        problem.replace(at, 5, dir.Path());
    EXPECT_EQ(why, "quorlink-optimizer: the run's mark cannot be taken safely: " + problem +
                       "; nothing was done");
    EXPECT_EQ(ReadFile(dir / "victim"), "keep");
    struct stat victim {};
    ASSERT_EQ(::stat((dir / "victim").c_str(), &victim), 0);
    EXPECT_EQ(victim.st_mode & 07777, 0644u);
}

void Folder(const std::string& path, mode_t mode) {
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlantedMark,
    ::testing::Values(
        Planted{"FolderIsALink",
                [](const TempDir& dir) {
                    Folder(dir / "elsewhere", 0700);
                    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "place").c_str()), 0);
                },
                "{dir}/place: a symbolic link, not a folder", false},
        Planted{"FolderOfAnotherUser",
                [](const TempDir& dir) {
                    Folder(dir / "place", 0755);
                    ASSERT_EQ(::chown((dir / "place").c_str(), kOtherUser, kOtherUser), 0);
                },
                "{dir}/place: belongs to another user (uid 65534)", true},
        Planted{"FolderThatAllMayWrite", [](const TempDir& dir) { Folder(dir / "place", 01777); },
                "{dir}/place: others than its owner may write to it, so anyone of them could "
                "plant a link there",
                false},
        Planted{"FolderThatItsGroupMayWrite",
                [](const TempDir& dir) { Folder(dir / "place", 0770); },
                "{dir}/place: others than its owner may write to it, so anyone of them could "
                "plant a link there",
                false},
        Planted{"FileIsALink",
                [](const TempDir& dir) {
                    Folder(dir / "place", 0700);
                    ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "place/run.lock").c_str()),
                              0);
                },
                "{dir}/place/run.lock: a symbolic link", false},
        Planted{"FileOfAnotherUser",
                [](const TempDir& dir) {
                    Folder(dir / "place", 0700);
                    WriteFile(dir / "place/run.lock", "");
                    ASSERT_EQ(::chown((dir / "place/run.lock").c_str(), kOtherUser, kOtherUser), 0);
                },
                "{dir}/place/run.lock: belongs to another user (uid 65534)", true},
        Planted{"FileIsAPipe",
                [](const TempDir& dir) {
                    Folder(dir / "place", 0700);
                    ASSERT_EQ(::mkfifo((dir / "place/run.lock").c_str(), 0600), 0);
                },
                "{dir}/place/run.lock: not a plain file", false},
        Planted{"FolderIsAFile", [](const TempDir& dir) { WriteFile(dir / "place", ""); },
                "{dir}/place: Not a directory", false}),
    [](const ::testing::TestParamInfo<Planted>& info) { return info.param.what; });

TEST(PosixInstanceLock, AFolderThatCannotBeMadeIsNoMarkAndNoBusyRun) {
    TempDir dir;
    PosixInstanceLock lock(dir / "no/such/run.lock");
    std::string why;
    EXPECT_EQ(lock.Take(MarkKind::kRun, &why), Taken::kFailed);
    EXPECT_EQ(why, "quorlink-optimizer: the run's mark cannot be taken safely: " + dir.Path() +
                       "/no/such: cannot be made: No such file or directory; nothing was done");
}

}  // namespace
