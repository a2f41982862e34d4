#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine (run as root).
# Idempotent: packages already present are not fetched again and the cross-built
# third-party libraries are rebuilt only when their install folder is missing.
set -euo pipefail

DEPS_DIR=${VELM_DEPS_DIR:-/opt/velm-deps}
TRIPLES="x86_64-w64-mingw32 i686-w64-mingw32"
# clang with its runtime libraries (libFuzzer and the sanitizers) builds the
# native fuzz targets (tools/fuzz.sh).
PACKAGES="cmake ninja-build python3 dpkg-dev make
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix gcc-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 libz-mingw-w64-dev
  wine64 wine libasound2 xvfb xauth googletest meson
  fonts-dejavu-core clang libclang-rt-14-dev"

log() { printf 'setup: %s\n' "$*"; }

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done

src_list=/etc/apt/sources.list.d/velm-deb-src.sources
need_update=0
if [ ! -f "$src_list" ]; then
  # Source packages of lz4, json-parser and pixman are cross-built below.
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
# pixman, the reference of the blit benchmarks only (never linked into velmkit,
# velmplay or velmwipe). Debian's source package lacks its Debian diff on the
# mirror, so `apt-get source` fetches the upstream tarball and then fails: the
# tarball is taken as it is.
PIXMAN_VERSION=0.42.2
build_pixman() {
  local triple=$1 prefix=$2 src=$3 cpu=${1%%-*}
  local out; out=$(mktemp -d)
  cat > "$out/cross.txt" <<CROSS
[binaries]
c = '$triple-gcc-posix'
ar = '$triple-ar'
strip = '$triple-strip'
windres = '$triple-windres'
[host_machine]
system = 'windows'
cpu_family = '$([ "$cpu" = i686 ] && echo x86 || echo x86_64)'
cpu = '$cpu'
endian = 'little'
CROSS
  meson setup --cross-file "$out/cross.txt" --prefix "$prefix" --libdir lib --buildtype=release \
    --default-library=static -Dtests=disabled -Dgtk=disabled -Dlibpng=disabled -Dopenmp=disabled \
    "$out/build" "$src" >"$out/log" 2>&1 &&
    ninja -C "$out/build" >>"$out/log" 2>&1 && ninja -C "$out/build" install >>"$out/log" 2>&1 || {
    tail -n 20 "$out/log"; rm -rf "$out"; return 1; }
  rm -rf "$out"
}

pixman_stamp="$DEPS_DIR/.pixman-$PIXMAN_VERSION"
if [ ! -f "$pixman_stamp" ]; then
  log "cross-building pixman $PIXMAN_VERSION (benchmarks only) into $DEPS_DIR"
  work=$(mktemp -d)
  (cd "$work" && apt-get source -qq pixman >/dev/null 2>&1) || true
  tarball=$(find "$work" -maxdepth 1 -name "pixman_$PIXMAN_VERSION.orig.tar.*" | head -n 1)
  built=1
  if [ -n "$tarball" ] && tar -xf "$tarball" -C "$work"; then
    for t in $TRIPLES; do build_pixman "$t" "$DEPS_DIR/$t" "$work/pixman-$PIXMAN_VERSION" || built=0; done
  else
    built=0
  fi
  rm -rf "$work"
  # The benchmarks say so when pixman is missing; the build and tests go on.
  if [ "$built" = 1 ]; then touch "$pixman_stamp"; else log "pixman not built: benchmarks run without it"; fi
fi
log "ready"
