"""A private X display (Xvfb) and session bus for one test file, and X-side helpers: find a
window by title, read its map state and properties, send it a close request as a window manager
would, and take a picture of the whole screen (what WebDriver's screenshots, page only, miss).
For an ordinary user (desktop_user.DesktopUser) the session bus is that user's, as a desktop's
is, and lets the test's own root processes on it too (the tray's and notifications' stand-ins)."""
import ctypes
import ctypes.util
import os
import re
import struct
import subprocess
import tempfile
import zlib

from . import program  # noqa: F401  (puts the integration harness on the import path)
from kvq_harness.proxy_chain import wait_until  # noqa: E402


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


# The session bus's own configuration, and the test's root processes let in beside its user.
USER_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default"><allow user="root"/></policy>
</busconfig>
"""

_CLIENT_MESSAGE = 33
_libx11 = ctypes.CDLL(ctypes.util.find_library("X11"))
_libx11.XOpenDisplay.restype = ctypes.c_void_p
_libx11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_libx11.XInternAtom.restype = ctypes.c_ulong
_libx11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_libx11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_Event)]
_libx11.XFlush.argtypes = [ctypes.c_void_p]
_libx11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_libx11.XGetImage.restype = ctypes.c_void_p
_libx11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_libx11.XGetPixel.restype = ctypes.c_ulong
_libx11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
_libx11.XFree.argtypes = [ctypes.c_void_p]
_ZPIXMAP = 2


class _XImage(ctypes.Structure):  # the leading fields of Xlib's XImage
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


_libx11.XDefaultRootWindow.restype = ctypes.c_ulong
_libx11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_libx11.XGetImage.restype = ctypes.POINTER(_XImage)
_libx11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_libx11.XFree.argtypes = [ctypes.c_void_p]
_Z_PIXMAP = 2


def _png(width, height, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


class Display:
    def __init__(self, size="1280x1024x24", user=None):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            self.name = ":" + f.readline().strip()
        self.bus_dir = tempfile.mkdtemp(prefix="kvq-bus-")
        bus_config, as_user = ["--session"], None
        if user is not None:
            config = os.path.join(self.bus_dir, "bus.conf")
            with open(config, "w") as f:
                f.write(USER_BUS_CONFIG)
            user.own(self.bus_dir)
            bus_config, as_user = ["--config-file=" + config], user.preexec()
        self.bus = subprocess.Popen(
            ["dbus-daemon", *bus_config, "--nofork", "--print-address",
             "--address=unix:dir=" + self.bus_dir],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, preexec_fn=as_user)
        self.bus_address = self.bus.stdout.readline().strip()
        self.bus.stdout.close()
        self.env = {"DISPLAY": self.name, "DBUS_SESSION_BUS_ADDRESS": self.bus_address}

    def stop(self):
        for proc in (self.bus, self.xvfb):
            proc.terminate()
            proc.wait()

    # --- X side -------------------------------------------------------------------------------

    def windows_titled(self, title):
        """Shown top-level windows (ids) whose name is `title`."""
        tree = subprocess.run(["xwininfo", "-root", "-children", "-display", self.name],
                              capture_output=True, text=True).stdout
        ids = [int(match.group(1), 16) for match in
               re.finditer(r'^\s+(0x[0-9a-f]+) "%s":' % re.escape(title), tree, re.M)]
        return [window for window in ids if self.is_viewable(window)]

    def window_title(self, window_id):
        """_NET_WM_NAME of the window (what a window manager shows in its title bar)."""
        out = subprocess.run(["xprop", "-display", self.name, "-id", str(window_id),
                              "_NET_WM_NAME"], capture_output=True, text=True).stdout
        match = re.search(r'= "(.*)"', out)
        return match.group(1) if match else None

    def is_viewable(self, window_id):
        out = subprocess.run(["xwininfo", "-display", self.name, "-id", str(window_id)],
                             capture_output=True, text=True).stdout
        return "IsViewable" in out

    def geometry(self, window_id):
        out = subprocess.run(["xwininfo", "-display", self.name, "-id", str(window_id)],
                             capture_output=True, text=True).stdout
        return (int(re.search(r"Width: (\d+)", out).group(1)),
                int(re.search(r"Height: (\d+)", out).group(1)))

    def colour_share(self, window_id, rgb, tolerance=12, step=3):
        """The share of the window's pixels (sampled every `step` pixels) within `tolerance` of
        the colour `rgb` (0xRRGGBB): what a person sees, whatever the page says."""
        width, height = self.geometry(window_id)
        connection = _libx11.XOpenDisplay(self.name.encode())
        image = _libx11.XGetImage(connection, window_id, 0, 0, width, height, 0xFFFFFFFF,
                                  _ZPIXMAP)
        try:
            if not image:
                return 0.0
            wanted = [(rgb >> shift) & 0xFF for shift in (16, 8, 0)]
            hits = total = 0
            for y in range(0, height, step):
                for x in range(0, width, step):
                    pixel = _libx11.XGetPixel(image, x, y)
                    total += 1
                    hits += all(abs(((pixel >> shift) & 0xFF) - want) <= tolerance
                                for shift, want in zip((16, 8, 0), wanted))
            return hits / total
        finally:
            if image:
                # struct XImage: its data pointer is the 5th field, after four ints (x86-64).
                _libx11.XFree(ctypes.cast(image, ctypes.POINTER(ctypes.c_void_p))[2])
                _libx11.XFree(image)
            _libx11.XCloseDisplay(connection)

    def request_close(self, window_id):
        """What a window manager's close button sends: WM_DELETE_WINDOW."""
        connection = _libx11.XOpenDisplay(self.name.encode())
        event = _Event()
        event.client.type = _CLIENT_MESSAGE
        event.client.window = window_id
        event.client.message_type = _libx11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = _libx11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        _libx11.XSendEvent(connection, window_id, 0, 0, ctypes.byref(event))
        _libx11.XFlush(connection)
        _libx11.XCloseDisplay(connection)

    def window_property(self, window_id, name):
        """xprop's line for the property `name` of the window ("" when it is not set)."""
        return subprocess.run(["xprop", "-display", self.name, "-id", str(window_id), name],
                              capture_output=True, text=True).stdout.strip()

    def screenshot(self, path, width=1280, height=1024):
        """The top left `width` x `height` of the screen as a PNG (24-bit TrueColor display)."""
        connection = _libx11.XOpenDisplay(self.name.encode())
        root = _libx11.XDefaultRootWindow(connection)
        image = _libx11.XGetImage(connection, root, 0, 0, width, height, 0xFFFFFFFF, _Z_PIXMAP)
        picture = image.contents
        data = ctypes.string_at(picture.data, picture.bytes_per_line * height)
        rows = []
        for y in range(height):
            line = data[y * picture.bytes_per_line:y * picture.bytes_per_line + 4 * width]
            pixels = bytearray(3 * width)  # BGRX to RGB
            pixels[0::3], pixels[1::3], pixels[2::3] = line[2::4], line[1::4], line[0::4]
            rows.append(bytes(pixels))
        _libx11.XFree(picture.data)
        _libx11.XFree(image)
        _libx11.XCloseDisplay(connection)
        with open(path, "wb") as f:
            f.write(_png(width, height, rows))
        return path

    @staticmethod
    def wait_until(predicate, timeout=10.0):
        return wait_until(predicate, timeout)
