#!/usr/bin/env bash
# Holds what the Windows build takes from the system against Linux, under
# Wine:
# - the legacy code page: every byte and pair of code page 936, as the
#   system's own tables decode and encode it (text/LegacyConverter_windows.cpp)
#   and as ICU does on Linux (text/LegacyConverter_linux.cpp), must be the
#   same mapping;
# - SHA-256 from BCrypt (hash/Sha256_windows.cpp) must give the
#   standard's known answers, as OpenSSL's does on Linux.
# Neither needs Qt, so this runs without the cross-built Qt that
# scripts/windows.sh needs.
#
#   bash scripts/windows-system.sh
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
packages=(g++ libicu-dev libssl-dev g++-mingw-w64-x86-64-posix wine wine64)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sources=(tests/text/LegacyTableDump.cpp)
g++ -std=c++17 -O2 -I. "${sources[@]}" text/LegacyConverter_linux.cpp -licuuc -o "$work/linux"
x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -I. "${sources[@]}" \
  text/LegacyConverter_windows.cpp -static -o "$work/windows.exe"

x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -I. tests/hash/Sha256Check.cpp \
  hash/Sha256_windows.cpp -static -lbcrypt -o "$work/sha256.exe"

"$work/linux" > "$work/linux.txt"
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine "$work/windows.exe" | tr -d '\r' > "$work/windows.txt"
if ! wine "$work/sha256.exe"; then
  echo "SHA-256 from BCrypt under Wine does not give the known answers" >&2
  exit 1
fi
wineserver --wait || true
echo "SHA-256: BCrypt under Wine gives the standard's known answers."

# Wine's table of code page 936 lacks one mapping that Windows has: the byte
# FF, which Windows reads as U+F8F5 and writes back the same (ICU's
# "windows-936-2000" has it as Windows does). Under Wine the byte is no
# character; that one line may be missing, nothing else may differ.
grep -v '^FF U+F8F5$' "$work/linux.txt" > "$work/linux-compared.txt"
grep -v '^FF U+F8F5$' "$work/windows.txt" > "$work/windows-compared.txt"
if ! diff -u "$work/linux-compared.txt" "$work/windows-compared.txt" > "$work/diff.txt"; then
  echo "The legacy code page differs between Linux (ICU) and Windows (under Wine):" >&2
  head -n 40 "$work/diff.txt" >&2
  exit 1
fi
echo "Code page 936: the Windows build's $(wc -l < "$work/windows.txt") mappings under Wine" \
     "are Linux's $(wc -l < "$work/linux.txt")$(grep -q '^FF U+F8F5$' "$work/windows.txt" || echo ', but for FF -> U+F8F5, which Wine lacks')."
