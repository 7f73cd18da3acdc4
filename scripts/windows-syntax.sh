#!/usr/bin/env bash
# Compiles, without building, every source the Windows build takes that a
# Linux build cannot prove: each system's Windows half (*_windows.cpp) and
# the shared sources of the layers above the halves, with MinGW-w64 for
# Windows against this machine's own Qt headers. It catches a Windows half
# left behind by a change to a shared header in half a minute, where the whole
# Windows build (scripts/windows.sh) needs a cross-built Qt. It links
# nothing and runs nothing: what the halves do is for the Windows build's
# tests.
#
#   bash scripts/windows-syntax.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh windows-syntax

# The window's and the program's own files need what the build generates
# (the form's header, the version): the Windows build proves those.
mapfile -t sources < <(git ls-files '*_windows.cpp' \
  'cli/*.cpp' 'fs/*.cpp' 'hash/*.cpp' 'jobs/*.cpp' 'journal/*.cpp' 'page/*.cpp' \
  'settings/*.cpp' 'text/*.cpp' 'textfiles/*.cpp' 'widgets/*.cpp' | grep -v '_linux\.cpp$' | sort -u)
read -r -a qt <<< "$(pkg-config --cflags-only-I Qt6Widgets)"
# Qt's headers for Linux declare no dllimport, which MinGW notes at every
# exported friend: that says nothing of our sources.
if ! printf '%s\n' "${sources[@]}" | xargs -P "$(( $(nproc) < 8 ? $(nproc) : 8 ))" -n 1 \
    x86_64-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -Wno-attributes -I. "${qt[@]}"; then
  echo "A source above does not compile for Windows." >&2
  exit 1
fi
echo "${#sources[@]} sources compile for Windows"
