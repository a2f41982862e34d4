#!/usr/bin/env bash
# Mounts (setup) or removes (cleanup) a 256 KiB tmpfs on which the stream tests
# provoke "disk full". Mounting needs root; without it, or when mounting fails,
# setup still succeeds and the tests that need the small disk skip, unless
# VELM_REQUIRE_SMALL_DISK=1 (set by CI, which runs as root) makes it a failure.
# The marker file exists only on the mounted tmpfs.
#   small_disk.sh setup|cleanup DIR
set -u
action=${1:-}
dir=${2:-}
[ -n "$action" ] && [ -n "$dir" ] || { echo "usage: small_disk.sh setup|cleanup DIR" >&2; exit 2; }

is_mounted() {
  if command -v mountpoint >/dev/null; then mountpoint -q "$dir"; else grep -qs " $(realpath -m "$dir") " /proc/mounts; fi
}

case "$action" in
  setup)
    mkdir -p "$dir"
    if ! is_mounted; then
      if [ "$(id -u)" != 0 ] || ! mount -t tmpfs -o size=256k,mode=0777 velm-small-disk "$dir" 2>/dev/null; then
        echo "small disk: not mounted (needs root and tmpfs); the full-disk tests skip"
        exit "${VELM_REQUIRE_SMALL_DISK:-0}"
      fi
    fi
    rm -rf "${dir:?}"/* 2>/dev/null
    touch "$dir/small-disk.marker"
    echo "small disk: 256 KiB tmpfs at $dir"
    ;;
  cleanup)
    if is_mounted; then umount "$dir" 2>/dev/null || umount -l "$dir"; fi
    rmdir "$dir" 2>/dev/null
    exit 0
    ;;
  *) echo "small_disk.sh: unknown action $action" >&2; exit 2 ;;
esac
