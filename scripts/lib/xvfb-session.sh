# The set-up every walkthrough under a virtual X server shares, sourced by
# the scripts/*-under-xvfb and tests/app/*-under-xvfb scripts:
#   xvfb_require TOOL...      exits 77 (skipped) when a tool is missing
#   xvfb_home [CLEANUP]       a temporary home with its own configuration,
#                             data, cache and runtime folders, removed at
#                             exit (after CLEANUP, a command, if given); sets
#                             $home and points Qt at the X server
#   xvfb_run SIZE SCRIPT ARG...  runs SCRIPT under a new virtual X server of
#                             SIZE (e.g. 1600x1000) with bash -c, with the
#                             helpers below at hand; SCRIPT starts the window
#                             manager with "$WM"
# and, for the steps of a walkthrough, helpers that wait on what a step
# needs (a window by its title, the screen changed or at rest, the process
# ended) instead of for a fixed time, each up to a generous limit: a busy
# machine makes a walkthrough slower, not flaky, and a quiet one keeps it
# fast.
#   xvfb_wait_until SECONDS COMMAND...  runs COMMAND until it succeeds, a
#                             fifth of a second apart; fails after SECONDS
#   xvfb_window PID TITLE     a shown window of process PID whose title
#                             matches the extended regex TITLE (a dialog's
#                             may end in " — Brackwyn"), or nothing
#   xvfb_wait_window PID TITLE SECONDS  prints that window once it is
#                             shown; fails when PID ends first
#   xvfb_other_window PID WINDOW...  a shown window of PID that is none of
#                             those (a menu, a dialog), or nothing
#   xvfb_focus WINDOW         gives WINDOW the input focus, as a click would
#   xvfb_differs A B [WxH+X+Y]  how many pixels differ between two
#                             screenshots (or the same part of both)
#   xvfb_unlike REF SHOT MIN [WxH+X+Y]  takes the screenshot SHOT; true when
#                             it differs from REF by more than MIN pixels
#   xvfb_settle SHOT [SECONDS]  waits until the screen is at rest and keeps
#                             the last look as SHOT (default limit 60 s)
#   xvfb_retry SECONDS CHECK COMMAND...  runs COMMAND (a key press, a
#                             click) and waits for the command CHECK (no
#                             arguments: a function) to succeed, running it
#                             again when it landed before the window took
#                             it; fails after SECONDS
#   xvfb_ended PID            true once process PID has ended
#   xvfb_quit PID WINDOW [SECONDS]  Ctrl+Q to WINDOW until PID ends (default
#                             limit 60 s); fails, with the application still
#                             running, when it never does; status 0 only
#                             when the process ended with 0
# The window manager is openbox (scripts/start-window-manager), so that the
# windows are placed, framed, focused and sized as on a desktop.

XVFB_SESSION_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")
XVFB_SESSION_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export XVFB_SESSION_LIB WM="$XVFB_SESSION_SCRIPTS/start-window-manager"
# ImageMagick's threads only wait for each other on a busy machine; one
# compares a screenshot sooner there and about as soon on a quiet one.
export MAGICK_THREAD_LIMIT=1

xvfb_require() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: $tool is not installed (scripts/install-deps adds it)"
      exit 77
    fi
  done
}

xvfb_home() {
  XVFB_SESSION_CLEANUP=${1:-}
  home=$(mktemp -d)
  # shellcheck disable=SC2064 # the folder is known now
  trap "${XVFB_SESSION_CLEANUP:+$XVFB_SESSION_CLEANUP; }rm -rf '$home'" EXIT
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache
  export XDG_RUNTIME_DIR=$home/run BRACKWYN_DATA_DIR=$home/data
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  unset QT_QPA_PLATFORM
  export QT_QPA_PLATFORM=xcb
}

xvfb_run() {
  local size=$1 script=$2 server="" display="" status=0 attempt log
  shift 2
  log=$(mktemp)
  # A server that named its display but does not answer there (it ended,
  # or another one answers) is started again, up to three times: the
  # walkthrough would otherwise fail on the server rather than on what it
  # tests. The probe asks for the screen's size, so only our own server
  # passes it.
  for attempt in 1 2 3; do
    xvfb_start_server "$size" "$log" && break
    echo "the virtual X server did not answer (attempt $attempt):"
    cat "$log"
    server="" display=""
  done
  rm -f "$log"
  [ -n "$server" ] || return 1
  # shellcheck disable=SC2016 # expanded by the inner shell
  DISPLAY=:$display bash -c 'source "$XVFB_SESSION_LIB"
'"$script" _ "$@" || status=$?
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null || true
  return "$status"
}

# Starts Xvfb of SIZE (its output in LOG) and sets $server and $display once
# it answers on that display with that size; fails otherwise. The server
# picks a free display itself and names it once it takes connections:
# walkthroughs run side by side (and other servers on the machine) never
# reach for the same number, as xvfb-run -a can. -noreset keeps the server
# as it is when its last client leaves (the probe, an application that
# quits between launches) instead of starting it over while the next one
# connects.
xvfb_start_server() {
  local size=$1 log=$2 numbers deadline=$((SECONDS + 60))
  numbers=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$numbers" >"$log" 2>&1 &
  server=$!
  until display=$(grep -x '[0-9][0-9]*' "$numbers"); do
    if ! kill -0 "$server" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
      kill "$server" 2>/dev/null
      wait "$server" 2>/dev/null
      rm -f "$numbers"
      return 1
    fi
    sleep 0.1
  done
  rm -f "$numbers"
  if xvfb_wait_until 20 xvfb_server_answers "$display" "${size/x/ }" && kill -0 "$server" 2>/dev/null; then
    return 0
  fi
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  return 1
}

xvfb_server_answers() { [ "$(DISPLAY=:$1 xdotool getdisplaygeometry 2>/dev/null)" = "$2" ]; }

xvfb_wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

xvfb_window() {
  xdotool search --all --onlyvisible --pid "$1" --name "^($2)( — Brackwyn)?\$" 2>/dev/null | head -n 1
}

xvfb_has_window() { [ -n "$(xvfb_window "$@")" ]; }

# The wait ends early when the process has ended.
xvfb_wait_window() {
  local found
  xvfb_wait_until "$3" xvfb_window_or_end "$1" "$2" || return 1
  found=$(xvfb_window "$1" "$2")
  [ -n "$found" ] && echo "$found"
}

xvfb_window_or_end() { xvfb_has_window "$@" || xvfb_ended "$1"; }

xvfb_other_window() {
  local pid=$1 known
  shift
  known=$(printf '%s\n' "$@")
  xdotool search --all --onlyvisible --pid "$pid" 2>/dev/null | grep -v -x -F "$known" | tail -n 1 || true
}

xvfb_has_other_window() { [ -n "$(xvfb_other_window "$@")" ]; }

xvfb_focus() { xdotool windowfocus --sync "$1"; }

xvfb_differs() {
  local a=$1 b=$2 n
  [ -n "${3:-}" ] && { a="$a[$3]"; b="$b[$3]"; }
  n=$(compare -metric AE -fuzz 6% "$a" "$b" null: 2>&1 || true)
  # Counts past a million come in scientific notation ("1.13976e+06").
  awk -v n="$n" 'BEGIN { printf "%d\n", n + 0 }'
}

xvfb_unlike() {
  import -window root "$2"
  [ "$(xvfb_differs "$1" "$2" "${4:-}")" -gt "$3" ]
}

# At rest: three looks in a row, each at least a fifth of a second after
# the one before, with fewer pixels between them than a blinking text cursor
# makes. The looks are raw pixels compared byte by byte (a screenshot as PNG
# and a fuzzy comparison take seconds on a busy machine; at rest nothing
# changes at all), and the last is kept.
xvfb_settle() {
  local shot=$1 deadline=$((SECONDS + ${2:-60})) calm=0 size
  local a=${1%.png}.settle-a.rgb b=${1%.png}.settle-b.rgb
  size=$(xdotool getdisplaygeometry | tr ' ' x)
  import -window root -depth 8 "rgb:$a"
  while [ $calm -lt 2 ] && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.2
    import -window root -depth 8 "rgb:$b"
    if [ "$({ cmp -l "$a" "$b" || true; } | wc -l)" -lt 180 ]; then calm=$((calm + 1)); else calm=0; fi
    mv "$b" "$a"
  done
  convert -size "$size" -depth 8 "rgb:$a" "$shot"
  rm -f "$a"
  [ $calm -ge 2 ]
}

# A key pressed or a click made while the application is still starting,
# or busy, may be read before the window (or the control) takes it; it is
# made again when it has shown nothing for a while (a longer while each
# time).
xvfb_retry() {
  local deadline=$((SECONDS + $1)) check=$2 patience=3
  shift 2
  while :; do
    "$@"
    [ $((deadline - SECONDS)) -ge "$patience" ] || patience=$((deadline - SECONDS))
    xvfb_wait_until "$patience" "$check" && return 0
    [ "$SECONDS" -lt "$deadline" ] || return 1
    patience=$((patience * 2))
  done
}

xvfb_ended() { ! kill -0 "$1" 2>/dev/null; }

xvfb_quit() {
  local xvfb_quit_pid=$1 xvfb_quit_win=$2 status=0
  xvfb_retry "${3:-60}" xvfb_quit_done xvfb_quit_press || return 1
  wait "$xvfb_quit_pid" 2>/dev/null || status=$?
  return "$status"
}

xvfb_quit_done() { xvfb_ended "$xvfb_quit_pid"; }

xvfb_quit_press() {
  xvfb_focus "$xvfb_quit_win" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+q
}
