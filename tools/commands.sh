# What the project's commands share, sourced by tools/play.sh, tools/test.sh,
# tools/fuzz.sh and tools/damaged_runs.sh.

# The number of jobs a build or a test run runs at once: VELM_JOBS when it is
# set, else the processors this process may use (nproc counts those of its
# affinity mask, as taskset sets it; a cgroup's processor quota, a
# container's --cpus, lowers it).
velm_jobs() {
  if [ -n "${VELM_JOBS:-}" ]; then
    echo "$VELM_JOBS"
    return
  fi
  local n quota period
  n=$(nproc)
  if [ -r /sys/fs/cgroup/cpu.max ] && read -r quota period < /sys/fs/cgroup/cpu.max && [ "$quota" != max ]; then
    quota=$(( (quota + period - 1) / period ))
    [ "$quota" -ge 1 ] && [ "$quota" -lt "$n" ] && n=$quota
  fi
  echo "$n"
}

# Prints the usage text of the script $1: its first comment block, without
# the comment marks.
velm_usage() {
  sed -n '2,/^[^#]/{/^#/!d;s/^# \{0,1\}//;p}' "$1"
}
