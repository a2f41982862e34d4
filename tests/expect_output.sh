#!/usr/bin/env bash
# Runs a command and passes when it exits with 0 and its output holds the text.
#   expect_output.sh TEXT COMMAND [ARGS]
set -u
text=$1
shift
output=$("$@")
status=$?
printf '%s\n' "$output"
[ "$status" -eq 0 ] || { echo "exit code $status" >&2; exit 1; }
grep -qF -- "$text" <<<"$output" || { echo "output lacks: $text" >&2; exit 1; }
