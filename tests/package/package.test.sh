#!/usr/bin/env bash
# The Debian package, built from the program folder and installed into a throw-away copy of
# this machine: an overlay of / inside a private mount and network namespace, so nothing of
# the installation reaches the real system and nothing it starts reaches a network. Checks
# the files, the user, the units (systemd-analyze verify), the installed server answering a
# page on loopback, an upgrade over itself that keeps the edited config.json, the uploads and
# the database, one over a broken config.json that keeps it and says so, a removal that keeps
# the operator's data and a purge that takes it. Prints the package's size and install time.
#
# Environment (set by ctest): KIVRA_PROGRAM_DIR, KIVRA_SOURCE_DIR. Needs root; skipped (77)
# without it.
set -euo pipefail

if [[ $(id -u) -ne 0 ]] || ! command -v unshare >/dev/null || ! command -v dpkg-deb >/dev/null; then
  echo "skipped: needs root, unshare and dpkg-deb"
  exit 77
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Milliseconds now, and the seconds since such a reading.
now_ms() { echo $(($(date +%s%N) / 1000000)); }
since() { local ms=$(($(now_ms) - $1)); printf '%d.%02d' $((ms / 1000)) $((ms % 1000 / 10)); }
started=$(now_ms)
deb="$("$KIVRA_SOURCE_DIR/deploy/kivra-deb" "$KIVRA_PROGRAM_DIR" "$work/out")"
printf 'package: %s, %d bytes, built in %s s\n' "$(basename "$deb")" "$(stat -c %s "$deb")" "$(since "$started")"
[[ "$(basename "$deb")" =~ ^kivra-server_[0-9.]+_amd64\.deb$ ]]
dpkg-deb -f "$deb" Depends | grep -q 'libqt6sql6-psql' || { echo "Depends lacks the database drivers"; exit 1; }

# The part inside the namespaces: the throw-away root, then every step chrooted into it.
cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
work="$1" deb="$2"
mount --make-rprivate /
mount -t tmpfs tmpfs "$work/layers"
mkdir -p "$work/layers/upper" "$work/layers/work" "$work/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$work/layers/upper,workdir=$work/layers/work" "$work/root"
root="$work/root"
mount --rbind /proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/tmp"
mount -t tmpfs tmpfs "$root/run"
cp "$deb" "$root/tmp/kivra.deb"
ip link set lo up
in_root() { chroot "$root" "$@"; }
fail() { echo "FAILED: $*"; exit 1; }

# A machine that never had the package.
in_root dpkg -s kivra-server >/dev/null 2>&1 && in_root dpkg -P kivra-server >/dev/null
in_root userdel kivra >/dev/null 2>&1 || true
rm -rf "$root/opt/kivra" "$root/etc/kivra" "$root/var/lib/kivra"

began=$(($(date +%s%N) / 1000000))
in_root dpkg -i /tmp/kivra.deb >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg -i"; }
ms=$(($(date +%s%N) / 1000000 - began))
printf 'installed in %d.%02d s\n' $((ms / 1000)) $((ms % 1000 / 10))

# The files, where the package puts them.
for file in /opt/kivra/kivra-server /opt/kivra/libkyvcl.so /opt/kivra/kysaux /opt/kivra/kysupstreams \
  /opt/kivra/apps/demo.dll /opt/kivra/vcls/kytbutton.dll /opt/kivra/dist/vue.js /opt/kivra/favicon.ico \
  /opt/kivra/sdk/include/kivra/kivra.h /opt/kivra/sdk/include/kivra/testing.h /opt/kivra/sdk/lib/libkivratest.so \
  /opt/kivra/deploy/kivra-instance /etc/kivra/config.json /usr/share/kivra/kivra-nginx-conf \
  /usr/share/kivra/nginx.conf.in /lib/systemd/system/kivra-server.service /lib/systemd/system/kivra-server@.service; do
  [[ -e "$root$file" ]] || fail "$file is missing"
done
[[ "$(readlink "$root/opt/kivra/config.json")" == /etc/kivra/config.json ]] || fail "/opt/kivra/config.json is no link to /etc/kivra"
in_root dpkg-query -W -f='${Conffiles}\n' kivra-server | grep -q /etc/kivra/config.json || fail "config.json is no conffile"
# Every library the programs, apps and plug-ins need is found.
if in_root sh -c 'for f in /opt/kivra/kivra-server /opt/kivra/apps/*.dll /opt/kivra/vcls/*.dll /opt/kivra/sdk/lib/*.so; do ldd "$f"; done' | grep 'not found'; then
  fail "a library is not found"
fi

# The user, a system one that cannot log in, owning what the server writes.
passwd_line="$(in_root getent passwd kivra)" || fail "no kivra user"
uid="$(cut -d: -f3 <<<"$passwd_line")"
((uid < 1000)) || fail "kivra is no system user: $passwd_line"
[[ "$(cut -d: -f7 <<<"$passwd_line")" == /usr/sbin/nologin ]] || fail "kivra may log in: $passwd_line"
[[ "$(in_root stat -c '%U %a' /etc/kivra/config.json)" == "kivra 600" ]] || fail "config.json is not kivra's alone"
[[ "$(in_root stat -c '%U' /opt/kivra/upload)" == kivra ]] || fail "the upload folder is not kivra's"
[[ "$(in_root stat -c '%U' /opt/kivra/kivra-server)" == root ]] || fail "the server's file is not root's"

# The units: valid, the single server enabled (not started: no unit runs in this root).
in_root systemd-analyze verify /lib/systemd/system/kivra-server.service >"$work/verify.log" 2>&1 \
  || { cat "$work/verify.log"; fail "systemd-analyze verify kivra-server.service"; }
in_root systemd-analyze verify kivra-server@1.service >"$work/verify.log" 2>&1 \
  || { cat "$work/verify.log"; fail "systemd-analyze verify kivra-server@1.service"; }
[[ "$(readlink "$root/etc/systemd/system/multi-user.target.wants/kivra-server.service")" == */kivra-server.service ]] \
  || fail "kivra-server.service is not enabled"

# The operator's edits: the installed server, run as its unit runs it, on loopback.
in_root jq '.port = 18931 | .listen = "127.0.0.1" | .nightrestart = 0' /etc/kivra/config.json >"$work/edited.json"
cat "$work/edited.json" >"$root/etc/kivra/config.json"
chroot --userspec=kivra:kivra "$root" env QT_QPA_PLATFORM=offscreen HOME=/var/lib/kivra sh -c \
  'cd /opt/kivra && exec ./kivra-server' >"$work/server.log" 2>&1 &
server=$!
page=""
for _ in $(seq 100); do
  page="$(curl -s http://127.0.0.1:18931/demo || true)"
  [[ "$page" == *"<title>Kivra Demo</title>"* ]] && break
  sleep 0.1
done
kill "$server"
wait "$server" || true
[[ "$page" == *"<title>Kivra Demo</title>"* ]] || { cat "$work/server.log"; fail "the installed server did not answer /demo"; }
echo "data" >"$root/opt/kivra/upload/kept.txt"
[[ -f "$root/opt/kivra/kivra.db" ]] || fail "the demo made no database"

# An upgrade over itself keeps the edited settings, the uploads, the database, the user.
in_root dpkg -i /tmp/kivra.deb >"$work/upgrade.log" 2>&1 </dev/null || { cat "$work/upgrade.log"; fail "the upgrade"; }
cmp -s "$work/edited.json" "$root/etc/kivra/config.json" || fail "the upgrade lost the edited config.json"
[[ -f "$root/opt/kivra/upload/kept.txt" && -f "$root/opt/kivra/kivra.db" ]] || fail "the upgrade lost the data"
[[ "$(in_root getent passwd kivra)" == "$passwd_line" ]] || fail "the upgrade changed the user"
[[ "$(in_root stat -c '%U %a' /etc/kivra/config.json)" == "kivra 600" ]] || fail "the upgrade opened config.json"

# One over a broken config.json keeps it and says so.
printf '{"port": 8081,' >"$root/etc/kivra/config.json"
in_root dpkg -i /tmp/kivra.deb >"$work/broken.log" 2>&1 </dev/null || { cat "$work/broken.log"; fail "the upgrade over a broken config.json"; }
[[ "$(cat "$root/etc/kivra/config.json")" == '{"port": 8081,' ]] || fail "the broken config.json was replaced"
grep -q '/etc/kivra/config.json is kept as you left it, but it is not a JSON object' "$work/broken.log" \
  || { cat "$work/broken.log"; fail "the broken config.json went unmentioned"; }
grep 'kept as you left it' "$work/broken.log"

# A removal keeps the operator's data and settings; a purge takes them.
in_root dpkg -r kivra-server >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg -r"; }
[[ ! -e "$root/opt/kivra/kivra-server" ]] || fail "the removal left the server"
for kept in /opt/kivra/upload/kept.txt /opt/kivra/kivra.db /etc/kivra/config.json; do
  [[ -e "$root$kept" ]] || fail "the removal took $kept"
done
in_root dpkg -P kivra-server >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg -P"; }
for gone in /opt/kivra /etc/kivra; do
  [[ ! -e "$root$gone" ]] || fail "the purge left $gone"
done
echo "package checks passed"
INSIDE

mkdir -p "$work/layers" "$work/root"
unshare --mount --net --fork bash "$work/inside.sh" "$work" "$deb"
