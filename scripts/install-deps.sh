#!/usr/bin/env bash
# usage: install-deps.sh
# Installs the Debian packages the build and the tests need (only those dpkg does not have yet), then the
# frontend's npm packages. Idempotent; runs as root or through sudo.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
repo=$(kv_repo)

pkgs=(
  # C++ build
  libpq-dev libsqlite3-dev libssh2-1-dev libmariadb-dev libhiredis-dev libssl-dev
  libboost-dev libboost-system-dev libboost-filesystem-dev nlohmann-json3-dev libfmt-dev
  libwebkit2gtk-4.1-dev libsecret-1-dev libgtest-dev libgmock-dev libbenchmark-dev libbrotli-dev
  pkg-config ninja-build cmake g++
  # window tests under a virtual display
  xvfb xauth imagemagick dbus dbus-x11 x11-utils fonts-dejavu-core xdotool
  # credential store
  gnome-keyring libsecret-tools
  # test servers and their clients
  postgresql-15 postgresql-client-15 mariadb-server mariadb-client redis-server openssh-server sshpass
  # browser tests
  chromium fonts-liberation
  # the scripts themselves
  openssl procps iproute2 util-linux passwd
)
# the format check only runs where the repository has a .clang-format
[ -f "$repo/.clang-format" ] && pkgs+=(clang-format)
# and clang-tidy where it has a .clang-tidy
[ -f "$repo/.clang-tidy" ] && pkgs+=(clang-tidy)
# Node 20 / npm may come from outside apt; only fall back to Debian's when there is no node at all
command -v node >/dev/null 2>&1 || pkgs+=(nodejs npm)

missing=()
while read -r name status; do
  [ "$status" = installed ] || missing+=("$name")
done < <(for p in "${pkgs[@]}"; do
  printf '%s %s\n' "$p" "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || echo missing)"
done)

if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing ${#missing[@]} package(s): ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q \
    --no-install-recommends "${missing[@]}"
else
  echo "== Debian packages: all ${#pkgs[@]} present"
fi

frontend_install "$repo/frontend"
