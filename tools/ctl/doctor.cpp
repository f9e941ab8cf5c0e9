// SPDX-License-Identifier: MIT
//
// zoltctl doctor: finds the boards in the library's listing and checks, for
// each, what stands between it and a host program; a board's USB device that
// has no tty (no driver, or another than ftdi_sio) is found by its product
// string among the USB devices.
#include "doctor.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "devices.h"
#include "port_holders.h"
#include "registry/board_description.h"
#include "result_names.h"
#include "zolt.h"

namespace zolt::ctl {

namespace {

namespace fs = std::filesystem;

// The first line of a small file, without its newline; empty when unreadable.
std::string ReadLine(const fs::path& path) {
    // A missing or unreadable file leaves the stream failed, so getline yields an empty line and
    // the function returns empty.
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    // Sysfs attributes end in a newline and some carry a trailing NUL or CR, so all three are
    // stripped from the end; a product string then compares equal to kBoardDescription.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == '\0'))
        line.pop_back();
    return line;
}

// The name a sysfs link points at: "ftdi_sio" for .../drivers/ftdi_sio.
std::string LinkName(const fs::path& link) {
    std::error_code error;
    // An error, such as a missing driver link on an unbound interface, gives an empty name instead
    // of throwing.
    const fs::path target = fs::read_symlink(link, error);
    return error ? std::string() : target.filename().string();
}

// Sorting gives a stable, name-ordered walk. An error while iterating stops the loop quietly, so a
// missing directory yields an empty list.
std::vector<fs::path> Entries(const fs::path& dir) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A board's USB device that the listing lacks: it has no tty.
struct UsbBoard {
    std::string name;    // the USB device's sysfs name, such as 1-1
    std::string driver;  // of its first interface; empty when none is bound
};

// The USB devices that carry the board's product string and none of the
// listed boards' sockets.
std::vector<UsbBoard> FindBoardsWithoutTty(const DoctorSetup& setup, const Listing& listing) {
    std::vector<UsbBoard> boards;
    // This walk uses setup.sysfs as its root, so the doctor can be pointed at another tree than
    // the live one.
    for (const fs::path& device : Entries(fs::path(setup.sysfs) / "bus/usb/devices")) {
        if (ReadLine(device / "product") != kBoardDescription) continue;
        UsbBoard board;
        board.name = device.filename().string();
        // A board counts as listed when some listed device's USB socket equals this sysfs device
        // name; only unlisted ones are reported here.
        const bool listed = std::any_of(listing.devices.begin(), listing.devices.end(),
                                        [&](const Device& d) { return d.usb_path == board.name; });
        if (listed) continue;
        for (const fs::path& interface : Entries(device)) {
            const std::string name = interface.filename().string();
            // Interface entries are named after their device plus a colon, for example 1-1:1.0
            // under 1-1, so other children such as power or ep_00 are skipped.
            if (name.rfind(board.name + ":", 0) != 0) continue;
            // The driver stays empty until an interface has one bound. It therefore ends up as the
            // first interface in sorted order that has a driver, or empty when none has.
            if (board.driver.empty()) board.driver = LinkName(interface / "driver");
        }
        boards.push_back(board);
    }
    return boards;
}

std::string UserName(uid_t uid) {
    const passwd* user = getpwuid(uid);
    return user != nullptr ? user->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    const group* entry = getgrgid(gid);
    return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

// With no sudo identity, access() decides for this process's own user. With one, the kernel's rule
// is reproduced: root may always open, and otherwise exactly one class is checked (owner, else
// group, else other). A device with mode 0660, group dialout, and the user in dialout needs 060,
// which 0660 & 060 gives, so it may open. An owner lacking rw is refused even if the group bits
// would allow it.
bool MayOpen(const DoctorSetup& setup, const fs::path& device, const struct stat& info) {
    if (!setup.identity) return access(device.c_str(), R_OK | W_OK) == 0;
    const Identity& user = *setup.identity;
    if (user.uid == 0) return true;
    mode_t needed = S_IROTH | S_IWOTH;
    if (info.st_uid == user.uid) {
        needed = S_IRUSR | S_IWUSR;
    } else if (std::find(user.groups.begin(), user.groups.end(), info.st_gid) !=
               user.groups.end()) {
        needed = S_IRGRP | S_IWGRP;
    }
    return (info.st_mode & needed) == needed;
}

std::string TtyName(const Device& device) {
    return fs::path(device.path).filename().string();
}

// Whether udev marked the tty for ModemManager to leave alone.
bool IgnoredByModemManager(const DoctorSetup& setup, const Device& board) {
    // The tty's dev file holds its major:minor numbers, and udev's database keeps the tty's
    // properties in a file named c followed by them. An unreadable dev file or database file
    // counts as not ignored.
    const std::string numbers =
        ReadLine(fs::path(setup.sysfs) / "class/tty" / TtyName(board) / "dev");
    if (numbers.empty()) return false;
    std::ifstream data(fs::path(setup.udev_data) / ("c" + numbers));
    std::string line;
    while (std::getline(data, line)) {
        if (line == "E:ID_MM_DEVICE_IGNORE=1") return true;
    }
    return false;
}

// Every tag is padded to the same width, so the messages line up. A problem always prints its fix
// on a second, indented line.
class Report {
  public:
    explicit Report(std::FILE* out) : out_(out) {}
    void Ok(const std::string& text) { Line("ok      ", text); }
    void Note(const std::string& text) { Line("note    ", text); }
    void Problem(const std::string& text, const std::string& fix) {
        Line("PROBLEM ", text);
        Line("        ", "fix: " + fix);
    }
    void Text(const std::string& text) { std::fprintf(out_, "%s\n", text.c_str()); }

  private:
    void Line(const char* tag, const std::string& text) {
        std::fprintf(out_, "  %s %s\n", tag, text.c_str());
    }
    std::FILE* out_;
};

// The line reset, through the library, on the board at its position in the
// listing's scan; the open's result in *open_result.
ResultCode LineReset(const ToolsInterface& library, std::uint32_t position,
                     ResultCode* open_result) {
    // The board is closed only after an open that succeeded. When the open fails, its result is
    // returned as is, and the caller tells the two failures apart through open_result.
    InterfaceHandle handle = nullptr;
    *open_result = library.open(position, &handle);
    if (*open_result != ZOLT_OK) return *open_result;
    const ResultCode result = library.line_reset(handle);
    library.close(handle);
    return result;
}

// What to say about a board's USB device that has no tty.
void CheckBoardWithoutTty(const UsbBoard& board, Report& report) {
    // There are three cases: no driver bound at all, some other driver bound (usbfs is named as a
    // claim by a program), or ftdi_sio bound but without a serial port.
    if (board.driver.empty()) {
        report.Problem(
            "no kernel driver is bound to it: only zolt's D2XX build (with the "
            "vendor's libftd2xx.so) can open it",
            "for zolt's default build, load the kernel's FTDI driver "
            "(sudo modprobe ftdi_sio) and plug the board in again");
    } else if (board.driver != "ftdi_sio") {
        report.Problem(
            "it is bound to the driver " + board.driver + ", not ftdi_sio" +
                (board.driver == "usbfs" ? " (a program has claimed it, as the D2XX driver does)"
                                         : ""),
            "stop the program that uses it, or unplug and plug the board in "
            "again, so that ftdi_sio takes it");
    } else {
        report.Problem("ftdi_sio made no serial port for it",
                       "unplug the board and plug it in again; see the kernel log (dmesg)");
    }
}

// Under sudo the checks are made for the invoking user, so messages name that user instead of
// "you".
std::string Who(const DoctorSetup& setup) {
    if (!setup.identity) return "you";
    return "the user " + UserName(setup.identity->uid) + " (who ran sudo)";
}

// Checks one listed board; true when it answered a line reset.
bool CheckBoard(const DoctorSetup& setup, const Device& board, Report& report) {
    // The checks run in order: driver, device node, latency timer, access, holders. The line reset
    // is tried only when the node exists, access is allowed and no process holds it. A driver
    // other than ftdi_sio is only a note, not a problem.
    if (board.driver == "ftdi_sio") {
        report.Ok("driver: ftdi_sio");
    } else if (!board.driver.empty()) {
        report.Note("driver: " + board.driver + " (zolt is tested on ftdi_sio)");
    }
    const fs::path device = board.path;
    struct stat info {};
    if (stat(device.c_str(), &info) != 0) {
        report.Problem(device.string() + " does not exist",
                       "check that udev runs (it makes the device files)");
        return false;
    }

    // latency_timer sits under the tty's device directory. An empty reading, meaning the file is
    // absent, prints nothing.
    const fs::path port_dir = fs::path(setup.sysfs) / "class/tty" / TtyName(board) / "device";
    const std::string latency = ReadLine(port_dir / "latency_timer");
    if (latency == "1") {
        report.Ok("latency timer: 1 ms");
    } else if (!latency.empty()) {
        report.Note("latency timer: " + latency +
                    " ms; zolt sets 1 ms while it has the board open (low-latency mode); "
                    "zolt's udev rule sets 1 ms for every program when the board is plugged in");
    }

    bool usable = true;
    if (MayOpen(setup, device, info)) {
        report.Ok("access: " + Who(setup) + " may open " + device.string());
    } else {
        char mode[8];
        // Only the permission bits are kept and printed as four octal digits, for example 0660.
        // That is at most 5 bytes with the NUL, which fits mode[8].
        std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
        report.Problem(Who(setup) + " may not open " + device.string() + " (owner " +
                           UserName(info.st_uid) + ", group " + GroupName(info.st_gid) + ", mode " +
                           mode + ")",
                       "add the user to the dialout group (sudo usermod -aG dialout USER, then "
                       "log in again), or install zolt's udev rule (70-zolt.rules), which "
                       "gives the group and the user at the seat access");
        usable = false;
    }
    for (const PortHolder& holder : board.holders) {
        report.Problem(device.string() + " is held by process " + std::to_string(holder.pid) +
                           " (" + holder.name +
                           "): zolt opens a board only when no other "
                           "program has it",
                       "close that program, or stop it with: kill " + std::to_string(holder.pid));
    }
    // The unseen note appears only when no holder was found, since a named holder is already
    // reported as a problem.
    if (board.holders.empty() && board.unseen == 0) {
        report.Ok("in use: no other process holds " + device.string());
    } else if (board.holders.empty()) {
        report.Note("in use: no process that could be looked at holds " + device.string() + "; " +
                    std::to_string(board.unseen) +
                    " of other users could not be (run zoltctl doctor with sudo to see them)");
    }
    // Opening would fail when access is denied. zolt also opens a board only when no other program
    // has it, so the reset is skipped in both cases.
    if (!usable || !board.holders.empty()) return false;

    ResultCode open_result = ZOLT_OK;
    // Only devices with a position reach this call, so dereferencing position is valid. That
    // position is the board's place in the scan that ListDevices made.
    const ResultCode result = LineReset(*setup.library, *board.position, &open_result);
    if (open_result != ZOLT_OK) {
        report.Problem(
            std::string("zolt could not open it (") + tools::ResultName(open_result) + ")",
            "close any other program that may hold it and run this again; if it stays, "
            "unplug the board and plug it in again");
        return false;
    }
    if (result != ZOLT_OK) {
        report.Problem(std::string("the board did not answer a line reset (") +
                           tools::ResultName(result) + ")",
                       "check that the board has power and that its cable to the units is "
                       "seated; then unplug the board and plug it in again");
        return false;
    }
    report.Ok("the board answers: it accepted a line reset");
    return true;
}

// The heading of a listed board: its position, socket, serial number, tty.
std::string Heading(const Device& board) {
    // Requires a positioned device. The socket and serial number are left out when they are empty.
    std::string text = "Board " + std::to_string(*board.position);
    if (!board.usb_path.empty()) text += " on USB socket " + board.usb_path;
    if (!board.serial_number.empty()) text += " (serial number " + board.serial_number + ")";
    return text + ", " + board.path + ":";
}

}  // namespace

// The board listing and the USB devices with the board's product string but no tty are both
// reported. Then ModemManager is checked, and a summary follows. found counts both kinds of board,
// while answering counts only listed boards that accepted a line reset. The exit code is kExitOk
// only when at least one board answered.
int RunDoctor(const DoctorSetup& setup, std::FILE* out) {
    Report report(out);
    report.Text(
        "zoltctl doctor: the boards on this system. It changes no setting: it opens each "
        "board that looks usable, sends it a line reset and closes it, which puts the "
        "line's settings back as they were.");
    Listing listing;
    // Without the listed_port hook the doctor does not fall back to a driver listing. It reports
    // library_error, and the listing stays empty.
    if (setup.library == nullptr || setup.library->listed_port == nullptr) {
        listing.unavailable = setup.library_error;
    } else {
        listing = ListDevices(*setup.library, setup.proc);
        if (listing.result != ZOLT_OK) {
            listing.unavailable = std::string("the library's scan failed (") +
                                  tools::ResultName(listing.result) + ")";
        }
    }
    if (!listing.unavailable.empty()) {
        report.Problem("the boards could not be listed: " + listing.unavailable,
                       "reinstall zoltctl's package, which brings its private library");
    }
    // With an empty listing, every USB device carrying the product string counts as having no tty.
    const std::vector<UsbBoard> without_tty = FindBoardsWithoutTty(setup, listing);
    std::size_t found = without_tty.size();
    int answering = 0;
    for (const Device& device : listing.devices) {
        if (!device.position) continue;
        ++found;
        report.Text(Heading(device));
        if (CheckBoard(setup, device, report)) ++answering;
    }
    for (const UsbBoard& board : without_tty) {
        report.Text("Board on USB device " + board.name + ":");
        CheckBoardWithoutTty(board, report);
    }
    // Every board was counted in found, so when found is 0 each listed device is a non-board, and
    // each is named with its product string.
    if (found == 0) {
        report.Text(std::string("No USB device carries the board's product string \"") +
                    kBoardDescription + "\".");
        report.Problem("no board found",
                       "plug the board in and check its USB cable; lsusb lists the USB "
                       "devices the system sees");
        for (const Device& device : listing.devices) {
            report.Note("USB serial device " + device.path + " is \"" + device.description +
                        "\", not a board");
        }
    }

    // ModemManager is recognized only by its process name under setup.proc. When it runs, each
    // positioned board's tty is checked for udev's ignore mark.
    const std::vector<PortHolder> processes = Processes(setup.proc);
    const auto modem_manager =
        std::find_if(processes.begin(), processes.end(),
                     [](const PortHolder& p) { return p.name == "ModemManager"; });
    if (modem_manager == processes.end()) {
        report.Text("ModemManager:");
        report.Ok("not running");
    } else {
        report.Text("ModemManager: running as process " + std::to_string(modem_manager->pid));
        for (const Device& board : listing.devices) {
            if (!board.position) continue;
            if (IgnoredByModemManager(setup, board)) {
                report.Ok(TtyName(board) + ": udev tells it to leave the board alone");
            } else {
                report.Problem(TtyName(board) +
                                   ": it may probe the board's port when it is plugged "
                                   "in, sending it modem commands",
                               "install zolt's udev rule (70-zolt.rules), or stop ModemManager "
                               "(sudo systemctl disable --now ModemManager)");
            }
        }
    }
    // The plural s is dropped only for exactly one board.
    std::fprintf(out, "Summary: %zu board%s found, %d answering.\n", found, found == 1 ? "" : "s",
                 answering);
    return answering > 0 ? kExitOk : kExitFailed;
}

// Both values must be non-empty decimal text with nothing after the digits, or there is no
// identity and the checks fall back to this process. The primary gid is kept first in groups.
std::optional<Identity> SudoUser(const char* sudo_uid, const char* sudo_gid) {
    const auto number = [](const char* text, unsigned long* value) {
        if (text == nullptr || *text == '\0') return false;
        char* end = nullptr;
        *value = std::strtoul(text, &end, 10);
        return *end == '\0';
    };
    unsigned long uid = 0;
    unsigned long gid = 0;
    if (!number(sudo_uid, &uid) || !number(sudo_gid, &gid)) return std::nullopt;
    Identity user{static_cast<uid_t>(uid), {static_cast<gid_t>(gid)}};
    const passwd* entry = getpwuid(user.uid);
    if (entry != nullptr) {
        int count = 64;
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        // getgrouplist fails when 64 slots are too few and sets count to the number it needs, so
        // one retry with that size follows.
        if (getgrouplist(entry->pw_name, user.groups[0], groups.data(), &count) < 0 && count > 0) {
            groups.resize(static_cast<std::size_t>(count));
            getgrouplist(entry->pw_name, user.groups[0], groups.data(), &count);
        }
        // A negative count is clamped to zero. Any gid already present, such as the primary, is
        // not added twice; an unknown user keeps only the primary gid.
        groups.resize(static_cast<std::size_t>(count > 0 ? count : 0));
        for (gid_t group : groups) {
            if (std::find(user.groups.begin(), user.groups.end(), group) == user.groups.end())
                user.groups.push_back(group);
        }
    }
    return user;
}

}  // namespace zolt::ctl
