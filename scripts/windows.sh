#!/usr/bin/env bash
# Builds tarsk for 64-bit Windows on this machine and runs its tests under
# Wine:
#
#   bash scripts/windows.sh             # build Qt for Windows if needed, then tarsk
#   bash scripts/windows.sh --qt-only   # only build Qt for Windows (warms the cache)
#   bash scripts/windows.sh --if-warm   # CI: go on only where that Qt is built already
#
# Debian has no Qt for Windows, so qtbase is cross-built from Debian's own
# source package of the very version the Linux build uses, with Debian's
# MinGW-w64 compiler and this machine's Qt tools (moc, rcc, uic). That takes
# most of an hour on two cores, so it lands in a cache outside the work tree,
# one folder per Qt version, and every later run reuses it:
#
#   ${TARSK_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarsk-windows}/qt-<version>
#
# Its build log is build.log beside it. The Windows build of tarsk itself
# goes to build-windows.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

mode=all
case "${1:-}" in
  "") ;;
  --if-warm) mode=if-warm ;;
  --qt-only) mode=qt-only ;;
  *) echo "usage: $0 [--if-warm | --qt-only]" >&2; exit 2 ;;
esac

cache=${TARSK_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarsk-windows}
# The Debian version of the Linux build's Qt names the cache: a new Debian
# revision may carry new patches, so it gets a Qt of its own.
# Where the Linux build's Qt is not installed yet, CI's check finds the cache
# cold without installing it.
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
if [ -z "$qt_version" ] && [ "$mode" != if-warm ]; then
  bash scripts/install-deps.sh run
  qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
fi
qt=$cache/qt-${qt_version:-unknown}
# Written last, after a whole install: a cache without it is cold, even when
# an interrupted build left half a Qt there.
stamp=$qt/.tarsk-complete

if [ "$mode" = if-warm ] && [ ! -f "$stamp" ]; then
  echo "Windows build skipped: the cache of Qt $qt_version for Windows is cold ($qt)."
  echo "Warm it once (an hour or more on two cores), and later runs build and test Windows:"
  echo "  bash scripts/windows.sh --qt-only"
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# Debian's packages this needs: the posix flavour of MinGW-w64 (std::thread),
# Wine to run the tests, dpkg-dev to unpack the source package, this
# machine's Qt tools, GoogleTest's source to build it for Windows, and for
# the zip Qt's own translations (the same files on every system) and zip.
packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 dpkg-dev
          cmake ninja-build perl qt6-base-dev qt6-base-dev-tools
          qt6-tools-dev qt6-l10n-tools googletest qt6-translations-l10n zip)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Debian's own qtbase source, patched as Debian patches it. apt-get source
# needs a deb-src entry; one is added beside the machine's deb entries if
# there is none.
fetch_qt_source() {
  local src=$1
  if ! grep -rqs -e '^Types:.*deb-src' -e '^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    local list=/etc/apt/sources.list.d/tarsk-deb-src
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types:.*$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee $list.sources >/dev/null
    else
      grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo tee $list.list >/dev/null
    fi
    echo "added a deb-src entry: $(ls $list.*)"
    $sudo apt-get update -q
  fi
  rm -rf "$src"
  mkdir -p "$src"
  (cd "$src" && apt-get source -q "qt6-base=$qt_version")
}

# Three things stop Debian's qtbase from building for Windows as it comes:
# - the Windows tablet support includes wintab.h, which Debian's source
#   leaves out (hence tabletevent off below);
# - with OpenGL off, the Windows platform plugin still asks whether the GL
#   it uses is software GL, a question only the dynamic GL code can answer.
#   That question is guarded here with QT_CONFIG(opengl);
# - the Windows platform plugin takes the DirectWrite 3 font database
#   wherever DirectWrite 3 is found, but QtGui builds that database only
#   with Direct2D, which is off: so DirectWrite 3 is off too, and the plugin
#   takes the system's GDI fonts (the Chinese UI fonts among them).
patch_qt_source() {
  local file=$1/src/plugins/platforms/windows/qwindowswindow.cpp
  perl -0pi -e 's/(isSoftwareGl\(\)\n\{\n)#if QT_CONFIG\(dynamicgl\)/$1#if QT_CONFIG(opengl) && QT_CONFIG(dynamicgl)/' "$file"
  grep -q '^#if QT_CONFIG(opengl) && QT_CONFIG(dynamicgl)$' "$file" || {
    echo "$file: the software GL check was not where this script expects it" >&2
    return 1
  }
}

# A build that was stopped part-way (the machine's session ended, say) goes
# on where it stopped: its tree and build folder stay until the install. It
# is configured again all the same, so that a changed option below reaches
# it and keeps what was built.
build_qt() {
  local work=$cache/work-$qt_version started=$SECONDS tree
  if [ -f "$work/build/build.ninja" ]; then
    echo "going on with the build stopped part-way in $work/build"
    tree=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
  else
    fetch_qt_source "$work/src"
    tree=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
    patch_qt_source "$tree"
    # qt-cmake loads the toolchain by its absolute path: keep a copy that
    # outlives this work tree.
    install -m 644 "$repo/cmake/mingw-w64-x86_64.cmake" "$cache/mingw-w64-x86_64.cmake"
    rm -rf "$work/build" "$qt"
  fi
  # The DirectWrite 3 font database is built into QtGui only with Direct2D,
  # which is off, yet the platform plugin would call it: off with it. The
  # plugin's default font database (GDI) is the one it would use anyway.
  cmake -S "$tree" -B "$work/build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$cache/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qt" \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
      -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_WITH_PCH=OFF \
      -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF \
      -DFEATURE_printsupport=OFF -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
      -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF -DFEATURE_tabletevent=OFF -DFEATURE_icu=OFF \
      -DFEATURE_testlib=ON -DFEATURE_concurrent=ON -DFEATURE_widgets=ON -DFEATURE_gui=ON
  cmake --build "$work/build" -j"$(nproc)"
  cmake --install "$work/build"
  rm -rf "$work"
  touch "$stamp"
  echo "Qt $qt_version for Windows built in $(( (SECONDS - started) / 60 )) minutes" \
       "(this run; $(date -u +%FT%TZ)): $qt, $(du -sh "$qt" | cut -f1)"
}

if [ ! -f "$stamp" ]; then
  mkdir -p "$cache"
  echo "building Qt $qt_version for Windows into $qt (log: $cache/build.log)"
  # Not in a pipeline: a function there runs with `set -e` ignored, and a
  # failed build would go on to install half a Qt and call the cache warm.
  build_qt > >(tee -a "$cache/build.log") 2>&1
fi
[ "$mode" = qt-only ] && exit 0

# GoogleTest for Windows, from Debian's source of it, built once per version
# beside the Qt it is built with.
gtest=$cache/googletest-$(dpkg-query -W -f='${Version}' googletest)
if [ ! -f "$gtest/.tarsk-complete" ]; then
  rm -rf "$gtest" "$cache/googletest-build"
  "$qt/bin/qt-cmake" -S /usr/src/googletest -B "$cache/googletest-build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest" -DBUILD_GMOCK=OFF
  cmake --build "$cache/googletest-build" -j2
  cmake --install "$cache/googletest-build"
  rm -rf "$cache/googletest-build"
  touch "$gtest/.tarsk-complete"
fi

# The tests run under Wine, in a Wine prefix of their own, finding the Qt and
# MinGW runtime DLLs through WINEPATH.
export WINEPREFIX=$cache/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine sees this machine's root as drive Z:.
windows_path() { local p; p=$(realpath "$1"); echo "Z:${p//\//\\}"; }
mingw_gcc_dlls=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
export WINEPATH="$(windows_path "$qt/bin");$(windows_path "$mingw_gcc_dlls");$(windows_path /usr/x86_64-w64-mingw32/lib)"
# A new prefix takes Wine longer to set up than a test's discovery may wait.
if [ ! -d "$WINEPREFIX" ]; then
  wineboot --init
  wineserver --wait
fi

build=build-windows
status=0
"$qt/bin/qt-cmake" -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARSK_BUILD_TESTS=ON -DGTest_DIR="$gtest/lib/cmake/GTest" || status=$?
if [ $status -eq 0 ]; then
  cmake --build $build -j"$(nproc)" || status=$?
fi
# What Wine cannot show is left out, by name and with its reason, from
# tests/wine-exclusions.txt; the rest must pass. Wine runs a test far slower
# than Linux: a few at a time, with time to spare.
tests=0
if [ $status -eq 0 ]; then
  excluded=$(grep -v -e '^#' -e '^$' tests/wine-exclusions.txt | paste -s -d '|')
  echo "Left out under Wine (tests/wine-exclusions.txt says why):"
  ctest --test-dir $build -N -R "$excluded" | sed -n 's/^ *Test *#[0-9]*: /  /p'
  # A test program that ends while Wine is still starting the prefix's own
  # services (a few seconds after the first program of a session) may never
  # end, though it passed: the session is started, and kept up, before the
  # tests. A test that fails is run once more, so that a test of ours that
  # fails is told from Wine failing to start a program (a rare "Failed" in
  # 0.02 s, with no output); ctest names both tries.
  wineserver -k 2>/dev/null || true
  wineserver -w
  wineserver -p
  wine cmd /c exit >/dev/null 2>&1 || true
  ctest --test-dir $build --output-on-failure -j4 --timeout 120 --repeat until-pass:2 \
    -E "$excluded" || tests=$?
  wineserver -k || true
fi

# The DLLs that are part of Windows 10 itself (Qt 6's oldest), which the zip
# does not carry. Any other DLL a program or DLL in the zip loads must be in
# the zip: one that is neither stops the zip, so that what starts here under
# Wine (which has many DLLs of its own) also starts on a clean Windows.
windows_dlls=" advapi32.dll authz.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll
  d3d9.dll d3d11.dll d3d12.dll dwmapi.dll dwrite.dll dxgi.dll gdi32.dll imm32.dll
  kernel32.dll mpr.dll msvcrt.dll netapi32.dll ntdll.dll ole32.dll oleaut32.dll
  rpcrt4.dll secur32.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll
  uiautomationcore.dll user32.dll userenv.dll uxtheme.dll version.dll winmm.dll
  winspool.drv ws2_32.dll wtsapi32.dll "
is_windows_dll() {
  case $1 in api-ms-win-*|ext-ms-win-*) return 0 ;; esac
  [[ $windows_dlls == *[[:space:]]$1[[:space:]]* ]]
}

# build-windows/tarsk-<version>-windows-x64.zip, to unpack anywhere: both
# programs (tarsk.exe the window, tarsk.com the command line), the Qt and
# MinGW runtime DLLs they load, the Windows platform plugin and the style
# plugin that gives the window the system's look, Qt's own Chinese texts
# (settings/Language.cpp loads them with the program's own, which are compiled
# in), and a qt.conf that tells Qt all of it lies beside the programs.
# Called where set -e does not hold (its status is the script's), so each
# step that may fail says so itself.
make_zip() {
  local version name folder zip file dll found queue seen=" "
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' $build/CMakeCache.txt)
  name=tarsk-$version-windows-x64
  folder=$build/zip/$name
  zip=$build/$name.zip
  rm -rf "$build/zip" "$zip"
  mkdir -p "$folder/platforms" "$folder/styles" "$folder/translations" || return
  # Without the debugging information of RelWithDebInfo, which is most of
  # their size; so are the DLLs below.
  for file in tarsk.exe tarsk.com; do
    x86_64-w64-mingw32-strip -o "$folder/$file" "$build/$file" || return
  done
  cp "$qt/plugins/platforms/qwindows.dll" "$folder/platforms/" || return
  cp "$qt/plugins/styles/"*.dll "$folder/styles/" || return
  cp "$(dpkg -L qt6-translations-l10n | grep '/qtbase_zh_CN\.qm$')" "$folder/translations/" || return
  printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n' >"$folder/qt.conf"
  queue=("$folder"/tarsk.exe "$folder"/tarsk.com "$folder"/platforms/*.dll "$folder"/styles/*.dll)
  while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    for dll in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
      dll=${dll,,}
      [[ $seen == *" $dll "* ]] && continue
      seen+="$dll "
      is_windows_dll "$dll" && continue
      found=$(find "$qt/bin" "$mingw_gcc_dlls" /usr/x86_64-w64-mingw32/lib -maxdepth 1 \
                -iname "$dll" -print -quit)
      if [ -z "$found" ]; then
        echo "zip: ${file#"$folder/"} loads $dll, which is neither part of Windows nor built here" >&2
        return 1
      fi
      cp "$found" "$folder/" || return
      queue+=("$folder/$(basename "$found")")
    done
  done
  # Debian's MinGW runtime DLLs carry their debugging information too (the
  # C++ one is 24 MB with it, 2 MB without).
  find "$folder" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} + || return
  (cd "$build/zip" && zip -q -r -9 "$repo/$zip" "$name") || return
  rm -rf "$build/zip"
  echo "Windows zip: $zip, $(du -h "$zip" | cut -f1) ($(stat -c %s "$zip") bytes)"
}
if [ $status -eq 0 ]; then
  make_zip || status=$?
fi
if [ $status -ne 0 ]; then
  echo "Windows build FAILED (status $status): see above."
  exit $status
fi
if [ $tests -ne 0 ]; then
  echo "Windows tests under Wine FAILED (status $tests): see above; the build and the zip are made."
  exit $tests
fi
echo "Windows build: built, zipped, and its tests pass under Wine."
