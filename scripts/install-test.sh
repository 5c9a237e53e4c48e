#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 (bookworm) root made with
# debootstrap, from the mirror this machine's apt uses, with apt-get (which pulls the
# package's dependencies); then, in that root, checks --version of the three programs
# (no display) and reads a chip of the installed korvane-sim with the installed
# korvane-cli, compared byte for byte with the simulator's own dump.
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
  for m in "$target/dev/pts" "$target/proc"; do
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
cp /etc/resolv.conf "$target/etc/resolv.conf"
cp "$deb" "$target/tmp/"
in_root() { chroot "$target" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

echo "=== apt-get install ./$(basename "$deb")"
in_root apt-get update -qq
in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./$(basename "$deb")" >/dev/null
in_root dpkg -s korvane | grep -E '^(Status|Version):'
echo "    $((SECONDS - start)) s"

echo "=== the installed programs"
failures=0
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
