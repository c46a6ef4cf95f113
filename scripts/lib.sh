# Steps shared by scripts/test and scripts/run: the machine's packages, the client libraries
# and the builds. Sourced, not run; expects `set -euo pipefail` from the caller.

KIVRA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Build tools and libraries, then what the browser, database and benchmark work runs on.
KIVRA_APT_PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-mysql libqt6sql6-ibase libqt6sql6-odbc
  libboost-dev nlohmann-json3-dev
  libgtest-dev googletest libgl-dev clang libclang-rt-14-dev
  chromium xvfb postgresql nginx wrk nodejs brotli
  libsqlite3-dev libpq-dev iproute2 jq curl
  dpkg-dev binutils systemd
  unixodbc unixodbc-dev odbc-postgresql tdsodbc mariadb-server firebird3.0-server firebird3.0-utils
)

kivra_log() {
  printf '== %s\n' "$*"
}

kivra_package_missing() {
  [[ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" != "install ok installed" ]]
}

# Installs the packages that are not there yet. Services that come with them (nginx,
# PostgreSQL) are not started by the install: tests start their own, on loopback.
kivra_install_packages() {
  local missing=() package
  for package in "${KIVRA_APT_PACKAGES[@]}"; do
    if kivra_package_missing "$package"; then
      missing+=("$package")
    fi
  done
  # npm ships inside some Node.js builds; only a machine without the command needs the package.
  if ! command -v npm >/dev/null 2>&1; then
    missing+=(npm)
  fi
  if ((${#missing[@]} == 0)); then
    return 0
  fi

  kivra_log "installing ${missing[*]}"
  local policy=/usr/sbin/policy-rc.d added_policy=0
  if [[ ! -e "$policy" ]]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    added_policy=1
  fi
  local status=0
  DEBIAN_FRONTEND=noninteractive apt-get update -q && \
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" || status=$?
  if ((added_policy)); then
    rm -f "$policy"
  fi
  return "$status"
}

# The pinned client libraries the build copies into the program folder's dist/.
kivra_install_node_modules() {
  [[ -f "$KIVRA_ROOT/package.json" ]] || return 0
  if [[ ! -d "$KIVRA_ROOT/node_modules" || "$KIVRA_ROOT/package-lock.json" -nt "$KIVRA_ROOT/node_modules" ]]; then
    kivra_log "npm ci"
    (cd "$KIVRA_ROOT" && npm ci --no-audit --no-fund)
    touch "$KIVRA_ROOT/node_modules"
  fi
}

kivra_prepare() {
  kivra_install_packages
  kivra_install_node_modules
}

# kivra_build DIR [cmake option...]: configures DIR (RelWithDebInfo, Ninja) and builds it.
kivra_build() {
  local dir="$1"
  shift
  kivra_log "building $dir"
  cmake -S "$KIVRA_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  ninja -C "$dir" -j2
}

# Loopback ports for the servers and nginx that scripts start: free ones, found by trying,
# below the kernel's ephemeral range so that no port the system hands out (a test's "any free
# port" listener, an outgoing connection) takes one between the check and the server's bind.
kivra_port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

kivra_free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 12000))
    if kivra_port_free "$port"; then
      echo "$port"
      return
    fi
  done
}

# kivra_free_base N: a base port B whose ports B+1..B+N are free (servers 1..N listen there).
kivra_free_base() {
  local base k
  while :; do
    base=$((20000 + RANDOM % 12000))
    for ((k = 1; k <= $1; k++)); do
      kivra_port_free $((base + k)) || continue 2
    done
    echo "$base"
    return
  done
}

# kivra_wait_for_port PORT PID: waits until something listens on the loopback port; fails
# when process PID ends first or nothing listens within 30 s.
kivra_wait_for_port() {
  local port="$1" pid="$2" tries
  for ((tries = 0; tries < 300; tries++)); do
    kivra_port_free "$port" || return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Qt programs need a display platform; without a display they run offscreen.
kivra_use_offscreen_without_display() {
  if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    export QT_QPA_PLATFORM=offscreen
  fi
}
