#!/usr/bin/env bash
# check_install.sh <build folder> <source folder> <scratch prefix> [sanitized: 0|1]
set -euo pipefail
build="$1"
source="$2"
prefix="$3"
sanitized="${4:-0}"
id=com.harbevolde.quorindel
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" --strip >/dev/null

# Exactly the program, its engine modules and the desktop's files: no tests,
# benchmarks, fake backend or build tools.
sizes=(16 22 24 32 48 64 128 256 512)
modules=(audiofile heif ocr offline speech voice web)
expected=(bin/quorindel "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml"
          "share/icons/hicolor/scalable/apps/$id.svg" share/icons/hicolor/icon-theme.cache
          share/quorindel/onboarding_h264.mov)
for module in "${modules[@]}"; do
    expected+=("lib/quorindel/$module.so")
done
for size in "${sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
actual="$(cd "$prefix" && find . -type f -printf '%P\n' | LC_ALL=C sort)"
wanted="$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)"
if [[ "$actual" != "$wanted" ]]; then
    fail "installed files differ from the expected ones:"
    diff <(echo "$wanted") <(echo "$actual") >&2 || true
fi
[[ -x "$prefix/bin/quorindel" ]] || fail "bin/quorindel is not executable"

# Each PNG is square at its folder's size (width and height from the header).
for size in "${sizes[@]}"; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    [[ -f "$png" ]] || continue
    read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
    width=$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))
    height=$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
    [[ "$width" == "$size" && "$height" == "$size" ]] ||
        fail "$size px icon is ${width}x${height}"
done

# The program links none of the engines: each is a module it loads on first
# use, which exports its entry and resolves every other symbol from its own
# libraries.
linked="$(ldd "$prefix/bin/quorindel")"
for engine in libQt6WebEngine libtesseract libpocketsphinx libsphinxbase libopenblas libblas \
              libavcodec libavformat libespeak-ng libdnnl libsentencepiece libheif; do
    if grep -q "^[[:space:]]*$engine" <<<"$linked"; then
        fail "bin/quorindel links $engine"
    fi
done
for module in "${modules[@]}"; do
    so="$prefix/lib/quorindel/$module.so"
    [[ -f "$so" ]] || continue
    nm -D --defined-only "$so" | grep -qw "quorindel_module_$module" ||
        fail "$module.so lacks its entry quorindel_module_$module"
    if ldd -r "$so" 2>&1 | grep -E "undefined symbol|not found"; then
        fail "$module.so leaves symbols or libraries unresolved"
    fi
done
# The icon theme's index is valid (newer than every folder it lists), so a
# look-up there is one read.
gtk-update-icon-cache --validate "$prefix/share/icons/hicolor" ||
    fail "share/icons/hicolor/icon-theme.cache is not a valid index"

# No path of the source or build tree compiled in. The sanitizers write the
# source file of every checked place into the program for their reports, so
# a sanitizer build cannot hold to this.
if [[ "$sanitized" == 1 ]]; then
    echo "SKIP: source and build paths not checked: the sanitizer build names its sources"
else
    for program in "$prefix/bin/quorindel" "$prefix"/lib/quorindel/*.so; do
        if strings "$program" | grep -F -e "$source" -e "$build"; then
            fail "$program names the source or build folder"
        fi
    done
fi

desktop="$prefix/share/applications/$id.desktop"
if ! desktop-file-validate "$desktop"; then
    fail "desktop-file-validate rejects the desktop entry"
fi
# The desktop entry names what the autostart entry names.
for line in "Name=Quorindel" "Icon=$id" "Exec=quorindel"; do
    grep -qxF "$line" "$desktop" || fail "the desktop entry lacks \"$line\""
done

metainfo="$prefix/share/metainfo/$id.metainfo.xml"
if ! appstreamcli validate --no-net --pedantic "$metainfo"; then
    fail "appstreamcli rejects the AppStream description"
fi
version="$(sed -n 's/^project(Quorindel VERSION \([^ ]*\).*/\1/p' "$source/CMakeLists.txt")"
grep -q "<release version=\"$version\"" "$metainfo" ||
    fail "the AppStream release is not the project version $version"

if [[ $failures -gt 0 ]]; then
    exit 1
fi
echo "install layout: ${#expected[@]} files, modules resolve, validators pass"
