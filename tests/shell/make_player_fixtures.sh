#!/usr/bin/env bash
# Packed players for the player tests, made with the project's pack writer:
#   game.exe    velmkit.dll, velmwipe.dll, an object extension in a folder (its
#               checksum written by the pack writer, tested by the player) and
#               application data
#   nodata.exe  velmkit.dll only, no application data
#   fades.exe   velmkit.dll and velmwipe.dll, no application data
#   plugin.exe  velmkit.dll and the test object plug-in tobj.vlx (built into
#               BIN_DIR/testplugins), no application data
#   nokit.exe   application data only, no velmkit.dll
#   nokitz.exe  application data and a compressed file, no velmkit.dll (the
#               inflate of that file is the first call into the library)
#   translated.exe  velmkit.dll and the player's translation file velmrun.txt
#   large.exe   game.exe's files and a file of 1.3 MB that does not compress
#               (the common controls load beside its inflate)
#   demo.exe    velmkit.dll, velmwipe.dll and the demo application
#   app.dat     the application data alone (the demo's)
#   make_player_fixtures.sh PACKER BIN_DIR OUT_DIR DEMO_DAT
set -euo pipefail
packer=$1 bin=$2 out=$3 demo=$4
mkdir -p "$out"
cp "$demo" "$out/app.dat"
python3 "$packer" --player "$bin/velmplay.exe" --out "$out/demo.exe" --app "$out/app.dat" \
  "$bin/velmkit.dll" "$bin/velmwipe.dll" >/dev/null
# Seven bytes: one word and three trailing bytes enter the checksum.
printf 'vlx\001\002\003\004' >"$out/probe.vlx"
python3 "$packer" --player "$bin/velmplay.exe" --out "$out/game.exe" --app "$out/app.dat" \
  "$bin/velmkit.dll" "$bin/velmwipe.dll" "plugins\\probe.vlx=$out/probe.vlx" >/dev/null
python3 -c 'import random, sys; open(sys.argv[1], "wb").write(random.Random(3).randbytes(1300000))' "$out/large.bin"
python3 "$packer" --player "$bin/velmplay.exe" --out "$out/large.exe" --app "$out/app.dat" \
  "$bin/velmkit.dll" "$bin/velmwipe.dll" "plugins\\probe.vlx=$out/probe.vlx" "data\\large.bin=$out/large.bin" >/dev/null
python3 "$packer" --player "$bin/velmplay.exe" --out "$out/nodata.exe" "$bin/velmkit.dll" >/dev/null
python3 "$packer" --player "$bin/velmplay.exe" --out "$out/fades.exe" "$bin/velmkit.dll" "$bin/velmwipe.dll" >/dev/null
python3 "$packer" --player "$bin/velmplay.exe" --out "$out/plugin.exe" "$bin/velmkit.dll" \
  "$bin/testplugins/tobj.vlx" >/dev/null
python3 "$packer" --player "$bin/velmplay.exe" --without-kit --out "$out/nokit.exe" --app "$out/app.dat" >/dev/null
python3 "$packer" --player "$bin/velmplay.exe" --without-kit --out "$out/nokitz.exe" --app "$out/app.dat" \
  "plugins\\probe.vlx=$out/probe.vlx" >/dev/null
# A translation of the player's text 20.
printf '{"general":{"This is not an application file!":"Pas une application %%s %%s"}}' >"$out/velmrun.txt"
python3 "$packer" --player "$bin/velmplay.exe" --out "$out/translated.exe" "$bin/velmkit.dll" "$out/velmrun.txt" >/dev/null
