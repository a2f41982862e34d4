#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine (run as root).
# Idempotent: packages already present are not fetched again and the cross-built
# third-party libraries are rebuilt only when their install folder is missing.
set -euo pipefail

DEPS_DIR=${VELM_DEPS_DIR:-/opt/velm-deps}
TRIPLES="x86_64-w64-mingw32 i686-w64-mingw32"
PACKAGES="cmake ninja-build python3 dpkg-dev make
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix gcc-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 libz-mingw-w64-dev
  wine64 wine libasound2 xvfb xauth googletest"

log() { printf 'setup: %s\n' "$*"; }

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done

src_list=/etc/apt/sources.list.d/velm-deb-src.sources
need_update=0
if [ ! -f "$src_list" ]; then
  # Source packages of lz4 and json-parser are cross-built below.
  cat > "$src_list" <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

if [ -n "$missing" ] || [ "$need_update" = 1 ]; then
  log "installing:${missing:- (source lists only)}"
  apt-get update -qq
  # shellcheck disable=SC2086
  [ -z "$missing" ] || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

build_lz4() {
  local triple=$1 prefix=$2 src=$3
  local out; out=$(mktemp -d)
  cp -r "$src"/lib/. "$out"/
  (cd "$out" &&
    for f in lz4.c lz4hc.c; do "$triple-gcc-posix" -O3 -c "$f" -o "${f%.c}.o"; done &&
    "$triple-ar" rcs liblz4.a lz4.o lz4hc.o)
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$out/liblz4.a" "$prefix/lib/"
  cp "$out/lz4.h" "$out/lz4hc.h" "$prefix/include/"
  rm -rf "$out"
}

build_jsonparser() {
  local triple=$1 prefix=$2 src=$3
  local out; out=$(mktemp -d)
  "$triple-gcc-posix" -O2 -w -c "$src/json.c" -o "$out/json.o"
  "$triple-ar" rcs "$out/libjsonparser.a" "$out/json.o"
  mkdir -p "$prefix/lib" "$prefix/include/json-parser"
  cp "$out/libjsonparser.a" "$prefix/lib/"
  cp "$src/json.h" "$prefix/include/json-parser/"
  rm -rf "$out"
}

stamp="$DEPS_DIR/.complete-v1"
if [ ! -f "$stamp" ]; then
  log "cross-building lz4 and json-parser into $DEPS_DIR"
  work=$(mktemp -d)
  (cd "$work" && apt-get source -qq lz4 libjsonparser >/dev/null 2>&1) || {
    apt-get update -qq; (cd "$work" && apt-get source -qq lz4 libjsonparser >/dev/null); }
  lz4_src=$(find "$work" -maxdepth 1 -type d -name 'lz4-*' | head -n 1)
  json_src=$(find "$work" -maxdepth 1 -type d -name 'libjsonparser-*' | head -n 1)
  [ -n "$lz4_src" ] && [ -n "$json_src" ] || { log "source packages not found"; exit 1; }
  rm -rf "$DEPS_DIR"
  for t in $TRIPLES; do
    build_lz4 "$t" "$DEPS_DIR/$t" "$lz4_src"
    build_jsonparser "$t" "$DEPS_DIR/$t" "$json_src"
  done
  rm -rf "$work"
  touch "$stamp"
fi
log "ready"
