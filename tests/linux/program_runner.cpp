#include "program_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_dir.h"

ProgramRun RunProgram(const std::string& program,
                      const std::map<std::string, std::string>& environment,
                      const std::string& scratchFolder) {
    ProgramRun run;
    const std::string errPath = scratchFolder + "/program.stderr";
    const std::string outPath = scratchFolder + "/program.stdout";

    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    std::string name = program;
    char* argv[] = {&name[0], nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.errors = ReadFile(errPath);
    run.output = ReadFile(outPath);
    ::unlink(errPath.c_str());
    ::unlink(outPath.c_str());
    return run;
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
