"""Screenshots of an X display read in this process (XGetImage through
libX11) and kept as PNG files written here, with no tool started per
picture: a scenario polls the screen many times, and on a loaded machine
starting ImageMagick to write a PNG and again to read it back cost more
than what the scenario waits for.
"""

import ctypes
import ctypes.util
import struct
import zlib

_ALL_PLANES = 0xFFFFFFFFFFFFFFFF
_Z_PIXMAP = 2
_LSB_FIRST = 0


class _XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.c_void_p),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
        ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong),
        ("blue_mask", ctypes.c_ulong),
        ("obdata", ctypes.c_void_p),
        # The image's own functions; the first two are create and destroy.
        ("create_image", ctypes.c_void_p),
        ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)),
    ]


def _x11():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(_XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


class ScreenCapture:
    """One connection to the display, opened on the first picture."""

    def __init__(self, display_name, width, height):
        self._name = display_name
        self._width = width
        self._height = height
        self._x11 = None
        self._display = None

    def close(self):
        if self._display:
            self._x11.XCloseDisplay(self._display)
            self._display = None

    def rgb(self):
        """The whole screen as rows of RGB bytes, top row first."""
        if not self._display:
            self._x11 = _x11()
            self._display = self._x11.XOpenDisplay(self._name.encode())
            if not self._display:
                raise RuntimeError(f"cannot open display {self._name} for a screenshot")
        root = self._x11.XDefaultRootWindow(self._display)
        image = self._x11.XGetImage(self._display, root, 0, 0, self._width, self._height, _ALL_PLANES, _Z_PIXMAP)
        if not image:
            raise RuntimeError(f"no picture of display {self._name}")
        try:
            return _rgb_of(image.contents, self._width, self._height)
        finally:
            image.contents.destroy_image(ctypes.cast(image, ctypes.c_void_p))


def _rgb_of(image, width, height):
    # Xvfb at depth 24 keeps a pixel in 32 bits, blue in the lowest byte.
    layout = (image.bits_per_pixel, image.byte_order, image.red_mask, image.green_mask, image.blue_mask)
    if layout != (32, _LSB_FIRST, 0xFF0000, 0x00FF00, 0x0000FF):
        raise RuntimeError(f"screen pixels laid out as {layout}, not 32-bit BGRX")
    pixels = ctypes.string_at(image.data, image.bytes_per_line * height)
    if image.bytes_per_line != 4 * width:
        pixels = b"".join(pixels[y * image.bytes_per_line:y * image.bytes_per_line + 4 * width]
                          for y in range(height))
    rgb = bytearray(3 * width * height)
    rgb[0::3] = pixels[2::4]
    rgb[1::3] = pixels[1::4]
    rgb[2::3] = pixels[0::4]
    return bytes(rgb)


def write_png(path, width, height, rgb):
    """An 8-bit RGB PNG of the rows, quickly compressed."""
    stride = 3 * width
    rows = b"".join(b"\x00" + rgb[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 1)) +
                  chunk(b"IEND", b""))
