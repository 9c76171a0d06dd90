#!/bin/bash
# Installs the build into a scratch staging folder, as a package build does, and checks
# that everything a desktop user needs landed where the desktop and the program look, and
# that the installed programs find their library in the installed tree.
# usage: install-check.sh BUILD_DIR CMAKE
set -u
build=$1
cmake=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix=/opt/clipwerk-test
fail=0
problem() { echo "install-check: $*" >&2; fail=1; }

# cmake --install takes DESTDIR from the environment: nothing goes outside the stage.
root=$stage/root
DESTDIR=$root "$cmake" --install "$build" --prefix "$prefix" >/dev/null 2>"$stage/install.err" ||
    { cat "$stage/install.err" >&2; exit 1; }
top=$root$prefix
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$libdir" ] || libdir=lib

for f in bin/Clipwerk bin/clipwerk-cli "$libdir/libtagloom.so" share/clipwerk/Setting.ini \
         share/clipwerk/Clipwerk.html share/applications/clipwerk.desktop \
         share/man/man1/clipwerk-cli.1.gz share/man/man1/Clipwerk.1.gz share/doc/clipwerk/copyright; do
    [ -e "$top/$f" ] || problem "missing $f"
done
for size in 16 32 48 64 128 256; do
    icon=$top/share/icons/hicolor/${size}x${size}/apps/clipwerk.png
    [ -f "$icon" ] || { problem "missing icon ${size}x${size}"; continue; }
    file "$icon" | grep -q "$size x $size" || problem "icon ${size}x${size} has another size: $(file -b "$icon")"
done
# Every picture the manual shows is installed beside it.
for picture in $(grep -o 'src="[^"]*"' "$top/share/clipwerk/Clipwerk.html" | sed 's/src="//; s/"$//'); do
    [ -f "$top/share/clipwerk/$picture" ] || problem "the manual shows $picture, which is not installed"
done

desktop=$top/share/applications/clipwerk.desktop
grep -qx 'Exec=Clipwerk %F' "$desktop" || problem "the desktop entry does not pass the files on (%F)"
grep -qx 'Icon=clipwerk' "$desktop" || problem "the desktop entry names another icon"
for type in video/x-msvideo audio/x-wav video/x-ms-wmv audio/x-ms-wma video/x-flv video/mp4 audio/mp4 video/quicktime; do
    grep -q "^MimeType=.*$type;" "$desktop" || problem "the desktop entry does not offer to open $type"
done

# The installed programs run from the installed tree only: no build folder on their paths.
version=$(env -u LD_LIBRARY_PATH "$top/bin/clipwerk-cli" --version 2>&1) || problem "clipwerk-cli --version failed: $version"
echo "$version" | grep -q '^clipwerk-cli [0-9]' || problem "unexpected version line: $version"
# The window program answers --version without a display, as a packaging or menu tool asks.
gui_version=$(env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$top/bin/Clipwerk" --version 2>&1) ||
    problem "Clipwerk --version failed: $gui_version"
echo "$gui_version" | grep -q '^Clipwerk [0-9]' || problem "unexpected version line: $gui_version"
for program in clipwerk-cli Clipwerk; do
    resolved=$(env -u LD_LIBRARY_PATH ldd "$top/bin/$program" | awk '/libtagloom/ {print $3}')
    case "$resolved" in
        "$top/"*) ;;
        *) problem "$program finds libtagloom at '${resolved:-nowhere}', not in the installed tree" ;;
    esac
done
exit $fail
