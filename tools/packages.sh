# Sourced by ./run and ./test: installs the Debian packages they need that are
# missing, with one apt-get update at most.
quenlow_apt_updated=0

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ensure_packages PKG...: installs those of PKG that are not installed yet.
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  if [ "$quenlow_apt_updated" -eq 0 ]; then
    as_root apt-get update -qq
    quenlow_apt_updated=1
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# ensure_deb_src: apt-get source works, from the same archive as the
# system's packages (an entry for source packages is added where none is).
ensure_deb_src() {
  if [ ! -f /etc/apt/sources.list.d/quenlow-deb-src.sources ] && ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ &&
     ! grep -qs '^deb-src' /etc/apt/sources.list; then
    local uri suite
    uri=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    as_root tee /etc/apt/sources.list.d/quenlow-deb-src.sources > /dev/null <<SOURCES
Types: deb-src
URIs: ${uri:-http://deb.debian.org/debian}
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    as_root apt-get update -qq
  fi
  ensure_packages dpkg-dev
}

# What building the core, the CLI, the tests and the benchmarks takes (and
# /usr/bin/time, which measures the CLI's peak memory), the JSON libraries
# (nlohmann-json, header-only, writes JSON Lines and reads task lists in the
# page and on Windows; simdjson reads them on Linux), gettext's tools for the
# CLI's Chinese catalog, the locales it is tested in, and libcurl, over
# which aria2's RPC is spoken.
QUENLOW_CORE_PACKAGES=(cmake ninja-build g++ libgtest-dev libbenchmark-dev pkg-config time libcurl4-openssl-dev
  nlohmann-json3-dev libsimdjson-dev gettext locales)

# What the command line's end-to-end tests take: Debian's Python (a local web
# server, JSON) and a real downloader that scanned pages are piped into.
QUENLOW_CLI_TEST_PACKAGES=(python3 aria2)

# What building the window takes (Qt 6 Widgets), and Qt's own texts in the
# user's language.
QUENLOW_GUI_PACKAGES=(qt6-base-dev libgl-dev qt6-translations-l10n)

# What the window's tests take: an X server, input and clipboard tools,
# screenshots, fonts with Chinese glyphs, the desktop's opener and desktop
# file checker, a raw client for the window's local socket, what CPack's
# .deb takes (dpkg-shlibdeps, file), what checks the package: lintian,
# appstreamcli, bash-completion, man; and for the Wayland run, a headless
# compositor (sway), keys, clipboard and screenshots there (wtype,
# wl-clipboard, grim) and Qt's Wayland platform.
QUENLOW_GUI_TEST_PACKAGES=(xvfb xauth xdotool xclip x11-utils x11-xserver-utils imagemagick
  fonts-wqy-microhei fonts-dejavu-core xdg-utils desktop-file-utils netcat-openbsd procps
  dpkg-dev file lintian appstream bash-completion man-db
  sway wtype wl-clipboard grim qt6-wayland)

# What the page and the extension take: Debian's emscripten (and its
# Node.js), and what tests them: Chromium with its driver for Selenium and
# its translations (an extension speaks the browser's own language), Firefox
# ESR, driven through its own WebDriver BiDi over a WebSocket, and aria2,
# which the extension sends downloads to.
QUENLOW_WEB_PACKAGES=(emscripten nodejs chromium chromium-driver chromium-l10n python3-selenium firefox-esr
  python3-websockets aria2)

# What the Windows builds and their tests take: the mingw-w64 cross
# compilers, icoutils to read the icon back, unzip for the packages, and the
# 64-bit Wine.
QUENLOW_WINDOWS_PACKAGES=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 icoutils unzip)
QUENLOW_WINE_PACKAGES=(wine64 locales)

# ensure_locale NAME: makes the locale NAME (e.g. zh_CN.UTF-8) available.
ensure_locale() {
  local name=$1 short
  short=$(echo "$1" | sed 's/UTF-8/utf8/')
  locale -a 2>/dev/null | grep -qx "$short" && return 0
  as_root sed -i "s/^# *\($name UTF-8\)/\1/" /etc/locale.gen
  grep -q "^$name UTF-8" /etc/locale.gen || echo "$name UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen >/dev/null
}
