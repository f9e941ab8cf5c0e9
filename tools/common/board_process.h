// SPDX-License-Identifier: MIT
// A zolt-board emulator run as a child process, for the end-to-end tests and
// the benchmark: started on a fresh pseudo-terminal, awaited until it is
// ready, stopped by its own pid.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace zolt::tools {

class BoardProcess {
  public:
    // Starts program (the zolt-board executable) with args and waits for the
    // line it serves. Null on failure, with the reason in *error. In a cross
    // build, program is the emulator that runs the target's programs, its
    // options and then zolt-board's path, all separated by spaces.
    static std::unique_ptr<BoardProcess> Start(const std::string& program,
                                               const std::vector<std::string>& args,
                                               std::string* error);
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;
    // Kills the emulator if it still runs and removes its output file.
    ~BoardProcess();

    // The device path of the emulator's line (its pseudo-terminal).
    const std::string& Line() const { return line_; }
    pid_t Pid() const { return pid_; }
    bool Running() const { return pid_ > 0; }

    // Sends the signal and reaps the process; returns its wait status.
    int Stop(int signal);

    // Waits up to timeout_ms for the emulator to end by itself (its script
    // unplugged the board) and reaps it; false, with the emulator still
    // running, when it does not. *status receives its wait status.
    bool AwaitEnd(int timeout_ms, int* status);

    // Everything the emulator has printed: its banner and its trace.
    std::string Output() const;

  private:
    BoardProcess() = default;

    pid_t pid_ = -1;
    int lifeline_fd_ = -1;  // the write end of the emulator's lifeline
    std::string line_;
    std::string output_path_;
};

}  // namespace zolt::tools
