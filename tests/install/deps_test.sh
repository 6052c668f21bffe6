#!/bin/bash
# deps_test.sh SOURCE_DIR -- ./run's package selection holds no test-only package, neither by name
# nor through the packages it depends on (when apt knows them).
set -uo pipefail
SRC=$1
# shellcheck source=/dev/null
source "$SRC/.ci/deps.sh"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

run=$(tarvik_packages run) || { echo "FAIL: no run set" >&2; exit 1; }
[ -n "$run" ] || fail "the run set is empty"
extra=$(tarvik_packages test web windows) || { echo "FAIL: no test, web or windows set" >&2; exit 1; }

# Names that only the tests, the web page or the Windows build need, whatever the sets say: test
# frameworks and peer players, sanitizer and fuzzing compilers, X tools, image tools, browsers,
# cross compilers, Wine, the games' data.
test_only_patterns='^(libgtest-dev|libgmock-dev|googletest|libbenchmark-dev|libxmp-dev|libopenmpt-dev'
test_only_patterns+='|libstb-dev|libjpeg-turbo-progs|vorbis-tools|clang(-[0-9]+)?|libclang-rt-.*|valgrind'
test_only_patterns+='|xvfb|xauth|xdotool|x11-apps|x11-utils|imagemagick(-.*)?|(tecnoballz|circuslinux|freedroid)-data'
test_only_patterns+='|emscripten|nodejs|node-.*|chromium(-.*)?|python3-selenium'
test_only_patterns+='|.*mingw.*|wine(32|64)?|lintian|desktop-file-utils|appstream)$'

# Every package the run set names or pulls in must stay out of both lists.
check_names() {
    local what=$1 names=$2 p
    for p in $names; do
        if grep -qxF -- "$p" <<<"$extra"; then
            fail "$what holds $p, which is in the test, web or Windows set"
        elif grep -qxE -- "$test_only_patterns" <<<"$p"; then
            fail "$what holds $p, a test-only package"
        fi
    done
}

check_names "the run set" "$run"

# The run set's dependencies, as far as apt knows them (alternatives included, so that any
# choice apt could make is covered).
if apt-cache show $run >/dev/null 2>&1; then
    closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
              --no-replaces --no-enhances $run | grep -v '^ ' | grep -v '^<' | sort -u)
    [ "$(wc -l <<<"$closure")" -gt "$(wc -w <<<"$run")" ] || fail "apt listed no dependencies of the run set"
    check_names "the run set's dependencies" "$closure"
else
    echo "apt knows not every package of the run set: the dependencies were not checked" >&2
fi

# The check itself must see a test-only package put into the run set.
if ( TARVIK_RUN_PACKAGES+=(libgtest-dev); failures=0; check_names probe "$(tarvik_packages run)"; [ $failures -eq 0 ] ) 2>/dev/null; then
    fail "a run set holding libgtest-dev passed"
fi

if [ $failures -gt 0 ]; then
    echo "$failures problems" >&2
    exit 1
fi
echo "the run set ($(wc -w <<<"$run") packages) holds no test-only package"
