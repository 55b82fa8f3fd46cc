#!/usr/bin/env bash
# The resident memory of the window holding a map: starts the built
# application under a virtual X server with a home folder of its own, opens
# FOLDER with Ctrl+O as a person does, waits until the scan and the work
# after it (the highlights, the search index, the breakdowns) are done, that
# is until the process has used under 2 % of one processor for SETTLE
# seconds in a row, and prints one line:
#   rss_mb=... hwm_mb=... settled_s=...
# rss_mb and hwm_mb are VmRSS and VmHWM of the process at that moment;
# settled_s runs from the folder's Return to the start of the quiet
# seconds. SHOT, if given, is a screenshot of the window at that moment.
#   bench/window_memory/window_memory.sh BRACKWYN FOLDER [SHOT.png]
# Run two builds turn about to compare them; each run makes its own home.
# Exits 77 (skipped) when xvfb-run or xdotool is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/xvfb-session.sh
source "$here/../../scripts/lib/xvfb-session.sh"
app=$(realpath "${1:?usage: window_memory.sh BRACKWYN FOLDER [SHOT.png]}")
folder=$(realpath "${2:?usage: window_memory.sh BRACKWYN FOLDER [SHOT.png]}")
shot=${3:+$(realpath -m "$3")}
settle=${SETTLE:-5}
xvfb_require xvfb-run xdotool import
xvfb_home

xvfb_run 1366x768 '
  app=$1 folder=$2 shot=$3 settle=$4
  "$WM" || exit 1
  "$app" >"$HOME/app.log" 2>&1 &
  pid=$!
  if ! win=$(xvfb_wait_window "$pid" Brackwyn 60) || [ -z "$win" ]; then
    echo "no Brackwyn window within 60 s; application output:" >&2; cat "$HOME/app.log" >&2
    kill "$pid" 2>/dev/null; exit 1
  fi
  sleep 1
  xdotool windowactivate --sync "$win"
  sleep 0.5
  xdotool key --clearmodifiers ctrl+o
  sleep 2
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "$folder"
  sleep 0.5
  for _ in 1 2 3; do
    xdotool key --clearmodifiers Return
    sleep 1
    [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -le 1 ] && break
  done
  start=$SECONDS
  ticks=$(getconf CLK_TCK)
  cpu() { awk "{ print \$14 + \$15 }" "/proc/$pid/stat"; }
  # Quiet: under 2 % of one processor over each of `settle` seconds; at
  # least ten seconds in, so that the scan has begun.
  quiet=0 last=$(cpu)
  while [ $quiet -lt "$settle" ]; do
    sleep 1
    xvfb_ended "$pid" && { echo "the application ended; output:" >&2; cat "$HOME/app.log" >&2; exit 1; }
    now=$(cpu)
    if [ $((SECONDS - start)) -ge 10 ] && [ $(( (now - last) * 100 )) -lt $((2 * ticks)) ]; then
      quiet=$((quiet + 1))
    else
      quiet=0
    fi
    last=$now
    [ $((SECONDS - start)) -lt 1200 ] || { echo "not quiet within 20 minutes" >&2; kill "$pid"; exit 1; }
  done
  settled=$((SECONDS - start - settle))
  rss=$(awk "/^VmRSS:/ { printf \"%.1f\", \$2 / 1024 }" "/proc/$pid/status")
  hwm=$(awk "/^VmHWM:/ { printf \"%.1f\", \$2 / 1024 }" "/proc/$pid/status")
  [ -n "$shot" ] && import -window root "$shot"
  echo "rss_mb=$rss hwm_mb=$hwm settled_s=$settled"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
' "$app" "$folder" "$shot" "$settle"
