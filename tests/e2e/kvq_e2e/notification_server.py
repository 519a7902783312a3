"""The notification service stand-in's own process: owns org.freedesktop.Notifications on the
session bus of its environment, with the "actions" and "body-markup" capabilities (as most
desktops' services have). It prints one JSON line per call of Notify ({"id", "summary", "body",
"actions": [key, caption, ...], "replaces"}) and reads
commands from standard input, one JSON line each: {"invoke": id, "key": action key} sends
ActionInvoked for that notification, then NotificationClosed as a click on it does.

Run by Debian's own interpreter, where python3-gi is installed."""
import json
import sys
import threading

from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE = NAME
XML = """<node><interface name="%s">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
    <arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>""" % INTERFACE
CLOSED_BY_USER = 2

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
last_id = 0


def emit(signal, parameters):
    bus.emit_signal(None, PATH, INTERFACE, signal, parameters)


def on_call(connection, sender, path, interface, method, parameters, invocation):
    global last_id
    if method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body", "body-markup"],)))
    elif method == "Notify":
        app, replaces, icon, summary, body, actions, hints, timeout = parameters.unpack()
        last_id = replaces or last_id + 1
        print(json.dumps({"id": last_id, "summary": summary, "body": body, "actions": actions,
                          "replaces": replaces, "app": app}), flush=True)
        invocation.return_value(GLib.Variant("(u)", (last_id,)))
    elif method == "CloseNotification":
        emit("NotificationClosed", GLib.Variant("(uu)", (parameters.unpack()[0], 3)))
        invocation.return_value(None)
    else:
        invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "kvq tests", "1", "1.2")))


def run_command(line):
    command = json.loads(line)
    emit("ActionInvoked", GLib.Variant("(us)", (command["invoke"], command["key"])))
    emit("NotificationClosed", GLib.Variant("(uu)", (command["invoke"], CLOSED_BY_USER)))
    return GLib.SOURCE_REMOVE


def read_commands():
    for line in sys.stdin:
        GLib.idle_add(run_command, line)
    GLib.idle_add(loop.quit)


bus.register_object(PATH, Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], on_call, None, None)
loop = GLib.MainLoop()
Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                               lambda *_: print("owned", flush=True),
                               lambda *_: sys.exit("the name is taken"))
threading.Thread(target=read_commands, daemon=True).start()
loop.run()
