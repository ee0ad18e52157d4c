#!/usr/bin/env bash
# The Debian package that `cmake --build build --target package` wrote: what it installs,
# whether its programs find their libraries there, its menu entry and what it depends on.
# Skipped (status 77) when no package was built since the programs were.
# Usage: deb_contents_test.sh BUILD_DIR VERSION HOST_FOLDER (relative to /usr)
set -euo pipefail

build=$1
version=$2
host=/usr/$3
deb=$(find "$build" -maxdepth 1 -name "unitarc_${version}_*.deb" | head -n 1)
if [ -z "$deb" ]; then
  echo "no unitarc_${version}_*.deb in $build (cmake --build $build --target package)"
  exit 77
fi
for built in "$build"/bin/hostwork "$build"/bin/libUNITARC.so "$build"/bin/unitarc; do
  if [ "$built" -nt "$deb" ]; then
    echo "$deb is older than $built: build the package target again"
    exit 77
  fi
done

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -c "$deb" | awk '{ print $1 " " $6 ($7 == "->" ? " -> " $8 : "") }' | sed 's# \./# /#' > "$scratch/list"
dpkg-deb -f "$deb" > "$scratch/control"
dpkg-deb -x "$deb" "$scratch/root"

expected=(
  "-rwxr-xr-x $host/hostwork" "-rwxr-xr-x $host/unitarc"
  "-rwxr-xr-x $host/unitarc-reader" "-rwxr-xr-x $host/unitarc-pdfprobe"
  "-rw-r--r-- $host/libUNITARC.so" "-rw-r--r-- $host/libconnsrc.so"
  "-rw-r--r-- $host/libhostsvc.so" "-rw-r--r-- $host/libhostwidgets.so"
  "-rw-r--r-- $host/System/API/BSJDW/UNITARC.mdb"
  "lrwxrwxrwx /usr/bin/hostwork -> ../$3/hostwork"
  "lrwxrwxrwx /usr/bin/unitarc -> ../$3/unitarc"
  "-rw-r--r-- /usr/share/applications/unitarc.desktop"
  "-rw-r--r-- /usr/share/icons/hicolor/scalable/apps/unitarc.svg"
  "-rw-r--r-- /usr/share/man/man1/hostwork.1.gz" "-rw-r--r-- /usr/share/man/man1/unitarc.1.gz"
  "-rw-r--r-- /usr/share/doc/unitarc/copyright" "-rw-r--r-- /usr/share/doc/unitarc/changelog.gz"
)
for entry in "${expected[@]}"; do
  grep -qxF -- "$entry" "$scratch/list" || fail "the package lacks: $entry"
done
# What only the tests and the demo use stays out, and nothing lands outside /usr.
for unwanted in libUNITARC_scripted.so hostwork-demo _test; do
  if grep -qF -- "$unwanted" "$scratch/list"; then fail "the package holds $unwanted"; fi
done
if grep -v ' /usr/' "$scratch/list" | grep -qv ' /$'; then fail "files outside /usr: $(grep -v ' /usr/' "$scratch/list")"; fi

# Unpacked anywhere, each program and library finds every library it needs: its own beside it.
for elf in "$scratch/root$host"/*; do
  [ -f "$elf" ] || continue
  runpath=$(readelf -d "$elf" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  case "$runpath" in
    ''|'$ORIGIN') ;;
    *) fail "$(basename "$elf") searches $runpath" ;;
  esac
  missing=$(ldd "$elf" 2>&1 | grep 'not found' || true)
  [ -z "$missing" ] || fail "$(basename "$elf") misses: $missing"
done
[ "$(head -c 15 "$scratch/root$host/System/API/BSJDW/UNITARC.mdb")" = "SQLite format 3" ] ||
  fail "the template database is no SQLite database"
for page in hostwork unitarc; do
  gzip -dc "$scratch/root/usr/share/man/man1/$page.1.gz" | grep -q "^\.TH ${page^^} 1" || fail "man page $page is not one"
done

desktop="$scratch/root/usr/share/applications/unitarc.desktop"
for line in '^Type=Application$' '^Name=被审计单位资料管理$' '^Exec=hostwork$' '^Icon=unitarc$' '^Categories=.*Office;'; do
  grep -q "$line" "$desktop" || fail "the menu entry has no line $line"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "the menu entry does not validate"
fi

field() { sed -n "s/^$1: //p" "$scratch/control"; }
[ "$(field Package)" = unitarc ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Section)" ] || fail "no Section"
depends=$(field Depends)
# Found by dpkg-shlibdeps from what the programs link, and what they load by name.
for package in libqt6widgets6 libqt6webenginewidgets6 libqt6pdf6 libsqlite3-0 libxml2 libzip4 libfreexl1 \
               libmdb3 qt6-translations-l10n fonts-wqy-microhei; do
  [[ ",$depends," =~ [,\ ]$package[\ ,] ]] || fail "Depends lacks $package: $depends"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures problems in $deb"
  exit 1
fi
echo "$deb: $(wc -l < "$scratch/list") entries, Depends: $depends"
