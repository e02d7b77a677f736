#!/usr/bin/env bash
# Builds, once per machine, the 64-bit Windows (MinGW-w64) libraries that the
# Windows build of the window and of the .xlsx export needs: Qt 6 qtbase and
# libxlsxwriter, static, from Debian's own source packages (with Debian's
# patches), into a cache outside the checkout.
# Usage: tools/build-win-deps.sh               build when missing, print the folder
#        tools/build-win-deps.sh --print-prefix print the ready folder, exit 1 if none
# DS_JOBS: parallel compile jobs (default: every core).
# DS_WIN_DEPS: cache folder (default /var/cache/dupsweeper/win-deps, or without
# root and write access there ~/.cache/dupsweeper/win-deps).
# A CMake build then uses
#   -DCMAKE_TOOLCHAIN_FILE=<folder>/qt/lib/cmake/Qt6/qt.toolchain.cmake
# which finds Qt and, through pkg-config or find_package, xlsxwriter (see env.sh).
set -euo pipefail

qt_src=6.4.2+dfsg-10      # qt6-base; the host's Qt tools must be of the same upstream version
xlsx_src=1.1.4-2          # libxlsxwriter
suite=bookworm
triple=x86_64-w64-mingw32
mingw=/usr/$triple
host_pkgs=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev cmake ninja-build
           qt6-base-dev qt6-base-dev-tools   # moc, rcc, uic and Qt's host CMake files
           dpkg-dev xz-utils perl            # apt-get source unpacks; Qt's syncqt is perl
           debian-archive-keyring)

cache=${DS_WIN_DEPS:-/var/cache/dupsweeper/win-deps}
# Without root, and with no writable system cache, the cache is the user's own.
if [ -z "${DS_WIN_DEPS:-}" ] && [ "$(id -u)" -ne 0 ] &&
   ! { mkdir -p "$cache" 2>/dev/null && [ -w "$cache" ]; }; then
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/dupsweeper/win-deps
fi
self=$(realpath "${BASH_SOURCE[0]}")
key="qt6-base_${qt_src}_xlsxwriter_${xlsx_src}_static_$(sha256sum "$self" | cut -c1-16)"
final=$cache/$key
part=$final.part

if [ "${1:-}" = --print-prefix ]; then
  [ -f "$final/.complete" ] || { echo "build-win-deps: no ready cache for this script in $cache" >&2; exit 1; }
  echo "$final"; exit 0
fi
[ $# -eq 0 ] || { echo "usage: $0 [--print-prefix]" >&2; exit 2; }

start=$SECONDS
stage_name=start
stage() { stage_name=$1; printf '[%4ds] %s\n' $((SECONDS - start)) "$1"; }
fail() { echo "build-win-deps: $*" >&2; exit 1; }
trap 'echo "build-win-deps: failed during: $stage_name" >&2' ERR

point_current() {  # the stable entry point: current -> the newest complete key
  { ln -sfn "$key" "$cache/.current.tmp" && mv -T "$cache/.current.tmp" "$cache/current"; } 2>/dev/null ||
    echo "build-win-deps: could not point $cache/current at $key" >&2
}

if [ -f "$final/.complete" ]; then
  point_current
  echo "build-win-deps: up to date"
  echo "$final"; exit 0
fi

stage "host packages"
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
missing=()
for p in "${host_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  timeout 900 $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive timeout 1800 $SUDO apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi
host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev)
[ "${host_qt%%+*}" = "${qt_src%%+*}" ] ||
  fail "the host's qt6-base-dev is $host_qt; Qt ${qt_src%%+*} for Windows needs host tools of the same version"

mkdir -p "$cache" 2>/dev/null && [ -w "$cache" ] ||
  fail "cannot write $cache (run as root, or set DS_WIN_DEPS to a folder of yours)"
# One build of a key at a time; a second run waits for the first.
exec 9>"$part.lock"
flock -w 7200 9 || fail "another build of $key has held $part.lock for two hours"
if [ -f "$final/.complete" ]; then point_current; echo "build-win-deps: up to date"; echo "$final"; exit 0; fi
mkdir -p "$part/logs"
log=$part/logs

stage "sources (apt-get source qt6-base=$qt_src libxlsxwriter=$xlsx_src)"
if [ ! -f "$part/src/.done" ]; then
  # The machine's own Debian address, from the deb822 files or the one-line list.
  uri=$(awk '/^URIs:/ {u=$2} /^Suites:/ {for (i = 2; i <= NF; i++) if ($i == "'$suite'") s=1}
             /^$/ {if (s && u) {print u; exit} u=""; s=0}
             END {if (s && u) print u}' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1 || true)
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" {for (i = 2; i < NF; i++) if ($i !~ /^\[|=|\]$/ && $(i+1) == "'$suite'") {print $i; exit}}' \
          /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || fail "no '$suite' address in /etc/apt/sources.list.d/*.sources or /etc/apt/sources.list"
  apt_dir=$part/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  echo "deb-src [signed-by=$keyring] $uri $suite main" >"$apt_dir/sources.list"
  # Lists and caches of its own: the machine's binary package lists stay as they are.
  apt_opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
            -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache")
  [ "$(id -u)" -eq 0 ] && apt_opts+=(-o APT::Sandbox::User=root)  # downloads into a root-owned folder
  timeout 900 apt-get "${apt_opts[@]}" update -qq >"$log/apt.log" 2>&1 ||
    { cat "$log/apt.log" >&2; fail "apt-get update of the deb-src entry ($uri) failed"; }
  rm -rf "$part/src.tmp" && mkdir "$part/src.tmp"
  (cd "$part/src.tmp" &&
   timeout 1800 apt-get "${apt_opts[@]}" source "qt6-base=$qt_src" "libxlsxwriter=$xlsx_src") >>"$log/apt.log" 2>&1 ||
    { tail -n 20 "$log/apt.log" >&2; fail "apt-get source failed (is $qt_src / $xlsx_src still in $suite?)"; }
  rm -f "$part/src.tmp"/*.tar.* "$part/src.tmp"/*.dsc
  touch "$part/src.tmp/.done"
  rm -rf "$part/src" && mv "$part/src.tmp" "$part/src"
fi
qt_dir=$(echo "$part"/src/qt6-base-*/)
xlsx_dir=$(echo "$part"/src/libxlsxwriter-*/)
[ -f "$qt_dir/CMakeLists.txt" ] && [ -f "$xlsx_dir/CMakeLists.txt" ] || fail "sources incomplete in $part/src"

stage "toolchain file"
# Both builds and every later user of this cache find only Windows libraries:
# MinGW's own and this cache's. The paths say .part until the final rename.
cat >"$part/toolchain.cmake.new" <<EOF
# Written by tools/build-win-deps.sh: 64-bit Windows with Debian's MinGW-w64
# (posix threads), finding only MinGW's libraries and this cache's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triple-gcc-posix)
set(CMAKE_CXX_COMPILER $triple-g++-posix)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_AR $triple-ar CACHE FILEPATH "")
set(CMAKE_RANLIB $triple-ranlib CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH $mingw $part/xlsxwriter)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_PREFIX_PATH $part/xlsxwriter)
# pkg-config must not hand the host's Linux libraries to this build.
set(ENV{PKG_CONFIG_LIBDIR} "$part/xlsxwriter/lib/pkgconfig:$mingw/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# One self-contained .exe: no MinGW runtime DLLs needed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
EOF
# Rewritten only when changed: a new time stamp makes ninja configure Qt again.
if cmp -s "$part/toolchain.cmake.new" "$part/toolchain.cmake"; then rm "$part/toolchain.cmake.new"
else mv "$part/toolchain.cmake.new" "$part/toolchain.cmake"; fi

jobs=${DS_JOBS:-$(nproc)}  # parallel compile jobs
# Source paths in the libraries name the final folder, not the .part one.
prefix_map=-ffile-prefix-map=$part=$final
zlib_a=$mingw/lib/libz.a
[ -f "$zlib_a" ] || fail "no $zlib_a (package libz-mingw-w64-dev)"

stage "libxlsxwriter $xlsx_src (static)"
if [ ! -f "$part/xlsxwriter/lib/libxlsxwriter.a" ]; then
  # zlib's static library by name: find_package(ZLIB) would take the import library libz.dll.a.
  { cmake -S "$xlsx_dir" -B "$part/build/xlsxwriter" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$part/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$part/xlsxwriter" \
      -DCMAKE_C_FLAGS="$prefix_map" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
      -DZLIB_INCLUDE_DIR="$mingw/include" -DZLIB_LIBRARY="$zlib_a" &&
    cmake --build "$part/build/xlsxwriter" -j "$jobs" &&
    cmake --install "$part/build/xlsxwriter"; } >"$log/xlsxwriter.log" 2>&1 ||
    { tail -n 30 "$log/xlsxwriter.log" >&2; fail "libxlsxwriter build failed (log: $log/xlsxwriter.log)"; }
fi
# The .pc file and a CMake package, both naming libz.a itself.
cat >"$part/xlsxwriter/lib/pkgconfig/xlsxwriter.pc" <<EOF
prefix=$part/xlsxwriter
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libxlsxwriter
Description: A C library for creating Excel XLSX files (static, for Windows)
Version: ${xlsx_src%-*}
Cflags: -I\${includedir}
Libs: -L\${libdir} -lxlsxwriter -l:libz.a
EOF
mkdir -p "$part/xlsxwriter/lib/cmake/xlsxwriter"
cat >"$part/xlsxwriter/lib/cmake/xlsxwriter/xlsxwriterConfig.cmake" <<EOF
# Written by tools/build-win-deps.sh: static libxlsxwriter ${xlsx_src%-*} for Windows.
if(NOT TARGET xlsxwriter::xlsxwriter)
  get_filename_component(_xlsx_prefix "\${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  add_library(xlsxwriter::xlsxwriter STATIC IMPORTED)
  set_target_properties(xlsxwriter::xlsxwriter PROPERTIES
    IMPORTED_LOCATION "\${_xlsx_prefix}/lib/libxlsxwriter.a"
    INTERFACE_INCLUDE_DIRECTORIES "\${_xlsx_prefix}/include"
    INTERFACE_LINK_LIBRARIES "$zlib_a")
  unset(_xlsx_prefix)
endif()
set(xlsxwriter_VERSION ${xlsx_src%-*})
EOF

stage "Qt $qt_src qtbase for Windows (static; log: $log/qt.log)"
qt_build=$part/build/qt
if [ ! -f "$qt_build/build.ninja" ]; then
  # Debian's source has no wintab (tablet events) and the windows plugin links
  # direct2d, so that stays on; OpenGL goes off only with all three switches.
  cmake -S "$qt_dir" -B "$qt_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$part/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$final/qt" \
    -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=OFF \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_androiddeployqt=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_icu=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_freetype=ON \
    -DFEATURE_tabletevent=OFF \
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_opengl_dynamic=OFF \
    -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_testlib=ON \
    >"$log/qt.log" 2>&1 ||
    { rm -f "$qt_build/build.ninja"; tail -n 40 "$log/qt.log" >&2; fail "Qt configure failed (log: $log/qt.log)"; }
fi
# Qt keeps its prefix in QtCore: configured as the final folder, staged in .part.
rm -rf "$part/stage" "$part/qt"
{ cmake --build "$qt_build" -j "$jobs" && DESTDIR=$part/stage cmake --install "$qt_build"; } >>"$log/qt.log" 2>&1 ||
  { grep -m 5 -B 2 -A 10 'error' "$log/qt.log" | tail -n 40 >&2; fail "Qt build failed (log: $log/qt.log)"; }
mv "$part/stage$final/qt" "$part/qt" && rm -rf "$part/stage"
for plugin in qwindows qoffscreen; do
  [ -f "$part/qt/plugins/platforms/lib$plugin.a" ] || fail "Qt was built without the $plugin platform plugin"
done

stage "finishing"
# The paths written so far say .part: make them say the final folder.
grep -rlIF "$part" "$part/qt" "$part/xlsxwriter" "$part/toolchain.cmake" 2>/dev/null |
  while IFS= read -r f; do sed -i "s|$part|$final|g" "$f"; done
cat >"$part/env.sh" <<EOF
# Written by tools/build-win-deps.sh: where the Windows libraries are.
# A CMake build uses -DCMAKE_TOOLCHAIN_FILE="\$DS_WIN_TOOLCHAIN".
export DS_WIN_DEPS_PREFIX=$final
export DS_WIN_QT_DIR=$final/qt
export DS_WIN_XLSXWRITER_DIR=$final/xlsxwriter
export DS_WIN_TOOLCHAIN=$final/qt/lib/cmake/Qt6/qt.toolchain.cmake
EOF
cat >"$part/versions.txt" <<EOF
qt6-base $qt_src (static, host tools $host_qt)
libxlsxwriter $xlsx_src (static)
$($triple-g++-posix --version | head -n 1)
built $(date -u +%Y-%m-%dT%H:%M:%SZ) in $((SECONDS - start)) s
EOF
rm -rf "$part/src" "$part/build" "$part/apt"
touch "$part/.complete"
mv -T "$part" "$final"
rm -f "$part.lock"
point_current
stage "done in $((SECONDS - start)) s: $(du -sh "$final" | cut -f1) (Qt $(du -sh "$final/qt" | cut -f1), xlsxwriter $(du -sh "$final/xlsxwriter" | cut -f1))"
echo "$final"
