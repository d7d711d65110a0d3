#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, only those missing.
set -euo pipefail
need=()
# make dist and make pictures need the zip tools, libpng and the VGA console font; the FreeDOS
# e2e runs need QEMU and mtools.
for pkg in g++ make cmake nasm binutils libgtest-dev googletest libunicorn-dev dosbox pkg-config \
           zip unzip libpng-dev console-data qemu-system-x86 mtools; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
command -v python3 >/dev/null 2>&1 || need+=(python3)
# npm only installs the e2e runs' npm packages (DOSBox-X runs on the Node they bring); a Node that
# came with its own npm will do, so the commands are looked for, not the Debian packages.
command -v node >/dev/null 2>&1 || need+=(nodejs)
command -v npm >/dev/null 2>&1 || need+=(npm)
if [ ${#need[@]} -gt 0 ]; then
    echo "setup: installing ${need[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
