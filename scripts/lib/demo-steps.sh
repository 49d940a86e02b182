# Steps and helpers of scripts/demo (sourced). Every process started here is tracked and
# ended on exit; a failure names the step it happened in.

current_step="start"
tracked_pids=()
stopping=""

step() {
  current_step="$*"
  printf '\n== %s\n' "$*"
}

fail() {
  echo "demo: $*" >&2
  exit 1
}

track() { tracked_pids+=("$1"); }

# poll_until SECONDS COMMAND...: polls COMMAND until it succeeds; false when time ran out.
poll_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# wait_until SECONDS DESCRIPTION COMMAND...: as poll_until, and the demo fails when time ran out.
wait_until() {
  local seconds=$1 description=$2
  shift 2
  poll_until "$seconds" "$@" || fail "$description: not within $seconds s"
}

# The viewer of this build ends the walk early: say what it lacks, and stop cleanly.
finish_without() {
  step "Done (this build's viewer has no $1 yet)"
  if [ -z "$headless" ]; then
    echo "Close the viewer window or press Ctrl+C to stop everything."
    wait "$viewer_pid" || true
  else
    echo "screenshots: $shots"
  fi
  exit 0
}

stop_process() {
  local pid=$1
  kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  local deadline=$((SECONDS + 5))
  while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

on_exit() {
  local status=$1
  trap - EXIT INT TERM
  if [ "$status" -ne 0 ] && [ -z "$stopping" ]; then
    echo >&2
    echo "demo FAILED at step: $current_step" >&2
    for log in "$work"/*.log; do
      [ -s "$log" ] || continue
      echo "--- last lines of $(basename "$log")" >&2
      tail -n 8 "$log" >&2
    done
  fi
  if [ -n "${second_device_in:-}" ]; then exec {second_device_in}>&- || true; fi
  local i
  for ((i = ${#tracked_pids[@]} - 1; i >= 0; i--)); do stop_process "${tracked_pids[$i]}"; done
  if [ "$status" -eq 0 ] || [ -n "$stopping" ]; then
    rm -rf "$work"
  else
    echo "logs kept in $work" >&2
  fi
  [ -z "$stopping" ] || status=0
  exit "$status"
}

demo_start_cleanup() {
  trap 'on_exit $?' EXIT
  trap 'stopping=1; exit 0' INT TERM
}

# start_relay BINARY WORK: a relay on a free loopback port; sets relay_url.
start_relay() {
  local binary=$1 dir=$2 attempt port pid
  for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    "$binary" serve --listen "127.0.0.1:$port" --db "$dir/relay.db" >"$dir/relay.log" 2>&1 &
    pid=$!
    local deadline=$((SECONDS + 10))
    while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
      if curl -sf "http://127.0.0.1:$port/healthz" >/dev/null; then
        track "$pid"
        relay_url="http://127.0.0.1:$port"
        export QUORVEX_RELAY_URL=$relay_url
        return 0
      fi
      sleep 0.1
    done
    stop_process "$pid"
  done
  fail "the relay did not start"
}

# start_xvfb VARIABLE SIZE LOG: an Xvfb on a free display number; its name goes to VARIABLE.
start_xvfb() {
  local variable=$1 size=$2 log=$3 attempt number pid
  for attempt in $(seq 10); do
    number=$((50 + RANDOM % 50))
    [ ! -e "/tmp/.X11-unix/X$number" ] && [ ! -e "/tmp/.X$number-lock" ] || continue
    Xvfb ":$number" -screen 0 "$size" -nolisten tcp -noreset >"$log" 2>&1 &
    pid=$!
    local deadline=$((SECONDS + 10))
    while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
      if xdpyinfo -display ":$number" >/dev/null 2>&1; then
        track "$pid"
        printf -v "$variable" ':%s' "$number"
        return 0
      fi
      sleep 0.1
    done
    stop_process "$pid"
  done
  fail "no Xvfb display could be started"
}

# start_host_desktop DISPLAY HOME WORK: a window manager, a terminal, a clock, moving content.
start_host_desktop() {
  local display=$1 home=$2 dir=$3
  cat >"$dir/twmrc" <<'EOF'
TitleFont "fixed"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
NoGrabServer
Color { BorderColor "slategray" TitleBackground "slategray" TitleForeground "white" }
EOF
  DISPLAY=$display LC_ALL=C twm -f "$dir/twmrc" >"$dir/host-twm.log" 2>&1 &
  track $!
  DISPLAY=$display xsetroot -solid '#2b4a6f' 2>/dev/null || true
  DISPLAY=$display HOME=$home PS1='host$ ' xterm -T "host terminal" -fa "DejaVu Sans Mono" -fs 13 \
    -geometry 72x18+40+60 -e bash --norc --noprofile >"$dir/host-xterm.log" 2>&1 &
  track $!
  DISPLAY=$display xclock -update 1 -geometry 200x200+1040+40 >"$dir/host-xclock.log" 2>&1 &
  track $!
  wait_until 15 "the host's terminal shows" window_shows "$display" "host terminal"
}

window_shows() { DISPLAY=$1 xwininfo -name "$2" 2>/dev/null | grep -q "Map State: IsViewable"; }

# reviewer_login EMAIL PASSWORD: the sign-in answer (token, account) as JSON.
reviewer_login() {
  curl -sf -H 'Content-Type: application/json' \
    -d "$(jq -n --arg e "$1" --arg p "$2" '{email:$e,password:$p}')" "$relay_url/v1/remote/auth/reviewer-login"
}

host_env() { HOME=$host_home DISPLAY=$host_display "$@"; }

host_online() { host_env "$host_bin" --status-json | jq -e '.statusText | startswith("🟢")'; }
host_idle() { host_env "$host_bin" --status-json | jq -e '.isRemoteActive == false'; }

# start_second_device BINARY EMAIL PASSWORD NAME HOME WORK: signs in and registers; its
# input stays open for approvals (second_device_in), its answers go to its log.
start_second_device() {
  local binary=$1 mail=$2 secret=$3 name=$4 home=$5 dir=$6
  mkfifo "$dir/second-device.in"
  HOME=$home "$binary" "$mail" "$name" <"$dir/second-device.in" >"$dir/second-device.log" 2>&1 &
  track $!
  exec {second_device_in}>"$dir/second-device.in"
  printf '%s\n' "$secret" >&"$second_device_in"
  wait_until 30 "the second device signs in" grep -q '^signed-in ' "$dir/second-device.log"
  second_device_line=$(grep '^signed-in ' "$dir/second-device.log")
}

# approve_on_second_device CODE: the second device confirms the request with that code.
approve_on_second_device() {
  printf 'approve %s\n' "$1" >&"$second_device_in"
  wait_until 20 "the second device answers the approval" grep -qE "^(approved|refused) $1" "$work/second-device.log"
  grep -q "^approved $1" "$work/second-device.log" || fail "$(grep "^refused $1" "$work/second-device.log")"
}

# With a person at the viewer: every code the viewer shows is confirmed on the second device
# until the viewer closes.
approve_codes_while_viewer_runs() {
  local code last=""
  while kill -0 "$viewer_pid" 2>/dev/null; do
    code=$(drive wait approvalShortCode --text '[0-9]' --timeout 2 2>/dev/null | tr -dc '0-9' || true)
    if [ "${#code}" -eq 6 ] && [ "$code" != "$last" ]; then
      last=$code
      printf 'approve %s\n' "$code" >&"$second_device_in"
      poll_until 20 grep -qE "^(approved|refused) $code" "$work/second-device.log" || true
      echo "second device: $(grep -E "^(approved|refused) $code" "$work/second-device.log" || echo "no answer for $code")"
    fi
    sleep 0.5
  done
}

# start_viewer BINARY DISPLAY HOME PLUGINS WORK: the viewer with the read-only UI probe.
start_viewer() {
  local binary=$1 display=$2 home=$3 plugins=$4 dir=$5
  probe_socket="$dir/viewer-probe.sock"
  HOME=$home DISPLAY=$display QT_PLUGIN_PATH=$plugins QT_QPA_GENERIC_PLUGINS="quorvexuiprobe:$probe_socket" \
    "$binary" >"$dir/viewer.log" 2>&1 &
  viewer_pid=$!
  track "$viewer_pid"
}

drive() { DISPLAY=$viewer_display "$driver_bin" --probe "$probe_socket" "$@"; }
