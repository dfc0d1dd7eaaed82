#!/usr/bin/env bash
# Installs the Debian packages the build and tests need; does nothing when all are present.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config git python3
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev openssl libsodium-dev libfmt-dev libcli11-dev
  libcpp-httplib-dev libsqlite3-dev libpng-dev clang-format
  clang
  libsdl2-dev
  libsdl2-ttf-dev
  libsdl2-mixer-dev
  fonts-dejavu-core
  fonts-lohit-beng-bengali
  libboost-dev
  libclang-rt-14-dev
  nats-server libnats-dev
  iproute2 nftables vde-switch vde-wirefilter iputils-ping
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
