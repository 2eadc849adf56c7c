#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
# The window tests call Xvfb, xprop (x11-utils), xdotool and import (imagemagick).
# tools/mkdisc (python3) makes discs with genisoimage; the debugger link's test
# drives gdb-multiarch; make fuzz builds with clang's libFuzzer.
set -e

PACKAGES="make cmake ninja-build g++ pkg-config libsdl2-dev libpng-dev libgtest-dev libgmock-dev libbenchmark-dev
binutils-mipsel-linux-gnu gcc-mipsel-linux-gnu xvfb x11-utils xdotool imagemagick genisoimage python3 gdb-multiarch
clang libclang-rt-14-dev libelf-dev libx11-dev"

missing=""
for package in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
else
    SUDO="sudo"
fi
echo "installing:$missing"
$SUDO apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
