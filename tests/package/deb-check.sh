#!/bin/bash
# Builds the .deb of `make deb` from the build tree into a scratch folder and checks what
# it holds (dpkg-deb --contents) and what it says of itself (dpkg-deb --info).
# usage: deb-check.sh BUILD_DIR CPACK
set -u
build=$1
cpack=$2
command -v dpkg-deb >/dev/null || { echo "deb-check: dpkg-deb is missing"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0
problem() { echo "deb-check: $*" >&2; fail=1; }

"$cpack" -G DEB -B "$out" --config "$build/CPackConfig.cmake" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log" >&2; exit 1; }
debs=("$out"/clipwerk_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { problem "no single clipwerk_*.deb: ${debs[*]}"; exit 1; }
deb=${debs[0]}
case "$(basename "$deb")" in
    clipwerk_[0-9]*_"$(dpkg --print-architecture)".deb) ;;
    *) problem "unexpected package file name $(basename "$deb")" ;;
esac

contents=$(dpkg-deb --contents "$deb" | awk '{print $2, $6}')
owners=$(echo "$contents" | awk '{print $1}' | sort -u)
[ "$owners" = "root/root" ] || problem "files not owned by root: $owners"
files=$(echo "$contents" | awk '{print $2}' | sed 's|^\./|/|')
for f in /usr/bin/Clipwerk /usr/bin/clipwerk-cli /usr/include/Tagloom.h \
         /usr/share/applications/clipwerk.desktop /usr/share/clipwerk/Setting.ini \
         /usr/share/clipwerk/Clipwerk.html /usr/share/clipwerk/manual/panel-00.png \
         /usr/share/man/man1/clipwerk-cli.1.gz /usr/share/man/man1/Clipwerk.1.gz \
         /usr/share/doc/clipwerk/copyright /usr/share/doc/clipwerk/changelog.gz \
         /usr/share/icons/hicolor/16x16/apps/clipwerk.png /usr/share/icons/hicolor/256x256/apps/clipwerk.png; do
    echo "$files" | grep -qx "$f" || problem "the package lacks $f"
done
# The library lies in the multiarch folder where the system has one.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch 2>/dev/null)
echo "$files" | grep -Eq "^/usr/lib/${multiarch:+$multiarch/}libtagloom\.so\.[0-9]+\$" ||
    problem "the package lacks /usr/lib/${multiarch:+$multiarch/}libtagloom.so.N: $(echo "$files" | grep libtagloom)"
echo "$files" | grep -v '^/usr/' | grep -v '^/$' | grep -q . && problem "files outside /usr: $(echo "$files" | grep -v '^/usr/' | grep -v '^/$')"

info=$(dpkg-deb --info "$deb")
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = clipwerk ] || problem "Package is '$(field Package)'"
# The version is the project's one version number, which the About box and --version show.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] && [ "$(field Version)" = "$version" ] || problem "Version is '$(field Version)', the project's is '$version'"
shown=$("$build/bin/Clipwerk" --version 2>/dev/null)
[ "$shown" = "Clipwerk $version" ] || problem "Clipwerk --version says '$shown', the package '$version'"
# A font for the Japanese texts is recommended.
recommends=$(field Recommends)
echo "$recommends" | grep -q 'fonts-noto-cjk | fonts-ipafont-gothic' || problem "Recommends lacks a CJK font: '$recommends'"
depends=$(field Depends)
# Computed from the programs' shared libraries, plus the translations Qt loads at run time.
for dep in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 qt6-translations-l10n; do
    echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qxF "$dep" || problem "Depends lacks $dep: $depends"
done
echo "$info" | grep -q ' triggers ' || problem "no triggers control file (ldconfig)"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./triggers 2>/dev/null | grep -qx 'activate-noawait ldconfig' ||
    problem "the triggers file does not activate ldconfig"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./shlibs 2>/dev/null | grep -q '^libtagloom [0-9]* clipwerk' ||
    problem "no shlibs entry for libtagloom"
[ -n "$(field Description)" ] || problem "no Description"

# The man page is well-formed roff (groff comes with scripts/install-deps).
if command -v groff >/dev/null; then
    warnings=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/man/man1/clipwerk-cli.1.gz | gzip -dc |
               groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || problem "clipwerk-cli.1: $warnings"
else
    problem "groff is missing, so the man page cannot be checked (scripts/install-deps installs it)"
fi
exit $fail
