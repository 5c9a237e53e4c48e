#!/usr/bin/env python3
"""The korvane window as a screen reader sees it over AT-SPI.

Runs on a private D-Bus session bus (atspi_tree.sh starts it): starts Xvfb, the AT-SPI
bus, the simulated board and the real korvane window on the board's port, then walks the
window's accessibility tree with libatspi and checks that the entry fields, the grid and
the lamp have names a user can tell apart, that a grid cell is described by its address,
and that the lamp's name follows the port, announced by a name-changed event, when the
port buttons are pressed through AT-SPI.

    atspi_tree.py BIN_DIR        (BIN_DIR holds korvane and korvane-sim)

Exit status 0 when every check passes, 1 otherwise. Every wait is bounded and every
process it starts is stopped on the way out.
"""

import os
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

FIELDS = [
    "READ, adresse hex",
    "READ, donnée hex",
    "WRITE, adresse hex",
    "WRITE, donnée hex",
    "ERASE, adresse hex",
    "ERASE, donnée hex",
    "WRAL, donnée hex",
]
GRID = "Contenu de l'EEPROM"
LAMP_CLOSED = "Port fermé"
LAMP_OPEN = "Port ouvert"
OPEN_BUTTON = "Ouverture du port"
CLOSE_BUTTON = "Fermeture du port"
ENTRY_ROLES = (Atspi.Role.TEXT, Atspi.Role.ENTRY)
WHOLE_RUN_S = 90  # the check gives up after this long

failures = []
processes = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


def start(args, **kwargs):
    p = subprocess.Popen(args, **kwargs)
    processes.append(p)
    return p


def stop_all():
    """The window first, Xvfb last."""
    for p in reversed(processes):
        if p.poll() is None:
            p.terminate()
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def pump(seconds):
    """Runs the main loop (libatspi's signals arrive there) for this long."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() >= end:
            return value
        pump(0.1)


def start_xvfb():
    read_end, write_end = os.pipe()
    start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x700x24", "-nolisten", "tcp"],
          pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return ":" + number


def start_board():
    board = start([os.path.join(bin_dir, "korvane-sim"), "--type", "9346"], stdout=subprocess.PIPE, text=True)
    line = board.stdout.readline().split()
    if len(line) != 2 or line[0] != "PTY":
        raise RuntimeError("korvane-sim did not start")
    return line[1]


def name_of(accessible):
    accessible.clear_cache()
    return accessible.get_name() or ""


def walk(accessible, found, depth=0):
    """(role, name, accessible) of everything below, the grid's cells left out."""
    if depth > 20:
        return
    for i in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(i)
        if child is None:
            continue
        role = child.get_role()
        found.append((role, child.get_name() or "", child))
        if role != Atspi.Role.TABLE:
            walk(child, found, depth + 1)


def find_application(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            return app
    return None


def press(accessible):
    return Atspi.Action.get_n_actions(accessible) > 0 and Atspi.Action.do_action(accessible, 0)


def main():
    display = start_xvfb()
    os.environ["DISPLAY"] = display
    # The AT-SPI bus that the session bus starts on demand belongs to this display.
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    session.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "UpdateActivationEnvironment", GLib.Variant("(a{ss})", ({"DISPLAY": display},)),
                      None, Gio.DBusCallFlags.NONE, 10000, None)
    if Atspi.init() not in (0, 1):
        raise RuntimeError("libatspi could not start")
    Atspi.get_desktop(0).get_child_count()  # the AT-SPI bus and its registry are up

    renamed = []  # (source, new name) of every name-changed event
    listener = Atspi.EventListener.new(lambda event: renamed.append((event.source, name_of(event.source))))
    listener.register("object:property-change:accessible-name")

    port = start_board()
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    if env.get("ASAN_OPTIONS"):
        # libxkbcommon-x11 hands strndup a length beyond its buffer when it reads the X
        # server's keymap; strndup stops at the terminating zero, but the sanitizer's
        # check of it does not. Not the program's own code: leave strndup unchecked.
        env["ASAN_OPTIONS"] += ":intercept_strndup=0"
    start([os.path.join(bin_dir, "korvane"), "--port", port], env=env)

    app = wait_for(lambda: find_application("korvane"), 20)
    if not check(app is not None, "korvane does not appear on the AT-SPI desktop"):
        return

    found = []
    def tree_ready():
        found.clear()
        walk(app, found)
        return any(name == GRID for _, name, _ in found)
    wait_for(tree_ready, 10)
    print("%d accessible objects outside the grid's cells" % len(found), flush=True)

    entries = [(name, a) for role, name, a in found if role in ENTRY_ROLES]
    check(sorted(name for name, _ in entries) == sorted(FIELDS),
          "entry fields are named %s" % [name for name, _ in entries])
    # Each field's name agrees with where a sighted user sees it: the button on its row
    # and the heading above its column.
    def extents(a):
        return Atspi.Component.get_extents(a, Atspi.CoordType.WINDOW)
    row_buttons = [(extents(a).y, name) for role, name, a in found if role == Atspi.Role.PUSH_BUTTON]
    headings = [(extents(a).x, name.lower()) for role, name, a in found
                if role == Atspi.Role.LABEL and name.endswith(" Hex")]
    for name, a in entries:
        box = extents(a)
        row = [b for y, b in row_buttons if y == box.y]
        column = [h for x, h in headings if x == box.x]
        check(len(row) == 1 and len(column) == 1 and name == "%s, %s" % (row[0], column[0]),
              "field %r sits in row %s, column %s" % (name, row, column))

    grids = [a for role, name, a in found if role == Atspi.Role.TABLE]
    if check(len(grids) == 1, "%d tables" % len(grids)):
        grid = grids[0]
        check(grid.get_name() == GRID, "the grid is named %r" % grid.get_name())
        cell = Atspi.Table.get_accessible_at(grid, 7, 15)
        check(cell is not None and cell.get_description() == "adresse 0x07F",
              "cell (row 7, column 15) is described %r" % (cell.get_description() if cell else None))

    lamps = [a for role, name, a in found if role == Atspi.Role.LABEL and name == LAMP_CLOSED]
    buttons = {name: a for role, name, a in found if role == Atspi.Role.PUSH_BUTTON}
    if not (check(len(lamps) == 1, "%d labels named %r" % (len(lamps), LAMP_CLOSED))
            and check(OPEN_BUTTON in buttons and CLOSE_BUTTON in buttons, "port buttons missing")):
        return
    lamp = lamps[0]

    for button, lamp_name in ((OPEN_BUTTON, LAMP_OPEN), (CLOSE_BUTTON, LAMP_CLOSED)):
        renamed.clear()
        check(press(buttons[button]), "pressing %r failed" % button)
        announced = wait_for(lambda: any(source == lamp and name == lamp_name for source, name in renamed), 10)
        check(announced, "no name-changed event to %r from the lamp after %r (events: %s)"
              % (lamp_name, button, [name for _, name in renamed]))
        check(name_of(lamp) == lamp_name, "after %r the lamp is named %r" % (button, name_of(lamp)))


def give_up(signum, frame):
    raise TimeoutError("the check took longer than %d s" % WHOLE_RUN_S)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: atspi_tree.py BIN_DIR")
    bin_dir = sys.argv[1]
    signal.signal(signal.SIGALRM, give_up)
    signal.signal(signal.SIGTERM, give_up)
    signal.alarm(WHOLE_RUN_S)
    try:
        main()
    except Exception as e:  # a process that did not start, a bus that went away, the time limit
        check(False, "%s: %s" % (type(e).__name__, e))
    finally:
        signal.alarm(0)
        stop_all()
    print("PASS" if not failures else "%d check(s) failed" % len(failures), flush=True)
    sys.exit(1 if failures else 0)
