#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh built: made by a Release build without test
# hooks, holding exactly the program, its link, the desktop entry, the AppStream metadata, the
# icons and the documents, with root ownership and Debian's modes, stripped and hardened
# executables, icons of their stated sizes, a changelog entry for the package's version, valid
# desktop entry and AppStream metadata, the polkit action of the system-wide mode's helper as
# pkaction shows it, and no lintian error or hardening tag.
# Usage: check_deb.sh PACKAGE_BUILD_DIR (build-package, holding package/kvq-vpn_*.deb)
set -euo pipefail
build_dir=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

debs=("$build_dir"/package/*.deb)
if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
    fail "expected one .deb in $build_dir/package (built by bash scripts/package.sh), found: ${debs[*]}"
fi
deb=${debs[0]}
echo "package: $(basename "$deb")"

# The shipped build: neither the test build's service host nor WebDriver automation.
for setting in CMAKE_BUILD_TYPE:STRING=Release KVQ_TESTS:BOOL=OFF KVQ_WEBDRIVER:BOOL=OFF; do
    grep -qx "$setting" "$build_dir/CMakeCache.txt" || fail "the package's build is not $setting"
done

# Every entry but the folders, with its mode; anything else installed (test stand-ins,
# kvq-invoke, a core) shows up as a difference.
icons=usr/share/icons/hicolor
expected_entries="\
-rw-r--r-- ./$icons/128x128/apps/com.kvq.dev.png
-rw-r--r-- ./$icons/16x16/apps/com.kvq.dev.png
-rw-r--r-- ./$icons/24x24/apps/com.kvq.dev.png
-rw-r--r-- ./$icons/256x256/apps/com.kvq.dev.png
-rw-r--r-- ./$icons/32x32/apps/com.kvq.dev.png
-rw-r--r-- ./$icons/48x48/apps/com.kvq.dev.png
-rw-r--r-- ./$icons/512x512/apps/com.kvq.dev.png
-rw-r--r-- ./$icons/64x64/apps/com.kvq.dev.png
-rw-r--r-- ./$icons/scalable/apps/com.kvq.dev.svg
$(for state in tray tray-connecting tray-connected tray-no-answer; do
    printf -- '-rw-r--r-- ./%s/%s/status/com.kvq.dev-%s.%s\n' \
        "$icons" 16x16 "$state" png "$icons" 24x24 "$state" png "$icons" scalable "$state" svg
done)
-rw-r--r-- ./usr/share/applications/com.kvq.dev.desktop
-rw-r--r-- ./usr/share/doc/kvq-vpn/README.Debian
-rw-r--r-- ./usr/share/doc/kvq-vpn/changelog.gz
-rw-r--r-- ./usr/share/doc/kvq-vpn/copyright
-rw-r--r-- ./usr/share/man/man1/kvq.1.gz
-rw-r--r-- ./usr/share/metainfo/com.kvq.dev.metainfo.xml
-rw-r--r-- ./usr/share/polkit-1/actions/com.kvq.dev.netguard.policy
-rwxr-xr-x ./usr/lib/kvq-vpn/kvq
-rwxr-xr-x ./usr/lib/kvq-vpn/kvq-guardian
-rwxr-xr-x ./usr/lib/kvq-vpn/kvq-netguard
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
for program in kvq kvq-guardian kvq-netguard; do
    file "$root/usr/lib/kvq-vpn/$program" | grep -q 'ELF.*, stripped' ||
        fail "usr/lib/kvq-vpn/$program is not stripped"
done
for size in 16 24 32 48 64 128 256 512; do
    file "$root/$icons/${size}x${size}/apps/com.kvq.dev.png" |
        grep -q "PNG image data, $size x $size, 8-bit/color RGBA" ||
        fail "the ${size}x${size} icon is not a $size px RGBA PNG"
done
for icon in "$root/$icons"/{16x16,24x24}/status/*.png; do
    size=$(basename "$(dirname "$(dirname "$icon")")")
    file "$icon" | grep -q "PNG image data, ${size/x/ x }, 8-bit/color RGBA" ||
        fail "the tray's $icon is not a $size RGBA PNG"
done
version=$(dpkg-deb --field "$deb" Version)
zcat "$root/usr/share/doc/kvq-vpn/changelog.gz" | head -n 1 | grep -qF "kvq-vpn ($version)" ||
    fail "packaging/changelog has no entry for version $version on top"
desktop-file-validate "$root/usr/share/applications/com.kvq.dev.desktop" ||
    fail "the desktop entry does not validate"
metainfo=$root/usr/share/metainfo/com.kvq.dev.metainfo.xml
# The installed tree, so the metadata's desktop-id must name the packaged desktop entry.
appstreamcli validate-tree --pedantic --no-net "$root" || fail "the AppStream metadata does not validate"
grep -qF "<release version=\"$version\" date=" "$metainfo" ||
    fail "the AppStream metadata names no release $version"

# pkexec starts the system-wide mode's helper only by the path and first argument its polkit
# actions name: "--caller" without a password for the user at the active session and never for
# others, "--resolver" (every user's lookups through systemd-resolved) only with the
# administrator's password.
helper=/usr/lib/kvq-vpn/kvq-netguard
[[ -x $root$helper ]] || fail "the polkit action's program $helper is not in the package"
check_action() {
    local action=$1 argument=$2 active=$3
    "$(dirname "$0")/pkaction_private.sh" "$root/usr/share/polkit-1/actions" "$action" \
        >"$work/pkaction.txt" || fail "pkaction does not show $action"
    cat "$work/pkaction.txt"
    for expected in "org.freedesktop.policykit.exec.path -> $helper" \
        "org.freedesktop.policykit.exec.argv1 -> $argument" "implicit any:      no" \
        "implicit inactive: no" "implicit active:   $active"; do
        grep -qxF "  annotation:        $expected" "$work/pkaction.txt" ||
            grep -qxF "  $expected" "$work/pkaction.txt" || fail "the polkit action $action lacks: $expected"
    done
}
check_action com.kvq.dev.netguard --caller yes
check_action com.kvq.dev.netguard.resolver --resolver auth_admin_keep
dpkg-deb --field "$deb" Depends | grep -q 'libnftables1' ||
    fail "the package does not depend on libnftables1"
dpkg-deb --field "$deb" Recommends | grep -q 'pkexec' || fail "the package does not recommend pkexec"

lintian_status=0
lintian --no-cfg --display-info --fail-on error "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
cat "$work/lintian.log"
case $lintian_status in
0) ;;
2) fail "lintian reports errors" ;;
*) fail "lintian could not check the package (status $lintian_status)" ;;
esac
! grep -q ' hardening-' "$work/lintian.log" || fail "lintian finds executables built without hardening"
echo "package checks passed"
