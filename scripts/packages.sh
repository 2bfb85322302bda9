# The Debian packages the scripts need, and their installation. Sourced by scripts/setup.sh,
# scripts/fuzz and bench/run.

# Building, testing and packaging.
build_packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-translations-l10n qt6-webengine-dev
                libxml2-dev libxslt1-dev fonts-ipafont-gothic fonts-noto-cjk xsltproc
                dpkg-dev desktop-file-utils libqscintilla2-qt6-dev)
# The benchmarks, on top of the build packages: the real program measured under an X server of
# its own, driven by real keys.
bench_packages=(xvfb xdotool libxcb1-dev
                docbook-xsl docbook-xml gnumeric-doc)  # real material: DocBook on the Gnumeric manual
# The libFuzzer targets, on top of the build packages.
fuzz_packages=(clang libclang-rt-dev)

packages_updated=0

# install_missing package...: installs those of the packages not installed yet (sudo when not
# root); the package lists are fetched at most once per script.
install_missing() {
  local missing=() p sudo=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  if [ $packages_updated -eq 0 ]; then
    $sudo apt-get update -q
    packages_updated=1
  fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
