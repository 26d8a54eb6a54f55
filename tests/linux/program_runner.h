// Runs the built quorlink-optimizer with a given environment and no
// terminal, as a packaging script or a test harness would.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ProgramRun {
    int exitCode = -1;
    std::string errors;  // standard error
    std::string output;  // standard output
};

// The environment holds exactly the variables given.
ProgramRun RunProgram(const std::string& program,
                      const std::map<std::string, std::string>& environment,
                      const std::string& scratchFolder);

std::vector<std::string> Lines(const std::string& text, const std::string& end = "\n");
