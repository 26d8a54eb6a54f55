#include "front/linux/command_line.h"

#include <cstring>

#include "platform/simulated_bus.h"
#include "settings/reg_file_store_posix.h"
#include "version.h"  // made by the build from the project's version

namespace {

struct ValueOption {
    const char* name;
    std::optional<std::string> CommandLine::*field;
};

const ValueOption kValueOptions[] = {
    {"--settings", &CommandLine::settings},
    {"--machine", &CommandLine::machine},
    {"--trace", &CommandLine::trace},
};

const ValueOption* FindValueOption(const std::string& name) {
    for (const ValueOption& option : kValueOptions)
        if (name == option.name) return &option;
    return nullptr;
}

// A whole number of seconds up to kMaxWaitSeconds, in decimal digits.
bool ParseSeconds(const std::string& text, uint32_t* seconds) {
    if (text.empty() || text.size() > 4) return false;
    uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value > kMaxWaitSeconds) return false;
    *seconds = value;
    return true;
}

// A flag, long or as one letter; false when there is no such flag.
bool SetFlag(CommandLine& line, const std::string& flag, bool* help, bool* version) {
    if (flag == "--help" || flag == "-h") {
        *help = true;
    } else if (flag == "--version" || flag == "-V") {
        *version = true;
    } else if (flag == "--dry-run" || flag == "-n") {
        line.dryRun = true;
    } else if (flag == "--non-interactive") {
        line.nonInteractive = true;
    } else if (flag == "--check") {
        line.check = true;
    } else if (flag == "--json") {
        line.json = true;
    } else {
        return false;
    }
    return true;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool help = false;
    bool version = false;
    // The first thing wrong is the one told.
    auto wrong = [&line](const std::string& problem) {
        if (line.problem.empty()) line.problem = problem;
    };

    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (!isOption) {
            wrong("unexpected argument '" + argument + "'");
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument.compare(0, 2, "--") == 0) {
            const size_t equals = argument.find('=');
            const std::string name = argument.substr(0, equals);
            if (name == "--wait") {
                std::optional<std::string> value;
                if (equals != std::string::npos)
                    value = argument.substr(equals + 1);
                else if (i + 1 < arguments.size())
                    value = arguments[++i];
                if (!value || !ParseSeconds(*value, &line.waitSeconds))
                    wrong("option '--wait' needs a whole number of seconds, at most " +
                          std::to_string(kMaxWaitSeconds));
            } else if (const ValueOption* option = FindValueOption(name)) {
                std::optional<std::string> value;
                if (equals != std::string::npos) {
                    value = argument.substr(equals + 1);
                } else if (i + 1 < arguments.size()) {
                    value = arguments[++i];
                }
                if (!value || value->empty())
                    wrong("option '" + name + "' needs a file name");
                else
                    line.*(option->field) = *value;
            } else if (equals != std::string::npos && SetFlag(line, name, &help, &version)) {
                wrong("option '" + name + "' takes no value");
            } else if (!SetFlag(line, argument, &help, &version)) {
                wrong("unknown option '" + argument + "'");
            }
            continue;
        }
        // One or more one-letter flags together, as in -nV.
        for (size_t c = 1; c < argument.size(); ++c) {
            const std::string flag = std::string("-") + argument[c];
            if (!SetFlag(line, flag, &help, &version)) {
                wrong("unknown option '" + flag + "'");
                break;
            }
        }
    }

    // A check already writes nothing; its answer alone is JSON.
    if (line.check && line.dryRun) wrong("options '--check' and '--dry-run' do not go together");
    if (line.json && !line.check) wrong("option '--json' needs '--check'");
    // A check waits for no one: a busy run is its answer 3.
    if (line.check && line.waitSeconds > 0)
        wrong("options '--check' and '--wait' do not go together");

    if (!line.problem.empty())
        line.action = CommandLine::Action::kUsage;
    else if (help)
        line.action = CommandLine::Action::kHelp;
    else if (version)
        line.action = CommandLine::Action::kVersion;
    return line;
}

std::string UsageText() {
    return std::string("Usage: ") + kProgramName +
           " [OPTION]...\n"
           "Searches the PCI bus for the Quorlink bridge and tunes every TESK controller\n"
           "behind it: cache line size 1 and, on a revision 2 ASIC, STOCR cleared.\n"
           "Runs once and exits. It needs root, except with --machine.\n"
           "\n"
           "  -n, --dry-run          read as a run does but write nothing: each write it\n"
           "                         would make, and the log, go to standard output\n"
           "      --non-interactive  show no notice and no warning to answer\n"
           "      --check            read as a run does and answer: would a run now\n"
           "                         change anything? One line per controller and step\n"
           "      --json             with --check: the answer as one JSON object\n"
           "      --settings FILE    the settings (default " +
           PosixRegFileStore::kDefaultPath +
           ")\n"
           "      --machine FILE     a machine file (lspci -x text) in place of the bus\n"
           "      --trace FILE       append a line for each bus access to FILE\n"
           "      --wait SECONDS     wait up to SECONDS for another run (a dry run, the\n"
           "                         check) to end before giving up with 3 (the unit\n"
           "                         waits 120)\n"
           "  -h, --help             show this help and exit\n"
           "  -V, --version          show the version and exit\n"
           "\n"
           "Exit status: 0 when the run ended (with a bridge or without), 1 when it\n"
           "could not run, 2 for a wrong command line, 3 when another run was busy,\n"
           "4 when writes of the run did not land.\n"
           "With --check: 0 when a run now would change nothing (no bridge too), 4 when\n"
           "something a run would tune is not tuned, 1 when the check could not be\n"
           "made, 2 for a wrong command line, 3 when a run is busy.\n"
           "See quorlink-optimizer(8).\n";
}

std::string UsageErrorText(const std::string& problem) {
    return std::string(kProgramName) + ": " + problem + "\nTry '" + kProgramName +
           " --help' for more information.\n";
}

std::string VersionText() { return std::string(kProgramName) + " " + QL_VERSION_TEXT; }

Environment WithOptions(const CommandLine& commandLine, Environment environment) {
    return [commandLine, environment](const char* name) -> std::optional<std::string> {
        const std::optional<std::string>* option = nullptr;
        if (std::strcmp(name, PosixRegFileStore::kVariable) == 0)
            option = &commandLine.settings;
        else if (std::strcmp(name, SimulatedBus::kMachineVariable) == 0)
            option = &commandLine.machine;
        else if (std::strcmp(name, SimulatedBus::kTraceVariable) == 0)
            option = &commandLine.trace;
        if (option != nullptr && *option) return *option;
        return environment ? environment(name) : std::nullopt;
    };
}
