#include "program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_dir.h"

ProgramRun RunProgram(const std::string& program, const ProgramCall& call,
                      const std::string& scratchFolder) {
    ProgramRun run;
    const std::string errPath = scratchFolder + "/program.stderr";
    const std::string outPath = scratchFolder + "/program.stdout";

    std::vector<std::string> entries;
    for (const auto& [name, value] : call.environment) entries.push_back(name + "=" + value);
    // The run lock in the test's own folder: two suites that run at once
    // (or this machine's own run) never see each other's mark.
    if (call.environment.count("QUORLINK_LOCK") == 0)
        entries.push_back("QUORLINK_LOCK=" + scratchFolder + "/run.lock");
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    std::vector<std::string> words{program};
    words.insert(words.end(), call.arguments.begin(), call.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);

    // Everything the child needs is made before the fork.
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0 || err < 0) return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        if (call.user && (::setgroups(0, nullptr) != 0 || ::setgid(*call.user) != 0 ||
                          ::setuid(*call.user) != 0))
            ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(out);
    ::close(err);
    if (pid < 0) return run;

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.errors = ReadFile(errPath);
    run.output = ReadFile(outPath);
    ::unlink(errPath.c_str());
    ::unlink(outPath.c_str());
    return run;
}

ProgramRun RunProgram(const std::string& program,
                      const std::map<std::string, std::string>& environment,
                      const std::string& scratchFolder) {
    return RunProgram(program, ProgramCall{{}, environment, std::nullopt}, scratchFolder);
}

std::vector<std::string> Lines(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t next = text.find(end, pos);
        if (next == std::string::npos) next = text.size();
        lines.push_back(text.substr(pos, next - pos));
        pos = next + end.size();
    }
    return lines;
}
