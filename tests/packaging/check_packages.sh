#!/usr/bin/env bash
# Builds the three Debian packages from the build tree and checks them as an installer would:
# names, computed dependencies and contents, lintian (when installed), the README's command
# that installs all three together (simulated by apt), then unpacks them into throwaway roots,
# checks that the programs there find their libraries and answer --help, and starts the
# unpacked relay once.
#   check_packages.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
relay_pid=""
cleanup() {
  if [ -n "$relay_pid" ]; then kill "$relay_pid" 2>/dev/null || true; wait "$relay_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

QUORVEX_PACKAGE_NO_BUILD=1 QUORVEX_BUILD_DIR="$build_dir" "$source_dir/scripts/package" "$work/debs" >/dev/null
deb_of() { ls "$work"/debs/"$1"_*.deb 2>/dev/null | head -1; }
for package in quorvex-viewer quorvex-host quorvex-relay; do
  [ -n "$(deb_of $package)" ] || fail "no $package package was built"
done

field() { dpkg-deb --field "$(deb_of "$1")" "$2"; }
has_path() {  # package path
  dpkg-deb --contents "$(deb_of "$1")" | awk '{print $6}' | sed 's|^\./|/|' | grep -qx "$2" ||
    fail "$1 lacks $2"
}

# Library dependencies are computed, so the ones every program links must be there.
field quorvex-viewer Depends | grep -q 'libqt6widgets6' || fail "quorvex-viewer Depends lacks Qt Widgets: $(field quorvex-viewer Depends)"
field quorvex-viewer Depends | grep -q 'gstreamer1.0-libav' || fail "quorvex-viewer Depends lacks the H.264 decoder"
field quorvex-viewer Depends | grep -q 'qt6-translations-l10n' || fail "quorvex-viewer Depends lacks Qt's Korean texts"
field quorvex-host Depends | grep -q 'libgstreamer1.0-0' || fail "quorvex-host Depends lacks GStreamer"
field quorvex-host Depends | grep -q 'libx264-' || fail "quorvex-host Depends lacks the H.264 encoder"
field quorvex-relay Depends | grep -q 'libsqlite3-0' || fail "quorvex-relay Depends lacks SQLite"
field quorvex-relay Depends | grep -q 'adduser' || fail "quorvex-relay Depends lacks adduser"
# The viewer drives the host package's QuorvexHost instead of carrying its own copy.
version=$(field quorvex-host Version)
field quorvex-viewer Depends | grep -qF "quorvex-host (= $version)" ||
  fail "quorvex-viewer does not depend on quorvex-host $version: $(field quorvex-viewer Depends)"
for package in quorvex-viewer quorvex-host quorvex-relay; do
  for relation in Conflicts Replaces Provides Breaks; do
    [ -z "$(field $package $relation)" ] || fail "$package has $relation: $(field $package $relation)"
  done
done

for path in /usr/bin/Quorvex /usr/lib/$multiarch/quorvex/libApp.so /usr/share/applications/quorvex.desktop \
            /usr/share/icons/hicolor/scalable/apps/quorvex.svg /usr/share/man/man1/Quorvex.1.gz \
            /usr/share/doc/quorvex-viewer/copyright; do
  has_path quorvex-viewer "$path"
done
for path in /usr/bin/QuorvexHost /usr/share/applications/quorvex-host.desktop \
            /usr/share/icons/hicolor/scalable/apps/quorvex-host.svg /usr/share/quorvex/autostart/quorvex-host.desktop \
            /usr/share/man/man1/QuorvexHost.1.gz; do
  has_path quorvex-host "$path"
done
for path in /usr/bin/QuorvexRelay /usr/lib/systemd/system/quorvex-relay.service /etc/default/quorvex-relay \
            /usr/share/man/man8/QuorvexRelay.8.gz /usr/share/quorvex-relay/app/index.html \
            /usr/share/quorvex-relay/app/js/main.js; do
  has_path quorvex-relay "$path"
done
dpkg-deb --contents "$(deb_of quorvex-host)" | grep -q 'bin/Quorvex$' && fail "quorvex-host carries the viewer"
dpkg-deb --contents "$(deb_of quorvex-viewer)" | grep -q 'bin/QuorvexHost$' && fail "quorvex-viewer carries QuorvexHost"
# No two packages ship the same file.
shared=$(for package in quorvex-viewer quorvex-host quorvex-relay; do
           dpkg-deb --contents "$(deb_of $package)" | awk '$1 !~ /^d/ {print $6}'
         done | sort | uniq -d)
[ -z "$shared" ] || fail "files in more than one package: $shared"

mkdir -p "$work/control"
dpkg-deb --ctrl-tarfile "$(deb_of quorvex-relay)" | tar -x -C "$work/control"
grep -qx '/etc/default/quorvex-relay' "$work/control/conffiles" || fail "the relay's settings are not a conffile"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "quorvex-relay lacks an executable $script"
  sh -n "$work/control/$script" || fail "quorvex-relay $script does not parse"
done
grep -q 'chmod 0640 "$settings"' "$work/control/postinst" || fail "the relay's settings file stays world-readable"
unit=$(dpkg-deb --fsys-tarfile "$(deb_of quorvex-relay)" | tar -xO ./usr/lib/systemd/system/quorvex-relay.service)
for setting in SystemCallFilter=@system-service ProtectProc=invisible ProcSubset=pid PrivateMounts=yes RemoveIPC=yes; do
  printf '%s\n' "$unit" | grep -qx "$setting" || fail "the relay's unit lacks $setting"
done

if command -v lintian >/dev/null; then
  # Warnings (a first upload that closes no bug) are reported, not fatal.
  if ! lintian --fail-on error "$work"/debs/*.deb >"$work/lintian.log" 2>&1; then
    cat "$work/lintian.log" >&2
    fail "lintian found errors"
  fi
else
  echo "lintian is not installed: skipped"
fi

# The README's command for all three on one computer, as apt would carry it out.
(cd "$work/debs" && apt-get install --simulate ./quorvex-*.deb) >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  fail "apt-get install ./quorvex-*.deb cannot install the three packages together"
}
for package in quorvex-viewer quorvex-host quorvex-relay; do
  grep -q "^Inst $package " "$work/apt.log" || { cat "$work/apt.log" >&2; fail "apt would not install $package"; }
done

# Unpacked as dpkg would: the desktop packages into one root, the relay into another.
for package in quorvex-viewer quorvex-host; do
  dpkg -x "$(deb_of $package)" "$work/desktop"
done
dpkg -x "$(deb_of quorvex-relay)" "$work/quorvex-relay"
for program in desktop/usr/bin/Quorvex desktop/usr/bin/QuorvexHost quorvex-relay/usr/bin/QuorvexRelay; do
  missing=$(ldd "$work/$program" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$program: $missing"
done
app_library=$(ldd "$work/desktop/usr/bin/Quorvex" | awk '$1 == "libApp.so" {print $3}')
[ "$(realpath -m "$app_library")" = "$work/desktop/usr/lib/$multiarch/quorvex/libApp.so" ] ||
  fail "the unpacked viewer loads libApp.so from \"$app_library\", not from its own package"

mkdir -p "$work/home"
for program in desktop/usr/bin/Quorvex desktop/usr/bin/QuorvexHost quorvex-relay/usr/bin/QuorvexRelay; do
  HOME="$work/home" "$work/$program" --help >"$work/help.txt" 2>&1 || fail "$program --help failed: $(cat "$work/help.txt")"
  grep -q '^Usage: ' "$work/help.txt" || fail "$program --help prints no usage: $(cat "$work/help.txt")"
done
[ -z "$(ls -A "$work/home")" ] || fail "--help left files in the home folder: $(ls -A "$work/home")"
# A start-at-login entry copied from the template is skipped once the program is gone.
grep -qx 'TryExec=QuorvexHost' "$work/desktop/usr/share/quorvex/autostart/quorvex-host.desktop" ||
  fail "the start-at-login template lacks TryExec"
HOME="$work/home" "$work/desktop/usr/bin/QuorvexHost" --status-json | grep -q '"ok":true' ||
  fail "the unpacked QuorvexHost --status-json"

# The unpacked relay serves on a free loopback port and stops on SIGTERM.
relay="$work/quorvex-relay/usr/bin/QuorvexRelay"
for attempt in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  "$relay" serve --listen "127.0.0.1:$port" --db "$work/relay.db" >"$work/relay.log" 2>&1 &
  relay_pid=$!
  for _ in $(seq 200); do
    curl -sf "http://127.0.0.1:$port/healthz" >/dev/null && break 2
    kill -0 "$relay_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill "$relay_pid" 2>/dev/null || true
  wait "$relay_pid" 2>/dev/null || true
  relay_pid=""
done
[ -n "$relay_pid" ] || { cat "$work/relay.log" >&2; fail "the unpacked relay never answered /healthz"; }
# It finds the web viewer its package installed, and serves it with the page's lockdown.
curl -sfI "http://127.0.0.1:$port/app/js/main.js" >"$work/app.head" || fail "the unpacked relay does not serve /app/"
grep -qi '^content-type: text/javascript' "$work/app.head" || fail "the web viewer's modules are served as $(cat "$work/app.head")"
grep -qi "^content-security-policy: .*script-src 'self'" "$work/app.head" || fail "the web viewer is served without its policy"
kill -TERM "$relay_pid"
wait "$relay_pid" || fail "the unpacked relay did not stop cleanly on SIGTERM"
relay_pid=""
echo "packages ok: $(cd "$work/debs" && ls *.deb | tr '\n' ' ')"
