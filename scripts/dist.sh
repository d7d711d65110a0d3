#!/usr/bin/env bash
# make dist: the FreeDOS package of LUNIVAR.EXE, a zip that unpacks relative to the DOS folder
# (APPINFO, BIN, DOC, SOURCE), every name 8.3 and upper case, every text with CR LF line ends.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
stage=$build/dist
zipfile=$build/LUNIVAR.ZIP
for f in "$build/LUNIVAR.EXE" doc/LUNIVAR.TXT LICENSE; do
    [ -f "$f" ] || { echo "make dist: $f is missing" >&2; exit 1; }
done
command -v zip >/dev/null || { echo "make dist: zip is missing: install Debian's zip package (scripts/setup.sh does)" >&2; exit 1; }

rm -rf "$stage" "$zipfile"
mkdir -p "$stage/APPINFO" "$stage/BIN" "$stage/DOC/LUNIVAR" "$stage/SOURCE/LUNIVAR"
crlf() { sed 's/\r$//; s/$/\r/' "$1" > "$2"; }

cp "$build/LUNIVAR.EXE" "$stage/BIN/LUNIVAR.EXE"
crlf doc/LUNIVAR.TXT "$stage/DOC/LUNIVAR/LUNIVAR.TXT"
crlf LICENSE "$stage/DOC/LUNIVAR/LICENSE.TXT"

# The version is the one the banner shows (both read VERSION); the date that of the sources, so a
# rebuild of the same sources gives the same entry.
version=$(cat VERSION)
entered=$(git log -1 --format=%cs 2>/dev/null || date -u +%F)
cat > "$stage/APPINFO/LUNIVAR.LSM.tmp" <<LSM
Begin3
Title:          Lunivar
Version:        $version
Entered-date:   $entered
Description:    Display power saver for VGA PCs with a DPMS monitor.
                After an idle time it stops the VGA's vertical sync, so the
                monitor suspends; a key brings the picture back. Resident in
                512 bytes, or in an upper memory block and then none of
                conventional memory.
Keywords:       screen saver, power saving, DPMS, VGA, monitor, TSR
Author:         the Lunivar developers
Maintained-by:  the Lunivar developers
Primary-site:   the Lunivar project's source repository
Original-site:  the Lunivar project's source repository
Platforms:      DOS 3.0 or later, FreeDOS; 80386 or later (the resident part
                runs on any PC)
Copying-policy: MIT
End
LSM
crlf "$stage/APPINFO/LUNIVAR.LSM.tmp" "$stage/APPINFO/LUNIVAR.LSM"
rm "$stage/APPINFO/LUNIVAR.LSM.tmp"

# The sources go in a zip of their own, so that their long names survive a DOS unpacker.
if git rev-parse --git-dir >/dev/null 2>&1; then
    git ls-files | while IFS= read -r f; do [ -f "$f" ] && echo "$f"; done
else
    find . -path ./build -prune -o -path ./.git -prune -o -type f -print | sed 's|^\./||'
fi > "$build/dist-sources.txt"
zip -q -X -9 "$stage/SOURCE/LUNIVAR/SOURCES.ZIP" -@ < "$build/dist-sources.txt"

(cd "$stage" && zip -q -X -9 -D -r "../LUNIVAR.ZIP" APPINFO BIN DOC SOURCE)
echo "$zipfile: $(stat -c %s "$zipfile") bytes, version $version: LUNIVAR.EXE ($(stat -c %s "$build/LUNIVAR.EXE")" \
     "bytes), the guide, the licence, the LSM and $(wc -l < "$build/dist-sources.txt") source files"
