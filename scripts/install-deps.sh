#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: packages that are
# already present are skipped without touching the network.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential g++ cmake ninja-build pkg-config git
  clang-14 libclang-rt-14-dev
  # base and core
  nlohmann-json3-dev libfmt-dev libexpat1-dev libpcre2-dev liburiparser-dev libssl-dev
  libglib2.0-dev
  # platform and plugins
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev
  # the sign-in plugin's secret store
  libsecret-1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth dbus-x11 shared-mime-info fonts-dejavu-core
  # the sign-in tests' private keyring on a private bus
  gnome-keyring dbus-daemon
  # the HTTP benchmark's floor (curl command line) and the offline HTTP test (unshare)
  curl util-linux
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
