#!/usr/bin/env bash
# Builds the Debian package in build-package (Release, with Debian's hardening
# flags) and checks it: lintian must report no error, the AppStream metadata
# and the menu entry must validate, and the bash completion must offer the
# commands and options. Leaves build-package/tarsk_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
build=build-package
# Debian's compiler and linker flags, with every hardening feature.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARSK_BUILD_TESTS=OFF \
      -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build $build
rm -f $build/tarsk_*.deb
(cd $build && cpack -G DEB)
deb=$(ls $build/tarsk_*.deb)
echo "built $deb"

contents=$build/package-contents
rm -rf "$contents"
dpkg-deb -x "$deb" "$contents"

for file in usr/bin/tarsk usr/share/applications/tarsk.desktop \
            usr/share/icons/hicolor/scalable/apps/tarsk.svg usr/share/man/man1/tarsk.1.gz \
            usr/share/man/zh_CN/man1/tarsk.1.gz \
            usr/share/bash-completion/completions/tarsk usr/share/doc/tarsk/copyright \
            usr/share/doc/tarsk/changelog.gz; do
  [ -f "$contents/$file" ] || { echo "$deb lacks /$file" >&2; exit 1; }
done

# Any error fails; warnings are shown with lintian's explanation.
lintian --fail-on error --info --display-level '>=warning' "$deb"
appstreamcli validate --no-net "$contents"/usr/share/metainfo/*.metainfo.xml
desktop-file-validate "$contents"/usr/share/applications/tarsk.desktop

# The completion as bash-completion loads it: COMPREPLY for a command line.
complete_line() {
  bash -c 'source /usr/share/bash-completion/bash_completion
           source "$1"; shift
           COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
           COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
           _tarsk; echo "${COMPREPLY[*]}"' _ \
    "$contents"/usr/share/bash-completion/completions/tarsk "$@"
}
expect_completion() {
  local got expected=$1
  shift
  got=$(complete_line "$@")
  if [ "$got" != "$expected" ]; then
    echo "completing '$*': expected '$expected', got '$got'" >&2
    exit 1
  fi
}
expect_completion "cut convert" tarsk c
expect_completion "--dry-run --diff" tarsk cut --d
expect_completion "--reference" tarsk cut --ref
expect_completion "keep utf8 unicode" tarsk cut --encoding ""
expect_completion "utf8 gb" tarsk convert --to ""
expect_completion "--show --json --help" tarsk runs -
expect_completion "/usr" tarsk cut --dry-run /us
echo "package checks passed: $deb"
