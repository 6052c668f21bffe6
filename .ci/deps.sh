# deps.sh -- the Debian packages the project needs, and tarvik_deps, which installs the missing
# ones (as root or through sudo); tarvik_web_sources, which unpacks the Debian sources of the
# Vorbis decoder for the WebAssembly build. Sourced by ./run, ./test and ./web.

TARVIK_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev
    libvorbisidec-dev libvorbis-dev libjpeg62-turbo-dev libjpeg-turbo-progs
    libfreetype-dev fonts-dejavu-core zlib1g-dev libpng-dev vorbis-tools
    xvfb xauth xdotool x11-apps x11-utils imagemagick
    libstb-dev libxmp-dev libopenmpt-dev
    tecnoballz-data circuslinux-data freedroid-data  # classic modules for the conversion tests
    openmpt123 xmp  # test only: reference replayers the classic playback tests compare against
    clang-14 libclang-rt-14-dev valgrind
    emscripten node-acorn chromium chromium-driver python3-selenium
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev libz-mingw-w64-dev
    wine wine64
)

tarvik_deps() {
    local missing=() p
    for p in "${TARVIK_PACKAGES[@]}"; do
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

# The WebAssembly build compiles the integer Vorbis decoder and the Ogg framing library from
# Debian's own source packages (the ones behind libvorbisidec-dev and libogg-dev), fetched with
# apt-get through a private deb-src list made from the system's Debian sources, so the system's
# package lists stay as they are. Unpacks them into DIR/libvorbisidec and DIR/libogg once.
TARVIK_WEB_SOURCE_PACKAGES=(libvorbisidec libogg)

tarvik_web_sources() {
    local dir=$1 p missing=()
    for p in "${TARVIK_WEB_SOURCE_PACKAGES[@]}"; do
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
    echo "Fetching the Debian sources of ${missing[*]} for the WebAssembly build" >&2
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
