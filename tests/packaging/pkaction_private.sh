#!/usr/bin/env bash
# Shows a polkit action as an installed system would (`pkaction --action-id ID --verbose`), from
# the actions folder of an unpacked package, without touching the machine's own polkit: polkitd
# runs on a private system bus, in a mount namespace where that folder is polkit's actions folder.
# Usage (as root): pkaction_private.sh ACTIONS_DIR ACTION_ID
set -euo pipefail
if [[ ${1:-} != --inside ]]; then
    exec unshare --mount "$0" --inside "$@"
fi
actions=$(realpath "$2")
action_id=$3
mount --make-rprivate /
work=$(mktemp -d)
chmod 755 "$work"  # polkitd reaches the bus as its own user
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >/dev/null 2>&1 &
bus=$!
polkitd=
trap 'kill $polkitd $bus 2>/dev/null; wait; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -S $work/bus ]] && break; sleep 0.05; done
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/bus
mount --bind "$actions" /usr/share/polkit-1/actions
/usr/lib/polkit-1/polkitd --no-debug >"$work/polkitd.log" 2>&1 &
polkitd=$!
for _ in $(seq 200); do
    dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.PolicyKit1 2>/dev/null |
        grep -q 'boolean true' && break
    sleep 0.05
done
pkaction --action-id "$action_id" --verbose
