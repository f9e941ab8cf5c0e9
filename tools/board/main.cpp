// SPDX-License-Identifier: MIT
// zolt-board: the Vorlund cash device board, emulated on a serial line.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "emulator.h"
#include "line.h"
#include "options.h"
#include "usb_mode.h"

using namespace zolt::emulator;

namespace {

// A descriptor given on the command line must be open, the right way round,
// now: found out later, a closed lifeline would look like its starter gone.
bool CheckDescriptor(const char* option, int fd, int wanted_access, const char* what) {
    if (fd < 0) return true;
    const int flags = fcntl(fd, F_GETFL);
    const char* problem = nullptr;
    if (flags < 0) {
        problem = "is not open";
    } else if ((flags & O_ACCMODE) != O_RDWR && (flags & O_ACCMODE) != wanted_access) {
        problem = wanted_access == O_RDONLY ? "is not open for reading" : "is not open for writing";
    }
    if (problem == nullptr) return true;
    std::fprintf(stderr, "zolt-board: %s %d: descriptor %d %s (give %s)\n", option, fd, fd, problem,
                 what);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "zolt-board: %s\n(zolt-board --help tells the options)\n",
                     error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(Usage().c_str(), stdout);
        return 0;
    }
    if (!CheckDescriptor("--ready-fd", options.ready_fd, O_WRONLY,
                         "the write end of a pipe, or another descriptor to write the path to") ||
        !CheckDescriptor("--lifeline-fd", options.lifeline_fd, O_RDONLY,
                         "the read end of a pipe whose write end the starting program holds")) {
        return 2;
    }

    // The trace is read while the emulator runs, often from a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Bytes go out on their microsecond; the default timer slack would blur
    // the pace.
    prctl(PR_SET_TIMERSLACK, 1UL);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
    const int signal_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
    if (signal_fd < 0) {
        std::perror("zolt-board: signalfd");
        return 1;
    }

    if (options.usb || !options.usbip_server.empty()) {
        const int code = RunUsbMode(options, signal_fd);
        close(signal_fd);
        return code;
    }

    Line line;
    const bool opened = options.device.empty() ? OpenPseudoTerminal(&line, &error)
                                               : OpenDevice(options.device, &line, &error);
    if (!opened) {
        std::fprintf(stderr, "zolt-board: %s\n", error.c_str());
        return 1;
    }
    std::printf("zolt-board: %s %s (4800 baud 8E1, %.3f ms a byte)\n", line.pty ? "pty" : "line",
                line.path.c_str(), zolt::board::kByteTimeUs / 1000.0);
    if (options.ready_fd >= 0) {
        const std::string ready = line.path + "\n";
        if (write(options.ready_fd, ready.data(), ready.size()) < 0) {
            std::perror("zolt-board: --ready-fd");
        }
        close(options.ready_fd);
    }

    auto emulator = std::make_unique<Emulator>(options.script.config, line.fd, stdout);
    const int code = emulator->Run(signal_fd, options.lifeline_fd);
    CloseLine(line);
    close(signal_fd);
    return code;
}
