// Runs the real `arv` binary as a child process: arguments, working directory, standard input
// from a given text (never a terminal), standard output and error captured, TZ pinned to UTC.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"

#ifndef ARV_BINARY
#error "ARV_BINARY must name the arv program"
#endif

struct ArvRun {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

inline ArvRun RunArv(const std::vector<std::string>& arguments,
                     const std::filesystem::path& workingDirectory = {},
                     const std::string& input = {},
                     const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  support::ChildOptions options;
  options.directory = workingDirectory;
  options.input = support::ChildInput::kText;
  options.inputText = input;
  options.environment = {{"TZ", "UTC"}};
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  support::ChildRun child = support::RunProgram(ARV_BINARY, arguments, options);
  return ArvRun{child.ExitStatus(), std::move(child.out), std::move(child.err)};
}
