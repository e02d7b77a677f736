#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Usage: tools/deps.sh [extra packages...]
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config git clang-format
      qt6-base-dev qt6-base-dev-tools libgl-dev
      libgtest-dev libgmock-dev libbenchmark-dev libxlsxwriter-dev zlib1g-dev libxxhash-dev
      nlohmann-json3-dev                            # the plans of --plan and --apply
      fonts-wqy-microhei qt6-translations-l10n tzdata python3 python3-openpyxl
      dpkg-dev file man-db groff-base desktop-file-utils  # the package check (CPack needs file)
      lintian debootstrap                           # the packages' lint and their pristine root
      g++-mingw-w64-x86-64-posix wine64 googletest  # the Windows build under Wine
      nsis                                          # its installer
      libz-mingw-w64-dev xz-utils debian-archive-keyring  # its Qt and libxlsxwriter
      xvfb imagemagick fonts-wine                   # its window in a virtual display
      bindfs exfat-fuse exfatprogs                  # the deletion tests through FUSE
      trash-cli btrfs-progs xfsprogs                # the trash read back; extents shared on images
      "$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
