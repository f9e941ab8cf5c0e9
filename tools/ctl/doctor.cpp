// SPDX-License-Identifier: MIT
//
// zoltctl doctor: finds the boards by their USB product string in sysfs and
// checks, for each, what stands between it and a host program.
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

#include "driver/serial/sysfs_ttys.h"
#include "port_holders.h"
#include "registry/board_description.h"
#include "result_names.h"
#include "zolt.h"

namespace zolt::ctl {

namespace {

namespace fs = std::filesystem;

// The first line of a small file, without its newline; empty when unreadable.
std::string ReadLine(const fs::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == '\0'))
        line.pop_back();
    return line;
}

// The name a sysfs link points at: "ftdi_sio" for .../drivers/ftdi_sio.
std::string LinkName(const fs::path& link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? std::string() : target.filename().string();
}

std::vector<fs::path> Entries(const fs::path& dir) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

// One board's USB device, as sysfs shows it.
struct UsbBoard {
    std::string name;    // the USB device's sysfs name, such as 1-1
    std::string driver;  // of its first interface; empty when none is bound
    fs::path port_dir;   // the usb-serial port (ftdi_sio's), empty without one
    std::string tty;     // ttyUSB0, empty without a port
};

std::vector<UsbBoard> FindBoards(const DoctorSetup& setup) {
    std::vector<UsbBoard> boards;
    for (const fs::path& device : Entries(fs::path(setup.sysfs) / "bus/usb/devices")) {
        if (ReadLine(device / "product") != kBoardDescription) continue;
        UsbBoard board;
        board.name = device.filename().string();
        for (const fs::path& interface : Entries(device)) {
            const std::string name = interface.filename().string();
            if (name.rfind(board.name + ":", 0) != 0) continue;
            if (board.driver.empty()) board.driver = LinkName(interface / "driver");
            for (const fs::path& port : Entries(interface)) {
                if (board.tty.empty() && port.filename().string().rfind("tty", 0) == 0) {
                    board.port_dir = port;
                    board.tty = port.filename().string();
                }
            }
        }
        boards.push_back(board);
    }
    return boards;
}

struct Process {
    pid_t pid;
    std::string name;
};

std::vector<Process> Processes(const DoctorSetup& setup) {
    std::vector<Process> processes;
    for (const fs::path& entry : Entries(setup.proc)) {
        const std::string name = entry.filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        processes.push_back(
            {static_cast<pid_t>(std::atol(name.c_str())), ReadLine(entry / "comm")});
    }
    return processes;
}

std::string UserName(uid_t uid) {
    const passwd* user = getpwuid(uid);
    return user != nullptr ? user->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    const group* entry = getgrgid(gid);
    return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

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

// Whether udev marked the tty for ModemManager to leave alone.
bool IgnoredByModemManager(const DoctorSetup& setup, const UsbBoard& board) {
    const std::string numbers = ReadLine(board.port_dir / "tty" / board.tty / "dev");
    if (numbers.empty()) return false;
    std::ifstream data(fs::path(setup.udev_data) / ("c" + numbers));
    std::string line;
    while (std::getline(data, line)) {
        if (line == "E:ID_MM_DEVICE_IGNORE=1") return true;
    }
    return false;
}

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

// The line reset, through the library, on the board's tty, which is added
// to the library's enumeration: the added devices come first, in the order
// added, so it is the board at position *added.
ResultCode LineReset(const ToolsInterface& library, const fs::path& device, std::uint32_t* added,
                     ResultCode* open_result) {
    *open_result = ZOLT_DEVICE_ERROR;
    if (!library.add_port(device.c_str(), kBoardDescription)) return *open_result;
    const std::uint32_t position = (*added)++;
    std::uint32_t count = 0;
    InterfaceHandle handle = nullptr;
    *open_result = library.scan(&count);
    if (*open_result == ZOLT_OK) *open_result = library.open(position, &handle);
    if (*open_result != ZOLT_OK) return *open_result;
    const ResultCode result = library.line_reset(handle);
    library.close(handle);
    return result;
}

// Checks one board; true when it answered a line reset.
bool CheckBoard(const DoctorSetup& setup, const UsbBoard& board, std::uint32_t* added,
                Report& report) {
    if (board.driver.empty()) {
        report.Problem(
            "no kernel driver is bound to it: only zolt's D2XX build (with the "
            "vendor's libftd2xx.so) can open it",
            "for zolt's default build, load the kernel's FTDI driver "
            "(sudo modprobe ftdi_sio) and plug the board in again");
        return false;
    }
    if (board.driver != "ftdi_sio") {
        report.Problem(
            "it is bound to the driver " + board.driver + ", not ftdi_sio" +
                (board.driver == "usbfs" ? " (a program has claimed it, as the D2XX driver does)"
                                         : ""),
            "stop the program that uses it, or unplug and plug the board in "
            "again, so that ftdi_sio takes it");
        return false;
    }
    report.Ok("driver: ftdi_sio");
    if (board.tty.empty()) {
        report.Problem("ftdi_sio made no serial port for it",
                       "unplug the board and plug it in again; see the kernel log (dmesg)");
        return false;
    }
    const fs::path device = fs::path(setup.dev) / board.tty;
    struct stat info {};
    if (stat(device.c_str(), &info) != 0) {
        report.Problem(device.string() + " does not exist",
                       "check that udev runs (it makes the device files)");
        return false;
    }

    const std::string latency = ReadLine(board.port_dir / "latency_timer");
    if (latency == "1") {
        report.Ok("latency timer: 1 ms");
    } else if (!latency.empty()) {
        report.Note("latency timer: " + latency +
                    " ms; zolt sets 1 ms while it has the board open (low-latency mode); "
                    "zolt's udev rule sets 1 ms for every program when the board is plugged in");
    }

    bool usable = true;
    if (MayOpen(setup, device, info)) {
        report.Ok("access: you may open " + device.string());
    } else {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
        report.Problem("you may not open " + device.string() + " (owner " + UserName(info.st_uid) +
                           ", group " + GroupName(info.st_gid) + ", mode " + mode + ")",
                       "add the user to the dialout group (sudo usermod -aG dialout USER, then "
                       "log in again), or install zolt's udev rule (70-zolt.rules), which "
                       "gives the group and the user at the seat access");
        usable = false;
    }
    const PortHolders holding = FindPortHolders(device, setup.proc);
    const std::vector<PortHolder>& holders = holding.found;
    const int unseen = holding.unseen;
    for (const PortHolder& holder : holders) {
        report.Problem(device.string() + " is held by process " + std::to_string(holder.pid) +
                           " (" + holder.name +
                           "): zolt opens a board only when no other "
                           "program has it",
                       "close that program, or stop it with: kill " + std::to_string(holder.pid));
    }
    if (holders.empty() && unseen == 0) {
        report.Ok("in use: no other process holds " + device.string());
    } else if (holders.empty()) {
        report.Note("in use: no process that could be looked at holds " + device.string() + "; " +
                    std::to_string(unseen) +
                    " of other users could not be (run zoltctl doctor with sudo to see them)");
    }
    if (!usable || !holders.empty()) return false;

    if (setup.library == nullptr || setup.library->add_port == nullptr) {
        report.Problem("the line reset could not be tried: " + setup.library_error,
                       "reinstall zoltctl's package, which brings its private library");
        return false;
    }
    ResultCode open_result = ZOLT_OK;
    const ResultCode result = LineReset(*setup.library, device, added, &open_result);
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

}  // namespace

int RunDoctor(const DoctorSetup& setup, std::FILE* out) {
    Report report(out);
    report.Text("zoltctl doctor: the boards on this system (nothing is changed)");
    const std::vector<UsbBoard> boards = FindBoards(setup);
    const std::vector<Process> processes = Processes(setup);
    int answering = 0;
    std::uint32_t added = 0;  // devices added to the library's enumeration
    if (boards.empty()) {
        report.Text(std::string("No USB device carries the board's product string \"") +
                    kBoardDescription + "\".");
        report.Problem("no board found",
                       "plug the board in and check its USB cable; lsusb lists the USB "
                       "devices the system sees");
        serial::PortInfo ports[16];
        const std::size_t count =
            serial::ListUsbTtys(setup.sysfs.c_str(), setup.dev.c_str(), ports, 16);
        for (std::size_t i = 0; i < count; ++i) {
            report.Note(std::string("USB serial device ") + ports[i].path + " is \"" +
                        ports[i].description + "\", not a board");
        }
    }
    for (const UsbBoard& board : boards) {
        report.Text("Board on USB device " + board.name +
                    (board.tty.empty() ? "" : ", " + (fs::path(setup.dev) / board.tty).string()) +
                    ":");
        if (CheckBoard(setup, board, &added, report)) ++answering;
    }

    const auto modem_manager =
        std::find_if(processes.begin(), processes.end(),
                     [](const Process& p) { return p.name == "ModemManager"; });
    if (modem_manager == processes.end()) {
        report.Text("ModemManager:");
        report.Ok("not running");
    } else {
        report.Text("ModemManager: running as process " + std::to_string(modem_manager->pid));
        for (const UsbBoard& board : boards) {
            if (board.tty.empty()) continue;
            if (IgnoredByModemManager(setup, board)) {
                report.Ok(board.tty + ": udev tells it to leave the board alone");
            } else {
                report.Problem(board.tty +
                                   ": it may probe the board's port when it is plugged "
                                   "in, sending it modem commands",
                               "install zolt's udev rule (70-zolt.rules), or stop ModemManager "
                               "(sudo systemctl disable --now ModemManager)");
            }
        }
    }
    std::fprintf(out, "Summary: %zu board%s found, %d answering.\n", boards.size(),
                 boards.size() == 1 ? "" : "s", answering);
    return answering > 0 ? kExitOk : kExitFailed;
}

}  // namespace zolt::ctl
