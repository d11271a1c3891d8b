// Runs a real program of the project (arv, setup) as a child process: arguments, working
// directory, extra environment, no terminal, TZ=UTC, and optionally a file size limit that the
// program inherits (SIGXFSZ ignored, as on a full disk). Output comes back through pipes, so the
// limit never touches it.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"

namespace faults {

struct ProgramRun {
  int status = -1;  // exit status, -1 when the program did not exit normally
  std::string out;
  std::string err;
};

inline ProgramRun RunProgram(
    const std::string& program, const std::vector<std::string>& arguments,
    const std::filesystem::path& directory,
    const std::vector<std::pair<std::string, std::string>>& environment = {},
    std::optional<rlim_t> fileSizeLimit = std::nullopt) {
  // No DISPLAY: setup's window on the terminal backend, never on a user's screen.
  support::ChildOptions options;
  options.directory = directory;
  options.environment = {{"TZ", "UTC"}, {"DISPLAY", std::nullopt}};
  options.fileSizeLimit = fileSizeLimit;
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  support::ChildRun child = support::RunProgram(program, arguments, options);
  return ProgramRun{child.ExitStatus(), std::move(child.out), std::move(child.err)};
}

}  // namespace faults
