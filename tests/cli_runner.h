// Runs the zelvana-cli program of the build and collects what it prints.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvana::testing {

struct CliResult {
  // Stays -1 when a signal ended the program, as there is no exit code then.
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string ReadAll(int fd) {
  std::string text;
  std::array<char, 65536> buf;
  ssize_t n;
  while ((n = ::read(fd, buf.data(), buf.size())) > 0)
    text.append(buf.data(), static_cast<std::size_t>(n));
  return text;
}

// Runs the CLI with `args` in the folder `cwd`; stdout and stderr are kept apart.
inline CliResult RunCli(const std::vector<std::string>& args, const std::string& cwd) {
  const char* cli = std::getenv("ZELVANA_CLI");
  if (!cli) throw std::runtime_error("ZELVANA_CLI is not set");
  // Standard error goes to a file, which leaves one pipe to drain. With two pipes read in turn,
  // the child could block on the full one.
  std::FILE* errFile = std::tmpfile();
  int outPipe[2];
  if (::pipe(outPipe) != 0 || !errFile) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(::fileno(errFile), 2);
    ::close(outPipe[0]);
    // A relative ZELVANA_CLI would be looked up from `cwd`, as execv comes after this.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(cli)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(cli, argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  CliResult result;
  // Ends once all write ends are closed, the parent's included. Waiting first could hang on a
  // child stuck at a full pipe.
  result.out = ReadAll(outPipe[0]);
  ::close(outPipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The child moved the shared file offset to the end.
  std::rewind(errFile);
  result.err = ReadAll(::fileno(errFile));
  std::fclose(errFile);
  return result;
}

}  // namespace zelvana::testing
