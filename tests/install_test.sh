#!/bin/sh
# Installs the build into a staging folder, moves the installed tree to another folder and starts
# it there through the bin symlink: what the program finds then can only come from the installed
# tree, never from the build tree. When the Debian tools are present, the package is built and its
# contents are checked and started the same way.
#
# Usage: install_test.sh <build folder> <cmake> [<cpack>]
set -u

build=$1
cmake=$2
cpack=${3:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-install.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
work=$(cd "$work" && pwd -P)

failures=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "SKIP: $*"; }
check() {
  what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

sizes="16 22 24 32 48 64 128 256"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", (($1*256+$2)*256+$3)*256+$4, (($5*256+$6)*256+$7)*256+$8 }'
}

# Starts <prefix>/bin/tolvane --self-test with nothing of the caller's environment; the output
# goes to $work/out.
self_test() {
  (cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work" XDG_RUNTIME_DIR="$work/runtime" \
       QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 "$1/bin/tolvane" --self-test) \
    >"$work/out" 2>"$work/err"
}

# Checks an installed tree whose prefix is $1.
check_tree() {
  prefix=$1
  label=$2
  check "$label: bin/tolvane is a symlink" test -L "$prefix/bin/tolvane"
  check "$label: the symlink is relative, to ../lib/tolvane/tolvane" \
    test "$(readlink "$prefix/bin/tolvane")" = "../lib/tolvane/tolvane"
  check "$label: lib/tolvane/tolvane is an executable file" \
    test -f "$prefix/lib/tolvane/tolvane" -a -x "$prefix/lib/tolvane/tolvane"
  for f in xsldic.xml template.xml tolvane_preview.so tolvane_window.so; do
    check "$label: lib/tolvane/$f" test -f "$prefix/lib/tolvane/$f"
  done
  # Start-up stays as fast as without a preview: only the module links the web engine.
  if command -v ldd >/dev/null; then
    check "$label: the executable does not link Qt WebEngine" \
      sh -c "! ldd '$prefix/lib/tolvane/tolvane' | grep -q WebEngine"
    check "$label: the preview module links Qt WebEngine" \
      sh -c "ldd '$prefix/lib/tolvane/tolvane_preview.so' | grep -q libQt6WebEngineWidgets"
    # tolvane --apply stays as fast to start as the engine: only the window's module links the
    # widgets.
    check "$label: the executable does not link Qt Widgets" \
      sh -c "! ldd '$prefix/lib/tolvane/tolvane' | grep -q libQt6Widgets"
  fi
  check "$label: scalable icon" test -s "$prefix/share/icons/hicolor/scalable/apps/tolvane.svg"
  for n in $sizes; do
    png=$prefix/share/icons/hicolor/${n}x${n}/apps/tolvane.png
    if [ -f "$png" ]; then
      check "$label: ${n}x${n} icon has that size" test "$(png_size "$png")" = "${n}x${n}"
    else
      fail "$label: ${n}x${n} icon is missing"
    fi
  done
  desktop=$prefix/share/applications/tolvane.desktop
  check "$label: desktop entry" test -f "$desktop"
  for line in "Exec=tolvane %F" "MimeType=application/xml;text/xml;application/xslt+xml;" Icon=tolvane Type=Application Terminal=false; do
    check "$label: desktop entry has $line" grep -qx "$line" "$desktop"
  done
  if command -v desktop-file-validate >/dev/null; then
    check "$label: desktop-file-validate" desktop-file-validate "$desktop"
  else
    skip "$label: desktop-file-validate is not installed (package desktop-file-utils)"
  fi
  check "$label: copyright" test -s "$prefix/share/doc/tolvane/copyright"

  # Started through the symlink, the program folder is the real executable's folder.
  if self_test "$prefix"; then
    pass "$label: --self-test exits 0"
  else
    fail "$label: --self-test exits $?"
  fi
  cat "$work/out"
  check "$label: program folder is the installed lib/tolvane" \
    grep -qx "program folder: $(cd "$prefix/lib/tolvane" && pwd -P)" "$work/out"
  keywords=$(sed -n 's/^keywords: //p' "$work/out")
  check "$label: keywords were read (${keywords:-none})" test "${keywords:-0}" -gt 0
  check "$label: template found" grep -qx "template: found" "$work/out"
}

# --- cmake --install into a staging folder, then moved -----------------------------------------
if ! DESTDIR="$work/stage" "$cmake" --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  fail "cmake --install (is the tolvane target built?)"
  exit 1
fi
pass "cmake --install"
mkdir -p "$work/moved"
mv "$work/stage/usr" "$work/moved/prefix"
rmdir "$work/stage"
check_tree "$work/moved/prefix" installed

if command -v readelf >/dev/null; then
  check "installed: the executable carries no run path" \
    sh -c "! readelf -d '$work/moved/prefix/lib/tolvane/tolvane' | grep -Eq 'RPATH|RUNPATH'"
fi

# The self-test reports a broken installation: each data file removed from a copy of the tree.
for f in xsldic.xml template.xml; do
  cp -a "$work/moved/prefix" "$work/broken"
  rm "$work/broken/lib/tolvane/$f"
  if self_test "$work/broken"; then
    fail "without $f --self-test exits 0"
  else
    pass "without $f --self-test fails"
  fi
  rm -rf "$work/broken"
done

# --- the Debian package -------------------------------------------------------------------------
if [ -z "$cpack" ] || ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  skip "Debian package: cpack, dpkg-deb or dpkg-shlibdeps (package dpkg-dev) is missing"
elif ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack -G DEB"
else
  deb=$(ls "$work"/pkg/tolvane_*.deb)
  pass "cpack -G DEB: $(basename "$deb")"
  check "package name" test "$(dpkg-deb -f "$deb" Package)" = tolvane
  check "section devel" test "$(dpkg-deb -f "$deb" Section)" = devel
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for dep in libqt6widgets6 libqt6gui6 libqt6core6 libxml2 libxslt1.1 qt6-qpa-plugins \
             libqt6webenginewidgets6 libqt6webenginecore6 "fonts-ipafont-gothic | fonts-noto-cjk"; do
    case ", $depends, " in
      *", $dep"[,\ ]*) pass "depends on $dep" ;;
      *) fail "depends on $dep" ;;
    esac
  done
  check "recommends qt6-translations-l10n" \
    test "$(dpkg-deb -f "$deb" Recommends)" = qt6-translations-l10n
  dpkg-deb -c "$deb" >"$work/contents"
  check "the package installs into /usr: ./usr/bin/tolvane -> ../lib/tolvane/tolvane" \
    grep -q ' \./usr/bin/tolvane -> \.\./lib/tolvane/tolvane$' "$work/contents"
  check "the package holds nothing outside /usr" \
    sh -c "! awk '{ print \$6 }' '$work/contents' | grep -qv '^\./usr/'"
  check "changelog.Debian.gz" grep -q ' \./usr/share/doc/tolvane/changelog\.Debian\.gz$' "$work/contents"
  dpkg-deb -x "$deb" "$work/unpacked"
  check_tree "$work/unpacked/usr" package
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
