# deps.sh -- the Debian packages the project needs, in sets: what building and playing the album
# needs (run), and what only the tests (test), the web page (web) and the Windows build
# (windows) add. tarvik_deps SET... installs the missing ones (as root or through sudo);
# tarvik_packages SET... prints them; tarvik_web_sources and tarvik_windows_sources unpack the
# Debian sources of the Vorbis and Ogg libraries that the WebAssembly and Windows builds compile.
# Sourced by ./run, ./test, ./web, ./windows and ./package.

# Building and playing: the compiler and build tools, SDL2 for the window and sound, the Vorbis
# decoder (album) and encoder (tarvik), zlib for screenshots, and the demo album's generator
# and tarvik new (JPEG, PNG, FreeType and the DejaVu fonts), and sd-bus for the desktop's media
# controls (MPRIS; its library comes with every Debian, the development package adds 1 MB; a
# build without it plays without them). SDL2 comes as its library only: its development
# package depends on the development packages of every window system, GL (Mesa's drivers with
# LLVM) and sound server SDL can use, some 260 MB, so its headers are unpacked into the build
# folder instead (tarvik_sdl_headers).
TARVIK_RUN_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    libsdl2-2.0-0 libvorbisidec-dev libvorbis-dev zlib1g-dev
    libjpeg62-turbo-dev libpng-dev libfreetype-dev fonts-dejavu-core libsystemd-dev
)

# The tests: frameworks and peer libraries, sanitizer and fuzzing toolchains, Xvfb and input
# tools, image and sound tools, the games' classic modules, the Debian package's validators,
# and Wine for the Windows programs.
TARVIK_TEST_PACKAGES=(
    libgtest-dev libgmock-dev libbenchmark-dev libsdl2-dev
    libjpeg-turbo-progs vorbis-tools imagemagick
    xvfb xauth xdotool x11-apps x11-utils
    dbus-daemon libglib2.0-bin  # a private session bus (dbus-run-session) and gdbus for the MPRIS test
    libstb-dev libxmp-dev libopenmpt-dev
    tecnoballz-data circuslinux-data freedroid-data  # classic modules for the conversion tests
    heroes-sound-tracks biniax2-data cuyo-data pingus-data tomatoes-data madbomber-data  # XM and IT modules (2.14-compressed samples among them) for the reader tests
    openmpt123 xmp  # test only: reference replayers the classic playback tests compare against
    clang-14 libclang-rt-14-dev valgrind
    chromium chromium-driver python3-selenium
    lintian desktop-file-utils appstream
    wine wine64
)

# The web page's build: Emscripten and the JavaScript parser its tools load.
TARVIK_WEB_PACKAGES=(emscripten node-acorn)

# The Windows build: mingw-w64, its zlib, and stb's Vorbis decoder (headers only).
TARVIK_WINDOWS_PACKAGES=(
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev libz-mingw-w64-dev
    libstb-dev
)

# tarvik_packages SET...: the packages of the named sets (run, test, web, windows), one a line.
tarvik_packages() {
    local set
    for set in "$@"; do
        case $set in
        run) printf '%s\n' "${TARVIK_RUN_PACKAGES[@]}" ;;
        test) printf '%s\n' "${TARVIK_TEST_PACKAGES[@]}" ;;
        web) printf '%s\n' "${TARVIK_WEB_PACKAGES[@]}" ;;
        windows) printf '%s\n' "${TARVIK_WINDOWS_PACKAGES[@]}" ;;
        *)
            echo "tarvik_packages: no package set named '$set'" >&2
            return 2
            ;;
        esac
    done
}

# tarvik_deps SET...: installs what is missing of the named sets (run when none is named).
tarvik_deps() {
    local missing=() p wanted
    [ $# -gt 0 ] || set -- run
    wanted=$(tarvik_packages "$@" | sort -u) || exit 2
    for p in $wanted; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "Missing packages: ${missing[*]}" >&2
            echo "Install them as root (apt-get install ${missing[*]}) or install sudo." >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "Installing the missing packages: ${missing[*]}" >&2
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# tarvik_sdl_headers DIR: without libsdl2-dev installed, unpacks the libsdl2-dev package of the
# installed SDL library's version (fetched with apt-get download, not installed) into DIR/root
# once, for the build's TARVIK_SDL2_ROOT.
tarvik_sdl_headers() {
    local dir=$1 version
    version=$(dpkg-query -W -f='${Version}' libsdl2-2.0-0) || return 1
    [ -f "$dir/.unpacked-$version" ] && return 0
    rm -rf "${dir:?}" && mkdir -p "$dir"
    echo "Fetching the headers of libsdl2-dev $version (unpacked into $dir, not installed)" >&2
    local get=(apt-get -qq -o APT::Sandbox::User=root download "libsdl2-dev=$version")
    if ! (cd "$dir" && "${get[@]}" 2>/dev/null); then
        local sudo=()
        [ "$(id -u)" -eq 0 ] || sudo=(sudo)
        "${sudo[@]}" apt-get -qq update && (cd "$dir" && "${get[@]}") || return 1
    fi
    dpkg-deb -x "$dir"/libsdl2-dev_*.deb "$dir/root" && touch "$dir/.unpacked-$version"
}

# tarvik_configure_release [OPTION...]: configures build/release. A new tree is configured
# without the tests (they need the test set); a tree already configured keeps its choice.
tarvik_configure_release() {
    local flags=(-DCMAKE_BUILD_TYPE=Release)
    [ -f build/release/CMakeCache.txt ] || flags+=(-DTARVIK_TESTS=OFF)
    if ! pkg-config --exists sdl2; then
        tarvik_sdl_headers build/sdl2-dev || { echo "Cannot fetch the SDL2 headers" >&2; exit 1; }
        flags+=(-DTARVIK_SDL2_ROOT="$PWD/build/sdl2-dev/root")
    fi
    cmake -S . -B build/release -G Ninja "${flags[@]}" "$@" >/dev/null
}

# The WebAssembly build compiles the integer Vorbis decoder and the Ogg framing library, and the
# Windows build the Vorbis encoder and the Ogg library, from Debian's own source packages (the
# ones behind libvorbisidec-dev, libvorbis-dev and libogg-dev), fetched with apt-get through a
# private deb-src list made from the system's Debian sources, so the system's package lists stay
# as they are. tarvik_debian_sources DIR PACKAGE... unpacks each into DIR/PACKAGE once.
TARVIK_WEB_SOURCE_PACKAGES=(libvorbisidec libogg)
TARVIK_WINDOWS_SOURCE_PACKAGES=(libvorbis libogg)

tarvik_web_sources() { tarvik_debian_sources "$1" "${TARVIK_WEB_SOURCE_PACKAGES[@]}"; }
tarvik_windows_sources() { tarvik_debian_sources "$1" "${TARVIK_WINDOWS_SOURCE_PACKAGES[@]}"; }

tarvik_debian_sources() {
    local dir=$1 p missing=()
    shift
    for p in "$@"; do
        [ -f "$dir/$p/.unpacked" ] || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/apt/sources.list.d" "$dir/download"
    local f
    : >"$dir/apt/sources.list"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && sed -n 's/^deb \(.*\)$/deb-src \1/p' "$f" >>"$dir/apt/sources.list"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed 's/^Types:.*$/Types: deb-src/' "$f" >"$dir/apt/sources.list.d/$(basename "$f")"
    done
    local apt=(-o "Dir::State::Lists=$dir/apt/lists" -o "Dir::Cache=$dir/apt/cache"
               -o "Dir::Etc::SourceList=$dir/apt/sources.list" -o "Dir::Etc::SourceParts=$dir/apt/sources.list.d"
               -o APT::Sandbox::User=root)
    echo "Fetching the Debian sources of ${missing[*]}" >&2
    apt-get "${apt[@]}" -qq update
    (cd "$dir/download" && apt-get "${apt[@]}" -qq source --download-only --tar-only "${missing[@]}")
    for p in "${missing[@]}"; do
        local tarball
        tarball=$(ls "$dir/download/${p}_"*.orig.tar.* 2>/dev/null | head -n 1 || true)
        if [ -z "$tarball" ]; then
            echo "No source tarball of $p was fetched" >&2
            return 1
        fi
        rm -rf "${dir:?}/$p" && mkdir -p "$dir/$p"
        tar -xf "$tarball" -C "$dir/$p" --strip-components=1
        touch "$dir/$p/.unpacked"
    done
}
