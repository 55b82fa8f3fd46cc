# The set-up every walkthrough under a virtual X server shares, sourced by
# the scripts/*-under-xvfb and tests/app/*-under-xvfb scripts:
#   xvfb_require TOOL...      exits 77 (skipped) when a tool is missing
#   xvfb_home [CLEANUP]       a temporary home with its own configuration,
#                             data, cache and runtime folders, removed at
#                             exit (after CLEANUP, a command, if given); sets
#                             $home and points Qt at the X server
#   xvfb_run SIZE SCRIPT ARG...  runs SCRIPT under a new virtual X server of
#                             SIZE (e.g. 1600x1000) with bash -c; SCRIPT
#                             starts the window manager with "$WM"
# The window manager is openbox (scripts/start-window-manager), so that the
# windows are placed, framed, focused and sized as on a desktop.

XVFB_SESSION_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WM="$XVFB_SESSION_SCRIPTS/start-window-manager"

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
  local size=$1 script=$2
  shift 2
  xvfb-run -a -s "-screen 0 ${size}x24" bash -c "$script" _ "$@"
}
