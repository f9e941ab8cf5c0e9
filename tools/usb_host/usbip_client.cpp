// SPDX-License-Identifier: MIT
#include "usbip_client.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zolt::usb::usbip {

namespace {

// A server that does not answer an operation in this time is not one.
constexpr int kAnswerSeconds = 5;

// Loops until exactly length bytes have arrived, retrying only a read that a signal interrupted.
// It gives false when the peer ends the stream (read returns 0) or on any other error, including
// the receive timeout that Connect sets, so a silent server ends the wait after kAnswerSeconds.
bool ReadAll(int fd, std::uint8_t* bytes, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = read(fd, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE, which would end the process.
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

// Returns a connected TCP descriptor, or -1 with error set. When the text does not parse,
// ParseAddress's own message is kept. TCP_NODELAY sends each small request at once, and the
// receive timeout bounds every read on this socket.
int Connect(const std::string& text, std::string* error) {
    sockaddr_in address{};
    if (!ParseAddress(text, &address, error)) return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        *error = text + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return -1;
    }
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    const timeval limit{kAnswerSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

// The record is a path field of kPathSize bytes, then the busid field, then numbers at fixed
// offsets from there: busnum at 0, devnum at 4, speed at 8, then vendor, product and release at
// 12, 14 and 16. Only byte 21 is read past those; bytes 18 to 20 are skipped.
ExportedDevice ParseDeviceRecord(const std::uint8_t* record) {
    ExportedDevice device{};
    GetString(record, kPathSize, &device.path);
    GetString(record + kPathSize, kBusIdSize, &device.busid);
    const std::uint8_t* numbers = record + kPathSize + kBusIdSize;
    device.busnum = Get32(numbers);
    device.devnum = Get32(numbers + 4);
    device.speed = Get32(numbers + 8);
    device.vendor = Get16(numbers + 12);
    device.product = Get16(numbers + 14);
    device.release = Get16(numbers + 16);
    device.configuration_value = numbers[21];
    return device;
}

}  // namespace

bool ParseAddress(const std::string& text, sockaddr_in* address, std::string* error) {
    const std::size_t colon = text.rfind(':');
    const std::string host = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    char* end = nullptr;
    const unsigned long number = std::strtoul(port.c_str(), &end, 10);
    *address = {};
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<std::uint16_t>(number));
    // Every case is checked after the address is filled in. An empty port, trailing text such as
    // "3240x" (end not at the terminator) or a number over 65535 fails, as does a host that is not
    // dotted IPv4.
    if (port.empty() || *end != '\0' || number > 65535 ||
        inet_pton(AF_INET, host.empty() ? "127.0.0.1" : host.c_str(), &address->sin_addr) != 1) {
        *error = "'" + text + "' is not [ADDRESS:]PORT (an IPv4 address and a port number)";
        return false;
    }
    return true;
}

// One exchange on its own connection: a device-list request, then the reply header with the
// four-byte count after it. The first record is read only when that count is above zero. A send or
// read failure, a wrong reply code and an empty list all give the same message.
bool FirstDevice(const std::string& address, std::string* busid, std::string* error) {
    const int fd = Connect(address, error);
    if (fd < 0) return false;
    std::vector<std::uint8_t> request;
    PutOpHeader(&request, kOpReqDevlist, 0);
    std::uint8_t head[kOpHeaderSize + 4];
    std::vector<std::uint8_t> record(kDeviceRecordSize);
    const bool ok = WriteAll(fd, request) && ReadAll(fd, head, sizeof head) &&
                    ParseOpHeader(head).code == kOpRepDevlist && Get32(head + kOpHeaderSize) > 0 &&
                    ReadAll(fd, record.data(), record.size());
    close(fd);
    if (!ok) {
        *error = address + ": no device listed";
        return false;
    }
    *busid = ParseDeviceRecord(record.data()).busid;
    return true;
}

// Sends the import request with busid in its fixed-size field, then checks three things in order:
// a whole header carrying the import reply code, a zero status, and a whole device record. Each
// failure closes the socket and returns -1.
int Import(const std::string& address, const std::string& busid, ExportedDevice* device,
           std::string* error) {
    const int fd = Connect(address, error);
    if (fd < 0) return -1;
    std::vector<std::uint8_t> request;
    PutOpHeader(&request, kOpReqImport, 0);
    PutString(&request, busid, kBusIdSize);
    std::uint8_t head[kOpHeaderSize];
    std::vector<std::uint8_t> record(kDeviceRecordSize);
    if (!WriteAll(fd, request) || !ReadAll(fd, head, sizeof head) ||
        ParseOpHeader(head).code != kOpRepImport) {
        *error = address + ": no answer to the import request";
        close(fd);
        return -1;
    }
    if (ParseOpHeader(head).status != 0) {
        *error = address + ": the server refused to export " + busid + " (in use, or unknown)";
        close(fd);
        return -1;
    }
    if (!ReadAll(fd, record.data(), record.size())) {
        *error = address + ": the import reply was cut short";
        close(fd);
        return -1;
    }
    *device = ParseDeviceRecord(record.data());
    // From here on the kernel reads the socket, and waits as long as it must.
    const timeval forever{0, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &forever, sizeof forever);
    return fd;
}

}  // namespace zolt::usb::usbip
