#!/usr/bin/env bash
# A whole-memory read of a 9386 (2048 READ frames) on the emulated board running in
# real time (korvane-avr-board --realtime), once with the firmware built for 9600 baud
# and once with the one built for 115200, from a minimal blocking client: one write of
# the 3-byte frame, one read of the reply, the port at the firmware's speed. Each
# exchange takes 40 bit times on the line, which is the limit it is compared with.
# Beside them, the same chip read through the extension at 115200 baud: one streamed
# read request, with and without the sequential flag, against the 2048 bytes' own
# time on the line (10 bit times each).
#
#   bash bench/avr_line_speed.sh [runs]      (3 by default; uses build/ as built by
#                                             scripts/build.sh)
#
# Prints one markdown table: median [min-max] per speed, its ratio to the line's limit.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${KORVANE_BIN_DIR:-$root/build/bin}"
runs="${1:-3}"

python3 - "$bin/korvane-avr-board" "$runs" <<'EOF'
import os, random, statistics, subprocess, sys, termios, time

board, runs = sys.argv[1], int(sys.argv[2])
speeds = {9600: termios.B9600, 115200: termios.B115200}

def read_frame(address):
    # READ of a 9386: start bit, opcode 10, 11 address bits, right-aligned in 24 bits.
    word = (1 << 13) | (2 << 11) | address
    return bytes([word >> 16 & 0xFF, word >> 8 & 0xFF, word & 0xFF])

def crc16(data, crc=0xFFFF):
    # CRC-16/CCITT-FALSE, as the board computes it.
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc

def read_exactly(fd, count):
    got = bytearray()
    while len(got) < count:
        got += os.read(fd, count - len(got))
    return bytes(got)

def three_byte_read(fd):
    got = bytearray()
    for address in range(2048):
        os.write(fd, read_frame(address))
        got += os.read(fd, 1)
    return bytes(got)

def streamed_read(fd, sequential):
    # Header 00 01 52, then type 4 (9386), first address 0, 2048 bytes, the flag.
    os.write(fd, bytes([0x00, 0x01, 0x52, 0x04, 0x00, 0x00, 0x08, 0x00, 1 if sequential else 0]))
    got = bytearray()
    while True:
        marker = read_exactly(fd, 1)[0]
        if marker == 0xA7:
            assert read_exactly(fd, 1)[0] == 0x00, "the chip did not drive DO"
            return bytes(got)
        assert marker == 0xA6, "unexpected byte %02X" % marker
        head = read_exactly(fd, 3)
        data = read_exactly(fd, head[2])
        check = read_exactly(fd, 2)
        assert crc16(head + data) == check[0] << 8 | check[1], "a block does not check"
        got += data

def timed(baud, how):
    dump = "/tmp/korvane-bench-avr-%d.bin" % os.getpid()
    proc = subprocess.Popen([board, "--firmware", str(baud), "--type", "9386", "--init", "random:1",
                             "--realtime", "--dump", dump], stdout=subprocess.PIPE, text=True)
    try:
        line = proc.stdout.readline().strip()
        assert line.startswith("PTY "), line
        fd = os.open(line[4:], os.O_RDWR | os.O_NOCTTY)
        attrs = termios.tcgetattr(fd)
        attrs[0] = attrs[1] = attrs[3] = 0                     # raw: no input, output, local processing
        attrs[2] = termios.CS8 | termios.CREAD | termios.CLOCAL
        attrs[4] = attrs[5] = speeds[baud]
        attrs[6][termios.VMIN], attrs[6][termios.VTIME] = 1, 0
        termios.tcsetattr(fd, termios.TCSANOW, attrs)
        time.sleep(0.2)                                        # the firmware's start, not timed
        chip = open(dump, "rb").read()
        start = time.perf_counter()
        got = how(fd)
        elapsed = time.perf_counter() - start
        os.close(fd)
        assert got == chip, "the read differs from the chip"
        return elapsed
    finally:
        proc.terminate()
        proc.wait()
        if os.path.exists(dump):
            os.remove(dump)

print("| whole-memory read, 9386, emulated board in real time | median [min–max] | per byte | line limit | ratio |")
print("|---|---|---|---|---|")
legs = [("2048 READ frames, %d baud" % b, b, three_byte_read, 2048 * 40 / b) for b in speeds]
legs += [("streamed read, 115200 baud, one READ per address", 115200, lambda fd: streamed_read(fd, False),
          2048 * 10 / 115200),
         ("streamed read, 115200 baud, sequential", 115200, lambda fd: streamed_read(fd, True), 2048 * 10 / 115200)]
for name, baud, how, limit in legs:
    times = [timed(baud, how) for _ in range(runs)]
    for t in times:
        print("%s: %.3f s" % (name, t), file=sys.stderr)
    median = statistics.median(times)
    print("| %s | %.3f s [%.3f–%.3f] | %.3f ms | %.3f s | %.2f × |" % (
        name, median, min(times), max(times), median / 2048 * 1e3, limit, median / limit))
EOF
