# The Wine test bed: a private X display and a private Wine prefix.
# Source this file, then call winebed_start; winebed_stop ends everything it started.
# The prefix is made once from `wineboot --init` (seconds and hundreds of MB) and kept
# under .cache/wine; each bed name gets its own copy so parallel runs never share a wineserver.

WINEBED_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
WINEBED_CACHE="$WINEBED_ROOT/.cache/wine"
WINE64=/usr/lib/wine/wine64
# Bumped whenever the template's settings change, so old prefixes are made anew.
WINEBED_TEMPLATE_VERSION=2
WINEBED_XVFB_PID=""
WINEBED_SOUND_PID=""
WINEBED_SOUND_DIR=""

winebed_env() {
  export WINEDEBUG=-all
  # No Mono or Gecko install prompts, no desktop menu entries.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export WINEARCH=win64
}

winebed_make_template() {
  local template="$WINEBED_CACHE/template"
  [[ "$(cat "$template/.ready" 2>/dev/null)" == "$WINEBED_TEMPLATE_VERSION" ]] && return 0
  rm -rf "$template"
  mkdir -p "$template"
  echo "winebed: creating the Wine prefix (once)"
  (
    winebed_env
    export WINEPREFIX="$template"
    export DISPLAY=""
    timeout 300 wineboot --init >/dev/null 2>&1
    # No crash dialogs: a crashing test program must fail, not wait for a click.
    timeout 60 "$WINE64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    # The program needs Windows 10 or newer and says so at start-up.
    timeout 60 "$WINE64" reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f >/dev/null 2>&1
    timeout 60 wineserver -w
  )
  echo "$WINEBED_TEMPLATE_VERSION" >"$template/.ready"
}

# winebed_start [name]: exports DISPLAY and WINEPREFIX for the bed.
winebed_start() {
  local name="${1:-${AGENT_WINEBED:-test}}"
  winebed_env
  winebed_make_template
  export WINEPREFIX="$WINEBED_CACHE/bed-$name"
  if [[ "$(cat "$WINEPREFIX/.ready" 2>/dev/null)" != "$WINEBED_TEMPLATE_VERSION" ]]; then
    rm -rf "$WINEPREFIX"
    cp -a "$WINEBED_CACHE/template" "$WINEPREFIX"
  fi
  # A previous run that died may have left a wineserver behind on this prefix.
  wineserver -k >/dev/null 2>&1 || true

  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  WINEBED_XVFB_PID=$!
  local display
  read -r -t 20 display <"$fifo" || true
  rm -f "$fifo"
  if [[ -z "$display" ]]; then
    echo "winebed: Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$display"
  winebed_sound_start
  echo "winebed: display $DISPLAY, prefix $WINEPREFIX${PULSE_SERVER:+, sound $PULSE_SERVER}"
}

# A private sound server whose only output is a null sink: what Wine plays goes
# there, and Wine's default microphone is that sink's monitor, so recording
# tests hear what a test plays. Without pulseaudio the bed has no sound devices
# and those tests skip.
winebed_sound_start() {
  unset PULSE_SERVER
  command -v pulseaudio >/dev/null 2>&1 || return 0
  WINEBED_SOUND_DIR=$(mktemp -d)
  XDG_RUNTIME_DIR="$WINEBED_SOUND_DIR" HOME="$WINEBED_SOUND_DIR" pulseaudio --daemonize=no -n \
    --exit-idle-time=-1 --use-pid-file=no --disallow-exit \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$WINEBED_SOUND_DIR/native" \
    --load="module-null-sink sink_name=speaker" >"$WINEBED_SOUND_DIR/log" 2>&1 &
  WINEBED_SOUND_PID=$!
  local i
  for ((i = 0; i < 200; i++)); do
    if PULSE_SERVER="unix:$WINEBED_SOUND_DIR/native" timeout 5 pactl info >/dev/null 2>&1; then
      export PULSE_SERVER="unix:$WINEBED_SOUND_DIR/native"
      return 0
    fi
    kill -0 "$WINEBED_SOUND_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "winebed: the sound server did not start (sound tests will skip)" >&2
  winebed_sound_stop
}

winebed_sound_stop() {
  if [[ -n "$WINEBED_SOUND_PID" ]]; then
    kill "$WINEBED_SOUND_PID" 2>/dev/null || true
    wait "$WINEBED_SOUND_PID" 2>/dev/null || true
    WINEBED_SOUND_PID=""
  fi
  [[ -n "$WINEBED_SOUND_DIR" ]] && rm -rf "$WINEBED_SOUND_DIR"
  WINEBED_SOUND_DIR=""
  unset PULSE_SERVER
}

winebed_stop() {
  if [[ -n "${WINEPREFIX:-}" ]]; then
    wineserver -k >/dev/null 2>&1 || true
    timeout 20 wineserver -w >/dev/null 2>&1 || true
  fi
  if [[ -n "$WINEBED_XVFB_PID" ]]; then
    kill "$WINEBED_XVFB_PID" 2>/dev/null || true
    wait "$WINEBED_XVFB_PID" 2>/dev/null || true
    WINEBED_XVFB_PID=""
  fi
  winebed_sound_stop
}
