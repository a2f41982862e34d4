#!/usr/bin/env bash
# Damaged applications through the whole packed player under Wine: the
# application-file writer writes them (velm_make_damaged: seven valid bases
# damaged inside their bodies before they are packed or enciphered, or in
# their bank items' headers), the pack
# writer (tools/velmpack.py) packs each with velmkit and velmwipe, and
# velm_damaged_driver runs them, judging each: a crash (an exit code other than
# 0), a hang (no main window and no end within the limit, or no end within the
# limit after the Quit command), a foreign message (a message box or dialog
# whose texts are not the player's own) and leftovers in its temporary folder.
#
#   tools/damaged_runs.sh [--build DIR] [--count N] [--seed S] [--jobs J]
#                         [--limit-ms LIMIT] [--run-ms MS] [--keep]
#
# DIR is the x86_64 build (build/x86_64, built with its tests); its Wine
# environment (DIR/wine) is started when it is not running and stopped again
# afterwards. N applications (default 14, two per base) are written from seed
# S (default 1; 0 writes the bases undamaged), in batches, J drivers at a time
# (default 2); each runs MS (default 500) after its main window opens, LIMIT
# (default 15000) is the hang limit. Every fault is
# printed with the file's damage ("NNNN BASE WHAT"); with --keep the faulty
# applications stay in DIR/damaged-runs/faults. At the end, how many
# applications had each form of damage (a catalogued variant, a definition, a
# chunk, a bank item by its kind) and the time taken. Exit code 1 when any
# fault.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/commands.sh"
build="$root/build/x86_64"
count=14 seed=1 jobs=2 limit=15000 run=500 keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --count) count=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --limit-ms) limit=$2; shift 2 ;;
    --run-ms) run=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) velm_usage "$root/tools/damaged_runs.sh"; exit 0 ;;
    *) echo "usage: damaged_runs.sh [--build DIR] [--count N] [--seed S] [--jobs J] [--limit-ms MS] [--run-ms MS] [--keep]" >&2
       exit 2 ;;
  esac
done
bin="$build/bin"
state="$build/wine"
for program in velmplay.exe velmkit.dll velmwipe.dll velm_make_damaged.exe velm_damaged_driver.exe; do
  [ -f "$bin/$program" ] || { echo "damaged_runs.sh: $bin/$program is missing (build $build first)" >&2; exit 2; }
done
wine_path() { local p=${1//\//\\}; echo "Z:$p"; }

# The Wine environment: reused when it runs (the test command's), else ours.
if ! "$root/tools/wine-run.sh" --state "$state" running; then
  "$root/tools/wine-run.sh" --state "$state" start
  trap '"$root/tools/wine-run.sh" --state "$state" stop' EXIT
fi

work="$build/damaged-runs"
rm -rf "$work"
mkdir -p "$work/faults"
batch_size=$((jobs * 8))
faults=0 done_count=0
start=$(date +%s)
while [ "$done_count" -lt "$count" ]; do
  n=$((count - done_count)); [ "$n" -gt "$batch_size" ] && n=$batch_size
  batch="$work/batch"
  rm -rf "$batch"; mkdir -p "$batch"
  # The writer numbers its files from 0: a batch's seed follows the run's
  # (seed 0, the undamaged bases, stays 0).
  batch_seed=0
  [ "$seed" -ne 0 ] && batch_seed=$((seed * 1000003 + done_count))
  "$root/tools/wine-run.sh" --state "$state" "$bin/velm_make_damaged.exe" "$(wine_path "$batch")" "$n" \
    "$batch_seed" | tr -d '\r' >"$batch/list.txt"
  cat "$batch/list.txt" >>"$work/damage.txt"
  for dat in "$batch"/*.dat; do
    python3 "$root/tools/velmpack.py" --player "$bin/velmplay.exe" --out "${dat%.dat}.exe" --app "$dat" \
      "$bin/velmkit.dll" "$bin/velmwipe.dll" >/dev/null
  done
  # J drivers, each on every J-th program.
  pids=()
  for ((j = 0; j < jobs; j++)); do
    programs=()
    i=0
    for exe in "$batch"/*.exe; do
      [ $((i % jobs)) -eq "$j" ] && programs+=("$(wine_path "$exe")")
      i=$((i + 1))
    done
    [ ${#programs[@]} -gt 0 ] || continue
    "$root/tools/wine-run.sh" --state "$state" "$bin/velm_damaged_driver.exe" "$(wine_path "$bin/velmplay.exe")" \
      "$limit" "$run" "${programs[@]}" >"$batch/driver$j.txt" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || true; done
  while IFS= read -r line; do
    name=$(echo "$line" | sed -n 's/^FAULT .*\\\([0-9]*\)\.exe: .*/\1/p')
    [ -n "$name" ] || continue
    faults=$((faults + 1))
    echo "damaged_runs: ${line#FAULT }"
    echo "damaged_runs:   damage: $(grep "^$name " "$batch/list.txt" || echo '?')"
    if [ "$keep" = 1 ]; then
      cp "$batch/$name.dat" "$work/faults/$((done_count + 10#$name))-$name.dat"
    fi
  done < <(cat "$batch"/driver*.txt | tr -d '\r')
  # A driver that could not judge (no strings, no start) shows as no "ok" line.
  judged=$(cat "$batch"/driver*.txt | grep -c '^\(ok\|FAULT\) ' || true)
  if [ "$judged" -ne "$n" ]; then
    echo "damaged_runs: only $judged of $n programs were judged:"
    cat "$batch"/driver*.txt | head -n 20
    faults=$((faults + 1))
  fi
  done_count=$((done_count + n))
done
rm -rf "$work/batch"
# The forms of damage: the first word of each WHAT, a bank item's with its kind.
awk '{ form = $3; if (form == "bank") form = form " " $4; n[form]++ }
     END { for (f in n) printf "damaged_runs: %6d %s\n", n[f], f }' "$work/damage.txt" | sort -k3
echo "damaged_runs: $count damaged applications of seed $seed in $(( $(date +%s) - start )) s, $faults faults"
[ "$faults" -eq 0 ]
