# Sourced by chroot-build.sh and chroot-test.sh: the scratch folder that holds the chroot
# (and the script's own notes), removed whole, its mounts first, however the script ends;
# and the helpers both scripts use. After `chroot_scratch NAME`, $work and $root are set.

chroot_scratch() {
  chroot_script=$1
  work="$(mktemp -d "${TMPDIR:-/tmp}/pelloran-$1.XXXXXX")"
  root="$work/root"
  mkdir -m 755 "$root"  # the chroot's / must be open to its ordinary user
  chmod 755 "$work"
  trap chroot_cleanup EXIT
}

chroot_cleanup() {
  for m in dev/pts dev proc; do
    if mountpoint -q "$root/$m"; then umount -l "$root/$m" || true; fi
  done
  rm -rf --one-file-system "$work" || echo "$chroot_script: could not remove all of $work"
}

step() { echo; echo "== $*"; }
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
fail() { echo "FAILED: $*"; exit 1; }

# A fresh minimal Debian of $suite from $mirror in $root, with /proc, /dev and the
# registry's package lists.
chroot_debootstrap() {
  step "debootstrap --variant=minbase $suite"
  debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log"; fail "debootstrap"; }
  mount -t proc proc "$root/proc"
  mount --bind /dev "$root/dev"
  mount --bind /dev/pts "$root/dev/pts"
  echo "deb $mirror $suite main" >"$root/etc/apt/sources.list"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  in_root apt-get update -qq
}
