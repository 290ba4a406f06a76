#!/usr/bin/env bash
# Installs every Debian package the product needs. Safe to run again.
set -euo pipefail
SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo
PKGS=(cmake ninja-build pkg-config g++ ccache
  juce-modules-source libcurl4-openssl-dev libwebkit2gtk-4.0-dev libgtk-3-dev lv2-dev
  libflac-dev libvorbis-dev libjsoncpp-dev libssl-dev libcpprest-dev libboost-system-dev libsecret-1-dev
  libsoundtouch-dev libfftw3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libasound2-dev libjpeg-dev libpng-dev libfontconfig-dev libfreetype-dev zlib1g-dev
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
  lilv-utils jalv jackd2 libjack-jackd2-dev ecasound sox xvfb openssl fonts-dejavu-core
  chromium chromium-driver imagemagick x11-utils)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # One command: curl's OpenSSL flavour must come with JUCE, or its dependency pulls gnutls.
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
