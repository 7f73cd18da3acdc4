#!/usr/bin/env bash
# Installs, from Debian's packages, what the machine lacks for one purpose:
#
#   bash scripts/install-deps.sh run    # build and run the program
#   bash scripts/install-deps.sh test   # that, and the tests, the sanitizer and
#                                       # fuzz builds and the package checks
#   bash scripts/install-deps.sh format # clang-format, for scripts/format-check
#   bash scripts/install-deps.sh windows-syntax # MinGW-w64 and Qt's headers,
#                                       # for scripts/windows-syntax.sh
#
# qt6-tools-dev and qt6-l10n-tools compile the translations (translations/)
# into the program; qt6-translations-l10n has Qt's own texts in those
# languages. locales builds the Chinese locale the language tests run in, and
# man-db's man reads the manual pages as a user would.
# fiu fails system calls for the fault tests; clang builds the fuzz targets;
# dpkg-dev and file let CPack compute the package's dependencies; lintian,
# appstream and desktop-file-utils check the package; PHP and Chromium serve
# and show a converted site, and Chromium opens the report page that
# Node.js's playwright-core drives (tests/cli/report_page; a Node.js already
# there is kept: that test needs version 20 or later); GNU patch applies the
# diffs back; bindfs mounts a FUSE file system without unnamed
# temporary files, as hosted sites often sit on; dokuwiki's files are the real
# tree the cut against a clean copy is tested on. Quiet and quick when everything is there
# already.
set -euo pipefail
run=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libicu-dev libssl-dev
     qt6-tools-dev qt6-l10n-tools qt6-translations-l10n fonts-wqy-microhei)
test=("${run[@]}" libgtest-dev googletest xvfb xauth x11-apps x11-utils imagemagick
      fiu-utils libfiu-dev clang libclang-rt-14-dev
      dpkg-dev file lintian appstream desktop-file-utils bash-completion
      python3 php-cli chromium locales man-db bindfs patch dokuwiki)
command -v npm >/dev/null || test+=(nodejs npm)
case "${1:-}" in
  run) packages=("${run[@]}") ;;
  test) packages=("${test[@]}") ;;
  format) packages=(clang-format) ;;
  windows-syntax) packages=(g++-mingw-w64-x86-64-posix qt6-base-dev pkg-config) ;;
  *) echo "usage: $0 run|test|format|windows-syntax" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
