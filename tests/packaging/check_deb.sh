#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks what it holds: exactly the program, its
# link, the desktop entry, the icons and the documents, with root ownership and Debian's modes, a
# stripped executable, icons of their stated sizes, a changelog entry for the package's version
# and no lintian error.
# Usage: check_deb.sh BUILD_DIR
set -euo pipefail
build_dir=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

(cd "$build_dir" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/out/*.deb)
if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
    fail "expected one .deb, found: ${debs[*]}"
fi
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Every entry but the folders, with its mode; anything else installed (test stand-ins,
# kvq-invoke, a core) shows up as a difference.
icons=usr/share/icons/hicolor
expected_entries="\
-rw-r--r-- ./$icons/128x128/apps/com.kvq.dev.png
-rw-r--r-- ./$icons/256x256/apps/com.kvq.dev.png
-rw-r--r-- ./$icons/32x32/apps/com.kvq.dev.png
-rw-r--r-- ./$icons/48x48/apps/com.kvq.dev.png
-rw-r--r-- ./$icons/512x512/apps/com.kvq.dev.png
-rw-r--r-- ./$icons/64x64/apps/com.kvq.dev.png
-rw-r--r-- ./$icons/scalable/apps/com.kvq.dev.svg
-rw-r--r-- ./usr/share/applications/com.kvq.dev.desktop
-rw-r--r-- ./usr/share/doc/kvq-vpn/README.Debian
-rw-r--r-- ./usr/share/doc/kvq-vpn/changelog.gz
-rw-r--r-- ./usr/share/doc/kvq-vpn/copyright
-rw-r--r-- ./usr/share/man/man1/kvq.1.gz
-rwxr-xr-x ./usr/lib/kvq-vpn/kvq
-rwxr-xr-x ./usr/lib/kvq-vpn/kvq-guardian
lrwxrwxrwx ./usr/bin/kvq -> ../lib/kvq-vpn/kvq"
dpkg-deb -c "$deb" >"$work/contents"
actual_entries=$(awk '$1 !~ /^d/ { $2 = $3 = $4 = $5 = ""; print }' "$work/contents" |
    tr -s ' ' | sort)
diff <(sort <<<"$expected_entries") <(echo "$actual_entries") ||
    fail "package contents differ from the expected list (- expected, + packaged)"
awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { bad = 1; print "folder mode:", $0 }
     $2 != "root/root" { bad = 1; print "owner:", $0 }
     END { exit bad }' "$work/contents" || fail "wrong folder mode or owner"

dpkg-deb -x "$deb" "$work/root"
root=$work/root
[[ $(readlink -f "$root/usr/bin/kvq") == "$root/usr/lib/kvq-vpn/kvq" ]] ||
    fail "usr/bin/kvq does not lead to usr/lib/kvq-vpn/kvq"
for program in kvq kvq-guardian; do
    file "$root/usr/lib/kvq-vpn/$program" | grep -q 'ELF.*, stripped' ||
        fail "usr/lib/kvq-vpn/$program is not stripped"
done
for size in 32 48 64 128 256 512; do
    file "$root/$icons/${size}x${size}/apps/com.kvq.dev.png" |
        grep -q "PNG image data, $size x $size, 8-bit/color RGBA" ||
        fail "the ${size}x${size} icon is not a $size px RGBA PNG"
done
version=$(dpkg-deb --field "$deb" Version)
zcat "$root/usr/share/doc/kvq-vpn/changelog.gz" | head -n 1 | grep -qF "kvq-vpn ($version)" ||
    fail "packaging/changelog has no entry for version $version on top"
desktop-file-validate "$root/usr/share/applications/com.kvq.dev.desktop" ||
    fail "the desktop entry does not validate"

lintian_status=0
lintian --no-cfg --fail-on error "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
cat "$work/lintian.log"
case $lintian_status in
0) ;;
2) fail "lintian reports errors" ;;
*) fail "lintian could not check the package (status $lintian_status)" ;;
esac
echo "package checks passed"
