// Runs the real `arv` binary as a child process: arguments, working directory, standard input
// from a given text (never a terminal), standard output and error captured, TZ pinned to UTC.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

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
  TempDir capture;
  const std::string outPath = (capture / "out").string();
  const std::string errPath = (capture / "err").string();
  const std::string inPath = (capture / "in").string();
  WriteHostFile(inPath, input);

  std::vector<std::string> argv = {ARV_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);

  pid_t child = fork();
  if (child == 0) {
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(127);
    setenv("TZ", "UTC", 1);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  ArvRun run;
  int wstatus = 0;
  if (child > 0 && waitpid(child, &wstatus, 0) == child && WIFEXITED(wstatus)) {
    run.status = WEXITSTATUS(wstatus);
  }
  run.out = ReadHostFile(outPath);
  run.err = ReadHostFile(errPath);
  return run;
}
