// SPDX-License-Identifier: MIT
#include "options.h"

#include <unistd.h>

#include <string_view>
#include <vector>

namespace zolt::emulator {

namespace {

// Usage prints this first. It ends with a blank line, so board::kScriptUsage starts a paragraph of
// its own.
const char* const kHead = R"(usage: zolt-board [OPTION]...

Plays the Vorlund cash device board on a serial line at the line's real pace
(4800 baud, 8E1: about 2.29 ms a byte), on a new pseudo-terminal unless
--device is given, and prints a timestamped trace of every frame and block.
The first line of output names the line: "zolt-board: pty /dev/pts/N".
Stops cleanly on SIGINT or SIGTERM, and as its script unplugs the board
(--unplug-after, --random-faults), closing the line: a host on the pty
sees a hang-up.

)";

// Starts with a newline, which sets the line and USB options apart from the script options printed
// before them.
const char* const kPlaces = R"(
Line:
  --device PATH               play on this serial device instead of a pty
  --ready-fd N                write the line's path and a newline to file
                              descriptor N once ready, then close it
  --lifeline-fd N             stop when file descriptor N (the read end of a
                              pipe held by the program that started it) ends

USB (the board behind an emulated FT232R bridge, vendor 0403 product 6001,
"Vorlund Cash Device Bridge"; the first line of output then names the
device; the serial number is --usb-serial's, ZB and the process id unless
given, so that a board started again with the same one is the same board):
  --usb                       attach it to this machine's kernel through the
                              USB/IP virtual host controller (needs root and
                              the vhci-hcd module); ftdi_sio makes it a
                              /dev/ttyUSBn, which --ready-fd then names
  --usbip-server [ADDR:]PORT  serve it to USB/IP clients over TCP, on
                              loopback unless ADDR is given; --ready-fd names
                              the address and port
  In both modes the device is unplugged on SIGINT or SIGTERM, on a line
  "unplug" on standard input, and by --unplug-after or --random-faults.
  --help                      show this text
)";

}  // namespace

std::string Usage() {
    // Joined in order: the head, the board script's options, then where the board plays.
    return std::string(kHead) + board::kScriptUsage + kPlaces;
}

// own names the options this tool handles itself: flags without a value, and options that take
// one. board::ParseBoardOptions gets own together with the arguments and fills options->script
// with the rest.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    board::PlayerOptions own;
    own.flags = {"--help", "-h", "--usb"};
    own.valued = {"--usbip-server", "--device", "--ready-fd", "--lifeline-fd"};
    // Called for each option listed in own, with its value. It returns false and sets *why when
    // the value is bad.
    own.take = [options](std::string_view option, std::string_view value, std::string* why) {
        // Receives the descriptor number for --ready-fd and --lifeline-fd.
        unsigned long count = 0;
        bool ok = true;
        if (option == "--help" || option == "-h") {
            options->help = true;
        } else if (option == "--usb") {
            options->usb = true;
        } else if (option == "--usbip-server" || option == "--device") {
            (option == "--device" ? options->device : options->usbip_server) = value;
            // An empty path or address is refused, even though it has already been stored.
            ok = !value.empty();
        } else {
            // Only --ready-fd and --lifeline-fd reach this branch. The number is read by
            // board::ParseCount with 1 << 20 as its limit.
            ok = board::ParseCount(value, 1 << 20, &count);
            (option == "--ready-fd" ? options->ready_fd : options->lifeline_fd) =
                static_cast<int>(count);
        }
        // For example, "--ready-fd: bad value 'x'".
        if (!ok) *why = std::string(option) + ": bad value '" + std::string(value) + "'";
        return ok;
    };
    // argv + 1 leaves out the program name.
    if (!board::ParseBoardOptions({argv + 1, argv + argc}, own, &options->script, error)) {
        return false;
    }
    // Counts the places given. Zero means a new pseudo-terminal; --usb with --device, for example,
    // makes 2 and is refused.
    const int places = (options->usb ? 1 : 0) + (options->usbip_server.empty() ? 0 : 1) +
                       (options->device.empty() ? 0 : 1);
    if (places > 1) {
        *error = "--usb, --usbip-server and --device each say where the board plays: give one";
        return false;
    }
    // Filled only after parsing, so a serial number given on the command line wins. With process
    // id 4242 the serial becomes "ZB4242".
    if (options->script.serial.empty()) options->script.serial = "ZB" + std::to_string(getpid());
    return true;
}

}  // namespace zolt::emulator
