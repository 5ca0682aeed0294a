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
  # the camera plugin: JPEG codec, metadata, capture (GStreamer with its GTK sink and the
  # PipeWire source the camera portal hands out)
  libjpeg62-turbo-dev libcairo2-dev libgdk-pixbuf-2.0-dev libexiv2-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-gtk3 gstreamer1.0-pipewire
  # the browser sheet's lock icons
  adwaita-icon-theme
  # the sign-in plugin's secret store
  libsecret-1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth dbus-x11 shared-mime-info fonts-dejavu-core
  # the sign-in tests' private keyring on a private bus
  gnome-keyring
  # real pointer clicks in the window-services end-to-end tests
  xdotool
  # device and badge services on a private bus: the bus, python3-dbusmock, the desktop's
  # notification settings schema; desktop entries: gio open, desktop-file-validate and the
  # window class check (xprop)
  dbus-daemon python3-dbusmock gsettings-desktop-schemas libglib2.0-bin desktop-file-utils x11-utils
  # the HTTP benchmark's floor (curl command line) and the offline HTTP test (unshare)
  curl util-linux
  # a libcurl whose TLS is not OpenSSL, which the build's libcurl check must refuse
  libcurl3-gnutls
  # the camera tests' mocked GeoClue (private D-Bus) and the camera benchmark's floor
  dbus libvips-tools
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
