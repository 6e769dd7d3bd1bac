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
