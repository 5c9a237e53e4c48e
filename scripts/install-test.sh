#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 (bookworm) root made with
# debootstrap, from the mirror this machine's apt uses, with apt-get (which pulls the
# package's dependencies); then, in that root, checks the udev rule (installed as
# packaged, parsed by that root's udev without a complaint, the postinst having
# skipped the trigger in a chroot), --version of the three programs (no display), and
# reads a chip of the installed korvane-sim with the installed korvane-cli, compared
# byte for byte with the simulator's own dump.
#
#   sudo bash scripts/install-test.sh [PACKAGE.deb]   (without one, builds it first)
#
# Needs root (debootstrap, chroot, mounts) and the mirror. The root lives in a
# temporary folder, removed at the end with its mounts. Three to five minutes
# (about half for debootstrap, half for the package's dependencies); not run by
# scripts/test.sh, since it needs root, mounts and the mirror.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ "$(id -u)" -eq 0 ] || { echo "install-test.sh: needs root (debootstrap, chroot, mount)" >&2; exit 2; }
"$root/scripts/install-deps.sh" debootstrap
start=$SECONDS

if [ $# -ge 1 ]; then
  deb="$(realpath "$1")"
else
  bash "$root/scripts/package.sh"
  deb="$(ls "$root"/korvane_*.deb)"
fi
version="$(dpkg-deb -f "$deb" Version)"

# The bookworm mirror of this machine's own apt sources.
mirror="$(apt-get indextargets --format '$(CODENAME) $(REPO_URI)' 'Created-By: Packages' |
          awk '$1 == "bookworm" { print $2; exit }')"
[ -n "$mirror" ] || { echo "install-test.sh: no bookworm mirror in the apt sources" >&2; exit 1; }

target="$(mktemp -d "${TMPDIR:-/var/tmp}/korvane-install-test.XXXXXX")"
chmod 755 "$target"  # apt in the root downloads as the user _apt
sim_pid=
cleanup() {
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  for m in "$target/dev/pts" "$target/proc" "$target/sys"; do
    if mountpoint -q "$m"; then umount "$m" || umount -l "$m"; fi
  done
  # Only once nothing is mounted in it any more.
  if ! grep -qF " $target/" /proc/mounts; then rm -rf --one-file-system "$target"; fi
}
trap cleanup EXIT

echo "=== debootstrap bookworm from $mirror"
debootstrap --variant=minbase bookworm "$target" "$mirror" >"$target.log" 2>&1 ||
  { tail -n 30 "$target.log" >&2; rm -f "$target.log"; exit 1; }
rm -f "$target.log"
echo "    $((SECONDS - start)) s"

mount --bind /dev/pts "$target/dev/pts"
mount -t proc proc "$target/proc"
# Read-only: nothing in the root may send the machine's devices an event.
mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$target/sys"
cp /etc/resolv.conf "$target/etc/resolv.conf"
cp "$deb" "$target/tmp/"
in_root() { chroot "$target" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

echo "=== apt-get install udev ./$(basename "$deb")"
in_root apt-get update -qq
# udev first, so that the package's postinst finds udevadm, as on a desktop, but in a
# chroot, where it must leave udev alone.
in_root sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends udev" >/dev/null
in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./$(basename "$deb")" >"$target/tmp/install.log"
in_root dpkg -s korvane | grep -E '^(Status|Version):'
echo "    $((SECONDS - start)) s"

failures=0
echo "=== the udev rule"
rule=/lib/udev/rules.d/70-korvane.rules
if cmp "$target$rule" "$root/packaging/70-korvane.rules"; then
  echo "$rule installed, as in packaging/"
else
  echo "FAIL: $rule is not packaging/70-korvane.rules" >&2
  failures=$((failures + 1))
fi
# The postinst (which ran without error, or apt-get would have failed) found udevadm
# and the chroot, and said that it left udev alone.
grep -F "korvane: no udev runs for this root" "$target/tmp/install.log" || {
  echo "FAIL: the postinst did not skip udev in the chroot:" >&2
  cat "$target/tmp/install.log" >&2
  failures=$((failures + 1))
}
# udevadm test reads every rule file (a complaint names the file and line), then
# runs them on one device: here the machine's first tty.
device="/$(cd "$target" && ls -d sys/class/tty/* | head -n 1)"
in_root udevadm test --action=add "$device" >"$target/tmp/udev-test.log" 2>&1 || true
if grep -qE "^Reading rules file: (/usr)?$rule\$" "$target/tmp/udev-test.log" &&
   ! grep -E "70-korvane\.rules:[0-9]+ " "$target/tmp/udev-test.log"; then
  echo "udevadm test $device: udev $(in_root udevadm --version) reads $rule without a complaint"
else
  echo "FAIL: udevadm test did not read $rule, or complains about it:" >&2
  grep -E "rules|70-korvane" "$target/tmp/udev-test.log" >&2 || tail -n 20 "$target/tmp/udev-test.log" >&2
  failures=$((failures + 1))
fi

echo "=== the installed programs"
for program in korvane korvane-cli korvane-sim; do
  out="$(in_root "$program" --version)" || true
  echo "$program --version: $out"
  [ "$out" = "Korvane $version" ] || { echo "FAIL: $program --version printed '$out'" >&2; failures=$((failures + 1)); }
done

# korvane-sim prints "PTY /dev/pts/N" first; the chroot's /dev/pts is the machine's.
coproc SIM { exec chroot "$target" env -i PATH=/usr/bin:/bin korvane-sim --type 9366 --init random:93 --dump /tmp/chip.bin; }
sim_pid=$SIM_PID
read -r -t 20 word pty <&"${SIM[0]}" || true
if [ "${word:-}" != PTY ]; then
  echo "FAIL: korvane-sim did not print its pseudo-terminal" >&2
  failures=$((failures + 1))
else
  echo "korvane-sim on $pty"
  if in_root korvane-cli -q -p "$pty" -t 9366 read /tmp/read.bin &&
     cmp "$target/tmp/read.bin" "$target/tmp/chip.bin"; then
    echo "korvane-cli read: $(stat -c %s "$target/tmp/read.bin") bytes, the same as the simulated chip"
  else
    echo "FAIL: korvane-cli read against korvane-sim" >&2
    failures=$((failures + 1))
  fi
fi

echo "=== $((SECONDS - start)) s in all"
if [ "$failures" -ne 0 ]; then
  echo "install-test: $failures failure(s)" >&2
  exit 1
fi
echo "install-test: $(basename "$deb") installs into a fresh bookworm root and works there"
