#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A USB/IP client of its own against zolt-board --usbip-server, from outside.

Written from the protocol (big-endian headers, 48-byte URB headers, the
FT232R's vendor requests), not from the server's code: well-behaved clients
list, import and talk to the board; hostile and careless ones send garbage,
flood connections and requests, and never read. After each, the server must
stay small and quiet and serve the next well-behaved client at once.

usage: usbip_client_check.py ZOLT-BOARD
"""
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

VERSION = 0x0111
OP_REQ_DEVLIST, OP_REP_DEVLIST, OP_REQ_IMPORT, OP_REP_IMPORT = 0x8005, 0x0005, 0x8003, 0x0003
CMD_SUBMIT, CMD_UNLINK, RET_SUBMIT, RET_UNLINK = 1, 2, 3, 4
DIR_OUT, DIR_IN = 0, 1
ECONNRESET = -104
GET_DATA_UNIT0 = bytes([0x16, 0x00, 0x01, 0x5A, 0x5A, 0x17])

results = {"passed": 0, "failed": 0}


def check(what, ok, detail=""):
    results["passed" if ok else "failed"] += 1
    print(("ok     " if ok else "FAILED ") + what + ("" if ok else ": " + str(detail)), flush=True)


class Server:
    def __init__(self, program):
        ready_r, ready_w = os.pipe()
        self.life_r, self.life_w = os.pipe()
        # The server's trace, kept when a check fails.
        self.log = tempfile.NamedTemporaryFile("w", prefix="zolt-usbip-check-", suffix=".log",
                                               delete=False)
        self.proc = subprocess.Popen(
            [program, "--usbip-server", "127.0.0.1:0", "--usb-serial", "ZBPY0001",
             "--status", "0:get-data=22", "--ready-fd", str(ready_w), "--lifeline-fd",
             str(self.life_r)],
            pass_fds=(ready_w, self.life_r), stdout=self.log, stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL)
        os.close(ready_w)
        os.close(self.life_r)
        with os.fdopen(ready_r) as ready:
            host, port = ready.readline().strip().rsplit(":", 1)
        self.address = (host, int(port))

    def usage(self):
        """Resident KiB, processor seconds and open descriptors of the server."""
        pid = self.proc.pid
        with open("/proc/%d/status" % pid) as f:
            rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        return rss, cpu, len(os.listdir("/proc/%d/fd" % pid))

    def idle_cpu(self, seconds):
        before = self.usage()[1]
        time.sleep(seconds)
        return self.usage()[1] - before

    def stop(self, keep_log):
        os.close(self.life_w)
        self.proc.wait(timeout=10)
        self.log.close()
        if keep_log:
            print("the server's trace: " + self.log.name)
        else:
            os.unlink(self.log.name)


def connect(server, rcvbuf=None):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.settimeout(3)
    s.connect(server.address)
    return s


def recv_exact(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise EOFError("closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def closed_by_server(s, timeout=2.0):
    s.settimeout(timeout)
    try:
        while s.recv(65536):
            pass
        return True
    except (ConnectionResetError, BrokenPipeError):
        return True
    except socket.timeout:
        return False


def op(code, busid=None):
    data = struct.pack(">HHI", VERSION, code, 0)
    if busid is not None:
        data += busid.encode().ljust(32, b"\0")
    return data


def submit(seqnum, direction, ep, length, setup=bytes(8), data=b""):
    return struct.pack(">IIIIIIiiii", CMD_SUBMIT, seqnum, 0x10002, direction, ep, 0, length, 0,
                       -1, 0) + setup + data


def unlink(seqnum, target):
    return struct.pack(">IIIIIIiiii", CMD_UNLINK, seqnum, 0x10002, 0, 0, target, 0, 0, 0, 0) + bytes(8)


def setup(request_type, request, value=0, index=0, length=0):
    return struct.pack("<BBHHH", request_type, request, value, index, length)


def reply(s, directions):
    head = recv_exact(s, 48)
    command, seqnum, _, _, _, status, length = struct.unpack(">IIIIIiI", head[:28])
    data = recv_exact(s, length) if command == RET_SUBMIT and directions.get(seqnum) == DIR_IN else b""
    return command, seqnum, status, data


def import_device(server, rcvbuf=None):
    s = connect(server, rcvbuf)
    s.sendall(op(OP_REQ_IMPORT, "1-1"))
    version, code, status = struct.unpack(">HHI", recv_exact(s, 8))
    if status != 0:
        s.close()
        return None
    recv_exact(s, 312)
    return s


class Urbs:
    """A well-behaved importer: one request at a time, replies read."""

    def __init__(self, s):
        self.s, self.seq, self.directions = s, 0, {}

    def send(self, direction, ep, length, setup_bytes=bytes(8), data=b""):
        self.seq += 1
        self.directions[self.seq] = direction
        self.s.sendall(submit(self.seq, direction, ep, length, setup_bytes, data))
        return self.seq

    def control(self, request_type, request, value=0, index=0, length=0):
        direction = DIR_IN if request_type & 0x80 else DIR_OUT
        seq = self.send(direction, 0, length, setup(request_type, request, value, index, length),
                        bytes(length) if direction == DIR_OUT else b"")
        command, seqnum, status, data = reply(self.s, self.directions)
        assert (command, seqnum) == (RET_SUBMIT, seq), (command, seqnum, seq)
        return status, data

    def get_data(self):
        """Sets 4800 8E1, sends GetData for unit 0, returns what the board answers."""
        self.control(0x40, 0x03, 0x0271)
        self.control(0x40, 0x04, 0x0208)
        self.control(0x40, 0x09, 1)
        self.send(DIR_OUT, 2, len(GET_DATA_UNIT0), data=GET_DATA_UNIT0)
        read = self.send(DIR_IN, 1, 64)
        answer = b""
        until = time.monotonic() + 1.0
        while len(answer) < 11 and time.monotonic() < until:
            command, seqnum, status, data = reply(self.s, self.directions)
            if seqnum == read:
                answer += data[2:]
                read = self.send(DIR_IN, 1, 64)
        return answer


def served_at_once(server, what):
    start = time.monotonic()
    s = import_device(server)
    ok = s is not None
    answer = Urbs(s).get_data() if ok else b""
    took = time.monotonic() - start
    check("%s: the next client imports and gets its answer (%.0f ms)" % (what, took * 1000),
          ok and len(answer) >= 11 and answer[:5] == b"\x06" * 5 and answer[8] == 0x22 and took < 1.0,
          answer.hex())
    if s:
        s.close()


def main(program):
    server = Server(program)
    try:
        # Well-behaved: the list, then an import and a conversation.
        s = connect(server)
        s.sendall(op(OP_REQ_DEVLIST))
        version, code, status, count = struct.unpack(">HHII", recv_exact(s, 12))
        record = recv_exact(s, 312)
        busid = record[256:288].split(b"\0")[0].decode()
        vendor, product = struct.unpack(">HH", record[300:304])
        check("the list names one device 1-1, 0403:6001",
              (code, count, busid, vendor, product) == (OP_REP_DEVLIST, 1, "1-1", 0x0403, 0x6001),
              (code, count, busid, vendor, product))
        check("the server closes a listing connection", closed_by_server(s))
        s.close()

        s = import_device(server)
        check("a client imports the device", s is not None)
        urbs = Urbs(s)
        status, device = urbs.control(0x80, 6, 0x0100, 0, 18)
        check("its device descriptor", status == 0 and device[8:12] == bytes([3, 4, 1, 0x60]), device.hex())
        status, serial = urbs.control(0x80, 6, 0x0303, 0x0409, 255)
        check("its serial number string", serial[2::2].decode() == "ZBPY0001", serial)
        status, _ = urbs.control(0x40, 0x09, 1, 0, 2)  # says 2 bytes, carries them
        check("a vendor write with its data", status == 0, status)
        # A write whose setup announces more than the transfer carries stalls.
        urbs.seq += 1
        s.sendall(submit(urbs.seq, DIR_OUT, 0, 0, setup(0x40, 0x09, 1, 0, 2)))
        command, _, status, _ = reply(s, urbs.directions)
        check("a short control write stalls", status == -32, status)
        answer = urbs.get_data()
        check("GetData answered: ACK, then status 22",
              len(answer) >= 11 and answer[:5] == b"\x06" * 5 and answer[8] == 0x22, answer.hex())
        read = urbs.send(DIR_IN, 1, 64)
        urbs.seq += 1
        s.sendall(unlink(urbs.seq, read))
        seen = [reply(s, urbs.directions) for _ in range(2)]
        unlinked = [r for r in seen if r[0] == RET_UNLINK]
        check("an unlink of a waiting read", unlinked and unlinked[0][2] in (ECONNRESET, 0), seen)
        other = connect(server)
        other.sendall(op(OP_REQ_IMPORT, "1-1"))
        check("a second importer is refused", struct.unpack(">HHI", recv_exact(other, 8))[2] != 0)
        other.close()
        s.close()
        time.sleep(0.05)

        # Hostile and careless: each ends only its own connection.
        for what, data, imported in [
                ("text instead of a request", b"GET / HTTP/1.1\r\nHost: x\r\n\r\n", False),
                ("another protocol version", struct.pack(">HHI", 0x0106, OP_REQ_DEVLIST, 0), False),
                ("a transfer of 2 GiB", submit(1, DIR_OUT, 2, 0x7FFFFFFF), True),
                ("an isochronous transfer", struct.pack(">IIIIIIiiii", 1, 1, 0, 1, 1, 0, 64, 0, 4, 0) + bytes(8), True)]:
            s = import_device(server) if imported else connect(server)
            s.sendall(data)
            check("%s: the server closes the connection" % what, closed_by_server(s))
            s.close()
        served_at_once(server, "after garbage")

        # A burst of connections that say nothing.
        rss0, _, fds0 = server.usage()
        idle = [connect(server) for _ in range(200)]
        time.sleep(0.2)
        rss, _, fds = server.usage()
        check("200 silent connections: the server keeps a few (%d descriptors, %d before)" % (fds, fds0),
              fds <= fds0 + 9, fds)
        check("... and stays quiet", server.idle_cpu(0.3) < 0.1)
        start = time.monotonic()
        s = connect(server)
        s.sendall(op(OP_REQ_DEVLIST))
        listed = struct.unpack(">HHII", recv_exact(s, 12))[3] == 1
        check("... and lists the device at once (%.0f ms)" % ((time.monotonic() - start) * 1000),
              listed and time.monotonic() - start < 0.3)
        s.close()
        time.sleep(2.3)
        check("... and closes the silent ones within 2 s", server.usage()[2] <= fds0, server.usage()[2])
        for c in idle:
            c.close()

        # An importer that sends requests without end and reads nothing, on a
        # small window as on a slow network.
        rss0 = server.usage()[0]
        s = import_device(server, rcvbuf=4096)
        s.setblocking(False)
        request = submit(1, DIR_IN, 0, 18, setup(0x80, 6, 0x0100, 0, 18))
        sent, until = 0, time.monotonic() + 0.8
        while time.monotonic() < until:
            try:
                sent += s.send(request * 256)
            except BlockingIOError:
                time.sleep(0.005)
        rss = server.usage()[0]
        check("a client that never reads: the server grows %d KiB (sent %d KiB)" % (rss - rss0, sent // 1024),
              rss - rss0 < 8 * 1024)
        time.sleep(1.3)
        check("... and it is cut within its grace", server.usage()[2] <= fds0 + 0, server.usage()[2])
        check("... at no processor cost", server.idle_cpu(0.3) < 0.1)
        s.close()
        served_at_once(server, "after a client that never reads")

        # Bulk writes back to back, 64 KiB each, replies read.
        rss0 = server.usage()[0]
        s = import_device(server)
        s.setblocking(False)
        write = submit(1, DIR_OUT, 2, 65536, data=bytes(65536))
        sent, until = 0, time.monotonic() + 0.8
        while time.monotonic() < until:
            try:
                s.recv(65536)
            except BlockingIOError:
                pass
            try:
                sent += s.send(write)
            except BlockingIOError:
                time.sleep(0.005)
        rss = server.usage()[0]
        check("writes back to back: the server grows %d KiB (%d KiB sent into the sockets)"
              % (rss - rss0, sent // 1024), rss - rss0 < 8 * 1024)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()
        time.sleep(0.05)
        served_at_once(server, "after writes back to back")
        check("the server still runs", server.proc.poll() is None)
    finally:
        server.stop(keep_log=results["failed"] > 0)
    print("%d passed, %d failed" % (results["passed"], results["failed"]))
    return 1 if results["failed"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
