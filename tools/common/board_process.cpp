// SPDX-License-Identifier: MIT
#include "board_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

// The parent's environment, passed on to the child by posix_spawn.
extern char** environ;

namespace zolt::tools {

namespace {

// How long the emulator may take to open its line and say where it is.
constexpr std::chrono::milliseconds kReadyTimeout{5000};
// The descriptor on which the child writes its line path, then closes it.
constexpr int kReadyFd = 3;
// The read end of a pipe whose write end only this process holds: when this
// process ends, however it ends, the emulator sees the pipe end and stops.
constexpr int kLifelineFd = 4;
// Descriptors handed to the child are first moved above those it gets, so
// that no dup2 onto its fixed numbers overwrites another.
constexpr int kSpareFdFloor = 10;

// A descriptor already at or above the floor is kept. Otherwise it is copied to the lowest free
// number from 10 up and the original is closed. This matters because a lifeline read end at 3,
// say, would be overwritten by the dup2 onto kReadyFd before its own dup2 onto 4.
int MoveAbove(int fd) {
    if (fd >= kSpareFdFloor) return fd;
    // The copy is close-on-exec. Only the dup2 onto the fixed numbers reaches the child, since
    // dup2 clears that flag on its target.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kSpareFdFloor);
    close(fd);
    return moved;
}

std::string TempOutputPath() {
    const char* dir = std::getenv("TMPDIR");
    // Uses TMPDIR when it is set and not empty, otherwise /tmp.
    std::string path =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/zolt-board-XXXXXX.log";
    // The 4 keeps the last four characters, ".log", as a suffix; only the XXXXXX is replaced.
    const int fd = mkstemps(path.data(), 4);
    // An empty path tells Start that the file could not be made; errno is left for its message.
    if (fd < 0) return {};
    close(fd);
    return path;
}

// Reads the first line from fd within the timeout; false on end of file,
// error or timeout.
bool ReadLine(int fd, std::string* line) {
    // One deadline for the whole line, however many reads it takes.
    const auto deadline = std::chrono::steady_clock::now() + kReadyTimeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd watch{fd, POLLIN, 0};
        const int ready = poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // 0 is a timeout.
        if (ready <= 0) return false;
        char chunk[256];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        line->append(chunk, static_cast<std::size_t>(n));
        const std::size_t end = line->find('\n');
        if (end != std::string::npos) {
            // Anything after the first newline is dropped.
            line->resize(end);
            return true;
        }
    }
}

// The words of a command line separated by spaces.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream text(line);
    for (std::string word; text >> word;)
        words.push_back(word);
    return words;
}

}  // namespace

std::unique_ptr<BoardProcess> BoardProcess::Start(const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  std::string* error) {
    // program may hold several words, such as a runner and its options before the executable; the
    // first word becomes argv[0].
    std::vector<std::string> argv_text = Words(program);
    if (argv_text.empty()) {
        *error = "no program to start";
        return nullptr;
    }
    std::unique_ptr<BoardProcess> board(new BoardProcess);
    board->output_path_ = TempOutputPath();
    if (board->output_path_.empty()) {
        *error = std::string("cannot create an output file: ") + std::strerror(errno);
        return nullptr;
    }
    int ready[2];
    int lifeline[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }
    if (pipe2(lifeline, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        close(ready[0]);
        close(ready[1]);
        return nullptr;
    }
    // Only the ends the child receives are moved. The parent's ends stay close-on-exec and never
    // reach the child.
    ready[1] = MoveAbove(ready[1]);
    lifeline[0] = MoveAbove(lifeline[0]);
    // The write end stays only in this process. When it closes, in the destructor or because this
    // process ends, the child's lifeline reaches end of file.
    board->lifeline_fd_ = lifeline[1];

    // The descriptor options come before the caller's arguments.
    argv_text.insert(argv_text.end(), {"--ready-fd", std::to_string(kReadyFd), "--lifeline-fd",
                                       std::to_string(kLifelineFd)});
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to the log file; standard error is a copy of it, so both
    // land in one file in the order they were written.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, board->output_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ready[1], kReadyFd);
    posix_spawn_file_actions_adddup2(&actions, lifeline[0], kLifelineFd);
    // posix_spawn does not search PATH, so argv[0] must be a path.
    const int spawned = posix_spawn(&board->pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copies of the child's ends are closed here. Then the ready pipe ends once the
    // child closes its copy, and ReadLine sees end of file instead of waiting for the timeout.
    close(ready[1]);
    close(lifeline[0]);
    if (spawned != 0) {
        board->pid_ = -1;
        close(ready[0]);
        *error = "cannot start " + program + ": " + std::strerror(spawned);
        return nullptr;
    }
    const bool got_line = ReadLine(ready[0], &board->line_);
    close(ready[0]);
    // An empty first line counts as not ready.
    if (!got_line || board->line_.empty()) {
        // Stop reaps the child. The destructor, run as board goes out of scope on return, then
        // finds nothing running and still removes the log, after Output has read it.
        board->Stop(SIGKILL);
        *error = "the emulator did not get ready; it said:\n" + board->Output();
        return nullptr;
    }
    return board;
}

BoardProcess::~BoardProcess() {
    if (Running()) Stop(SIGKILL);
    if (lifeline_fd_ >= 0) close(lifeline_fd_);
    if (!output_path_.empty()) unlink(output_path_.c_str());
}

int BoardProcess::Stop(int signal) {
    if (!Running()) return -1;
    // waitpid then reaps the child whatever state it is in.
    kill(pid_, signal);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
}

bool BoardProcess::AwaitEnd(int timeout_ms, int* status) {
    if (!Running()) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // WNOHANG checks without blocking. The loop polls every millisecond until the deadline.
        const pid_t ended = waitpid(pid_, status, WNOHANG);
        if (ended == pid_) {
            pid_ = -1;
            return true;
        }
        // EINTR is retried; any other error gives up.
        if (ended < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        const timespec pause{0, 1000000};  // 1 ms
        nanosleep(&pause, nullptr);
    }
}

std::string BoardProcess::Output() const {
    std::ifstream file(output_path_);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace zolt::tools
