// SPDX-License-Identifier: MIT
#include "devices.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "configuration.h"
#include "driver_directory.h"

namespace zolt::virtual_d2xx {

namespace {

// boards and serials run in parallel by index. traces maps each destination to its open file, so
// boards that name the same file write through one FILE*.
struct Devices {
    std::vector<std::unique_ptr<VirtualBoard>> boards;
    std::vector<std::string> serials;          // each board's
    std::map<std::string, std::FILE*> traces;  // by destination, shared by boards
};

// Made once and never freed: driver calls may come from any thread until the
// process ends.
Devices* devices = nullptr;
std::once_flag configured;

bool ReadFile(const std::string& path, std::string* text) {
    // The whole file is appended to text in 4096-byte chunks; false only when the file cannot be
    // opened.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text->append(chunk, n);
    std::fclose(file);
    return true;
}

// nullptr means no trace both for an empty destination and on failure; the caller tells them apart
// by whether destination was empty. A file is opened once, truncated, and then reused for every
// later board that names it.
std::FILE* OpenTrace(Devices& made, const std::string& destination, std::string* error) {
    if (destination.empty()) return nullptr;
    if (destination == "-") return stderr;
    const auto known = made.traces.find(destination);
    if (known != made.traces.end()) return known->second;
    std::FILE* file = std::fopen(destination.c_str(), "w");
    if (file == nullptr) {
        *error = "--trace " + destination + ": the file cannot be written";
        return nullptr;
    }
    made.traces.emplace(destination, file);
    return file;
}

bool Make(Devices& made, const std::string& text, std::string* error) {
    std::vector<BoardSetup> setups;
    if (!ParseConfiguration(text, &setups, error)) return false;
    std::vector<std::FILE*> traces;
    // Every trace is opened before any board is made, so a bad --trace leaves no boards made at
    // all.
    for (const BoardSetup& setup : setups) {
        std::FILE* trace = OpenTrace(made, setup.trace, error);
        if (trace == nullptr && !setup.trace.empty()) return false;
        traces.push_back(trace);
    }
    for (std::size_t i = 0; i < setups.size(); ++i) {
        if (traces[i] != nullptr) {
            std::fprintf(traces[i], "zolt virtual D2XX: board %zu, %s: %s\n", i,
                         setups[i].serial.c_str(),
                         setups[i].text.empty() ? "(well-behaved)" : setups[i].text.c_str());
            std::fflush(traces[i]);
        }
        // Board i is stored at index i, and that is what handles give as number i + 1.
        made.boards.push_back(
            std::make_unique<VirtualBoard>(setups[i].config, setups[i].replug_after_us, traces[i]));
        made.serials.push_back(setups[i].serial);
    }
    return true;
}

void Configure() {
    auto* made = new Devices;
    std::string text;
    std::string source;
    // The environment variable wins over the file in the driver's directory. With neither, the
    // text is empty, which configures one well-behaved board.
    if (const char* variable = std::getenv(kVariable); variable != nullptr) {
        text = variable;
        source = kVariable;
    } else if (const std::string file = DriverDirectory() + kConfigurationFile;
               ReadFile(file, &text)) {
        source = file;
    }
    std::string error;
    NowUs();  // the trace's time starts here
    if (!Make(*made, text, &error)) {
        const std::string message = "zolt virtual D2XX driver: " +
                                    (source.empty() ? std::string("configuration") : source) +
                                    ": " + error + "; no devices\n";
        std::fputs(message.c_str(), stderr);
#if defined(_WIN32)
        // A windowed program has no standard error; a debugger still hears this.
        OutputDebugStringA(message.c_str());
#endif
        // On failure the driver still loads, with no devices. Clearing both lists keeps boards and
        // serials in step.
        made->boards.clear();
        made->serials.clear();
    }
    // devices is set whether Make succeeded or failed, so Get always has an object to return.
    devices = made;
}

Devices& Get() {
    // call_once runs Configure once; threads that call at the same time wait until it has finished
    // and then see devices.
    std::call_once(configured, Configure);
    return *devices;
}

// Prints what the traces still hold when the driver is unloaded or the
// process ends.
struct FlushAtExit {
    FlushAtExit() = default;
    FlushAtExit(const FlushAtExit&) = delete;
    FlushAtExit& operator=(const FlushAtExit&) = delete;
    // devices is still null if no driver call ever configured it. Files are flushed but not
    // closed.
    ~FlushAtExit() {
        if (devices == nullptr) return;
        for (const auto& board : devices->boards)
            board->FlushTrace();
        for (const auto& [destination, file] : devices->traces)
            std::fflush(file);
    }
} flush_at_exit;

}  // namespace

std::uint32_t PresentCount() {
    // Counts only the boards present at this moment, so the count can change between calls.
    std::uint32_t count = 0;
    for (const auto& board : Get().boards)
        count += board->Present() ? 1 : 0;
    return count;
}

// index counts only present boards, while number is the position among all boards, counted from
// one. With board 1 absent, index 1 gives board 2 and number 3.
VirtualBoard* PresentBoard(std::uint32_t index, std::string* serial, std::uintptr_t* number) {
    const auto& boards = Get().boards;
    for (std::size_t i = 0; i < boards.size(); ++i) {
        if (!boards[i]->Present()) continue;
        if (index-- > 0) continue;
        if (serial != nullptr) *serial = Get().serials[i];
        if (number != nullptr) *number = i + 1;
        return boards[i].get();
    }
    return nullptr;
}

VirtualBoard* BoardOf(FT_HANDLE handle, std::uintptr_t* id) {
    *id = reinterpret_cast<std::uintptr_t>(handle);
    // The low 8 bits of a handle are the board's number, which covers 1 to 64. Zero, or a number
    // past the last board, gives nullptr, which OnBoard turns into FT_INVALID_HANDLE; id is
    // written either way.
    const std::uintptr_t number = *id & 0xFF;
    const auto& boards = Get().boards;
    if (number == 0 || number > boards.size()) return nullptr;
    return boards[number - 1].get();
}

FT_HANDLE HandleFromId(std::uintptr_t id) {
    // A handle is a number, never dereferenced: any value a caller makes up is
    // looked up, not followed.
    return reinterpret_cast<FT_HANDLE>(id);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace zolt::virtual_d2xx
