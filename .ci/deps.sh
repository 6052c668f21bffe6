# deps.sh -- the Debian packages the project needs, and tarvik_deps, which installs the missing
# ones (as root or through sudo). Sourced by ./run and ./test.

TARVIK_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev
    libvorbisidec-dev libvorbis-dev libjpeg62-turbo-dev libjpeg-turbo-progs
    libfreetype-dev fonts-dejavu-core zlib1g-dev libpng-dev vorbis-tools
    xvfb xauth xdotool x11-apps imagemagick
    libstb-dev libxmp-dev libopenmpt-dev
    tecnoballz-data circuslinux-data freedroid-data  # classic modules for the conversion tests
    clang-14 libclang-rt-14-dev valgrind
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
