#!/usr/bin/env bash
# A whole-memory read of a 9386 (2048 READ frames) on the emulated board running in
# real time (korvane-avr-board --realtime), once with the firmware built for 9600 baud
# and once with the one built for 115200, from a minimal blocking client: one write of
# the 3-byte frame, one read of the reply, the port at the firmware's speed. Each
# exchange takes 40 bit times on the line, which is the limit it is compared with.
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

def whole_read(baud):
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
        got = bytearray()
        start = time.perf_counter()
        for address in range(2048):
            os.write(fd, read_frame(address))
            got += os.read(fd, 1)
        elapsed = time.perf_counter() - start
        os.close(fd)
        assert bytes(got) == chip, "the read differs from the chip"
        return elapsed
    finally:
        proc.terminate()
        proc.wait()
        if os.path.exists(dump):
            os.remove(dump)

print("| whole-memory read, 9386, 2048 READ, emulated board in real time | median [min–max] | per exchange | line limit | ratio |")
print("|---|---|---|---|---|")
for baud in speeds:
    times = [whole_read(baud) for _ in range(runs)]
    for t in times:
        print("%d baud: %.3f s" % (baud, t), file=sys.stderr)
    limit = 2048 * 40 / baud
    median = statistics.median(times)
    print("| %d baud | %.3f s [%.3f–%.3f] | %.3f ms | %.3f s (%.3f ms) | %.2f × |" % (
        baud, median, min(times), max(times), median / 2048 * 1e3, limit, limit / 2048 * 1e3, median / limit))
EOF
