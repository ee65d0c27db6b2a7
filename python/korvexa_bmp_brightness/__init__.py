# SPDX-License-Identifier: MIT
"""Python binding of KorvexaBMPBrightness: the module's one export, through ctypes.

    from korvexa_bmp_brightness import brightness
    brightness("photo.bmp", "brighter.bmp", 150)

brightness() loads the BMP file, multiplies red, green and blue of every
pixel by percent / 100 (clamped to 0..255) and saves it at the same colour
depth, exactly as the module does for any other host. It raises
InputNotLoadedError when the input does not load and OutputNotSavedError
when the output was not saved, each with the errno the module reports
and its reason.

The module (libKorvexaBMPBrightness.so.1) is looked for, first found wins:
  1. the file named by the environment variable KORVEXA_BMP_BRIGHTNESS_LIBRARY;
  2. next to this package (korvexa_bmp_brightness/libKorvexaBMPBrightness.so.1);
  3. in the build tree, when the package is used from the source tree
     (build/release/src, then build/debug/src);
  4. where the system's loader finds the soname (the Debian package,
     cmake --install into a folder ldconfig knows, LD_LIBRARY_PATH;
     library_path() then gives the file it chose);
  5. in the library folder of the prefix this package is installed in, for
     `cmake --install --prefix P` beside a pip install into P (pip install
     --user and ~/.local, a virtual environment).
Only major version 1 is ever loaded: that is the interface this binding
speaks. The module keeps no state, and ctypes releases the GIL during the
call, so threads may brighten different files at once.
"""

from __future__ import annotations

import ctypes
import errno
import operator
import os
import sys
import sysconfig
import threading
from pathlib import Path
from typing import Callable, List, Optional, Tuple, Union

__all__ = [
    "LIBRARY_ENV",
    "SONAME",
    "BrightnessError",
    "InputNotLoadedError",
    "LibraryNotFoundError",
    "OutputNotSavedError",
    "PathArg",
    "brightness",
    "library_path",
]

SONAME = "libKorvexaBMPBrightness.so.1"
LIBRARY_ENV = "KORVEXA_BMP_BRIGHTNESS_LIBRARY"

# What BMPBrightness returns (korvexa_bmp_brightness.h).
_DONE = 999
_LOAD_FAILED = 1
_INT32_MIN = -(2**31)
_INT32_MAX = 2**31 - 1
# char16_t holds native-order code units.
_UTF16 = "utf-16-le" if sys.byteorder == "little" else "utf-16-be"

PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class LibraryNotFoundError(OSError):
    """The module libKorvexaBMPBrightness.so.1 was not found or did not load."""


class BrightnessError(OSError):
    """A brightness call failed on one of its files.

    An OSError: `errno` is what the module reported, `strerror` the reason
    in words and `filename` the file it concerns.
    """

    _doing = "brightness failed on"

    def __init__(self, error: int, reason: str, filename: Union[str, bytes]) -> None:
        super().__init__(error, reason, filename)

    def __str__(self) -> str:
        return f"{self._doing} {os.fsdecode(self.filename)!r}: {self.strerror}"

    # Keeps errno, reason and file name when the error crosses processes
    # (Dask workers).
    def __reduce__(self) -> Tuple[type, Tuple[int, str, Union[str, bytes]]]:
        return (type(self), (self.errno, self.strerror, self.filename))


class InputNotLoadedError(BrightnessError):
    """The input did not load: missing, unreadable, or not a BMP file the module reads.

    Nothing was written. An OSError, as Pillow's error for a file it cannot
    identify is, so that `except OSError` covers every file problem.
    """

    _doing = "cannot load"


class OutputNotSavedError(BrightnessError):
    """The input loaded, but the output was not saved.

    The module says why (a missing folder, a full disk, a directory, ...).
    A save that fails leaves an existing target's bytes as they were.
    """

    _doing = "cannot write"


# --- finding and loading the module -------------------------------------

# BMPBrightness(inPath, outPath, percent) once its argument types are set.
_Function = Callable[..., int]

_lock = threading.Lock()
_loaded: Optional[Tuple[str, _Function]] = None


def _package_candidates() -> List[Path]:
    """Files to try before the system's loader: beside the package, then the build tree."""
    package_dir = Path(__file__).resolve().parent
    candidates = [package_dir / SONAME]
    source_root = package_dir.parent.parent  # <source>/python/korvexa_bmp_brightness
    if package_dir.parent.name == "python" and (source_root / "CMakeLists.txt").is_file():
        candidates += [source_root / "build" / preset / "src" / SONAME for preset in ("release", "debug")]
    return candidates


def _prefix_candidates() -> List[Path]:
    """The module in the prefix's library folders, when this package is installed in a prefix.

    <prefix>/lib/pythonX.Y/site-packages/korvexa_bmp_brightness (pip, a
    virtual environment) or <prefix>/lib/python3/dist-packages/... (Debian)
    gives <prefix>/lib and <prefix>/lib/<multiarch>, where cmake --install
    puts the module.
    """
    site = Path(__file__).resolve().parent.parent
    if site.name not in ("site-packages", "dist-packages") or not site.parent.name.startswith("python"):
        return []
    lib = site.parent.parent
    multiarch = sysconfig.get_config_var("MULTIARCH")
    return [lib / SONAME] + ([lib / multiarch / SONAME] if multiarch else [])


class _DlInfo(ctypes.Structure):
    _fields_ = [("dli_fname", ctypes.c_char_p), ("dli_fbase", ctypes.c_void_p),
                ("dli_sname", ctypes.c_char_p), ("dli_saddr", ctypes.c_void_p)]


def _file_of(function: _Function) -> Optional[str]:
    """The file the system's loader took a function from (dladdr), as an absolute path."""
    try:
        dladdr = ctypes.CDLL(None).dladdr
    except (OSError, AttributeError):
        return None
    dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(_DlInfo)]
    dladdr.restype = ctypes.c_int
    info = _DlInfo()
    if not dladdr(ctypes.cast(function, ctypes.c_void_p), ctypes.byref(info)) or not info.dli_fname:
        return None
    return os.path.abspath(os.fsdecode(info.dli_fname))


def _open(path: str, source: str) -> ctypes.CDLL:
    try:
        return ctypes.CDLL(path, use_errno=True)
    except OSError as error:
        raise LibraryNotFoundError(f"{source}: cannot load {path}: {error}") from error


def _load() -> Tuple[str, _Function]:
    global _loaded
    with _lock:
        if _loaded is not None:
            return _loaded
        override = os.environ.get(LIBRARY_ENV)
        if override:
            # An explicit choice that fails is an error, not a reason to
            # quietly load some other copy.
            if not os.path.isfile(override):
                raise LibraryNotFoundError(f"{LIBRARY_ENV}={override!r} names no file")
            path, library = override, _open(override, LIBRARY_ENV)
        else:
            found = next((p for p in _package_candidates() if p.is_file()), None)
            if found is not None:
                path, library = str(found), _open(str(found), "found beside the package or in the build tree")
            else:
                try:
                    path, library = SONAME, ctypes.CDLL(SONAME, use_errno=True)
                except OSError as error:
                    in_prefix = next((p for p in _prefix_candidates() if p.is_file()), None)
                    if in_prefix is None:
                        tried = ", ".join(str(p) for p in _package_candidates() + _prefix_candidates())
                        raise LibraryNotFoundError(
                            f"{SONAME} was not found: {LIBRARY_ENV} is not set, no module at {tried}, "
                            f"and the system's loader does not know it ({error}); install the Debian "
                            f"package, build the project, or set {LIBRARY_ENV}"
                        ) from error
                    path, library = str(in_prefix), _open(str(in_prefix), "found in the package's prefix")
        function = library.BMPBrightness
        function.argtypes = [ctypes.POINTER(ctypes.c_uint16), ctypes.POINTER(ctypes.c_uint16), ctypes.c_int32]
        function.restype = ctypes.c_int32
        if path == SONAME:
            # Found by the system's loader: the file it chose.
            path = _file_of(function) or path
        _loaded = (path, function)
        return _loaded


def library_path() -> str:
    """The module in use: the file loaded (where the system's loader found it, the file it chose)."""
    return _load()[0]


# --- paths ---------------------------------------------------------------


def _utf16_path(path: PathArg, role: str) -> Tuple[Union[str, bytes], "ctypes.Array[ctypes.c_uint16]"]:
    """The path as os functions take it, and as the zero-terminated UTF-16 the module takes.

    The module opens the UTF-8 form of the name it is given. A name is
    accepted when that is the very file Python's own os functions would
    open for it; otherwise ValueError, never a call that opens another file:
      - bytes (or os.PathLike[bytes]) must be UTF-8;
      - a str must hold no lone surrogate, which is how os.fsdecode and
        os.listdir give a name whose bytes are not UTF-8
        (surrogateescape), and must encode as the file system does;
      - no NUL character, which would end the name early.
    Characters beyond U+FFFF become surrogate pairs.
    """
    name = os.fspath(path)  # TypeError for anything that is not a path
    if isinstance(name, bytes):
        try:
            text = name.decode("utf-8")
        except UnicodeDecodeError:
            raise ValueError(
                f"{role} path {name!r} is not UTF-8: the module takes Unicode names and opens "
                f"their UTF-8 form, so it cannot name this file"
            ) from None
    else:
        text = name
    if "\0" in text:
        raise ValueError(f"{role} path {text!r} holds a NUL character")
    try:
        encoded = text.encode(_UTF16)
    except UnicodeEncodeError:
        raise ValueError(
            f"{role} path {text!r} holds a lone surrogate (a name whose bytes are not UTF-8, as "
            f"os.fsdecode gives it): the module opens the UTF-8 form of a name, so it cannot name this file"
        ) from None
    if isinstance(name, str) and os.fsencode(text) != text.encode("utf-8"):
        raise ValueError(
            f"{role} path {text!r}: the file system encoding here is {sys.getfilesystemencoding()}, "
            f"while the module opens the UTF-8 form of a name, which would be another file"
        )
    units = len(encoded) // 2
    return name, (ctypes.c_uint16 * (units + 1)).from_buffer_copy(encoded + b"\0\0")


# What the module's errno means for an input it refused, where it is one
# of the module's own values rather than the system's (see
# korvexa_bmp_brightness.h).
_REFUSALS = {
    errno.EILSEQ: "not a BMP file",
    errno.ENOTSUP: "a BMP form the module does not read (JPEG or PNG inside, OS/2 Huffman, 64 bits)",
    errno.EFBIG: "image too large",
    errno.ENOMEM: "not enough memory",
}


# --- the call ------------------------------------------------------------


def brightness(src: PathArg, dst: PathArg, percent: int) -> None:
    """Brighten the BMP file src by percent into dst (which may be src itself).

    percent is an integer within 32 bits: 100 keeps the pixels, 0 and below
    make them black, 150 multiplies every channel by 1.5 (clamped to 255).
    Raises InputNotLoadedError when src does not load (nothing is written),
    OutputNotSavedError when dst was not saved, TypeError or ValueError
    for arguments the module cannot be given, LibraryNotFoundError when the
    module is not found.
    """
    # A bool is an int to Python, but True is no percent anyone means.
    if isinstance(percent, bool):
        raise TypeError("percent must be an integer, not bool")
    try:
        value = operator.index(percent)
    except TypeError:
        raise TypeError(f"percent must be an integer, not {type(percent).__name__}") from None
    if not _INT32_MIN <= value <= _INT32_MAX:
        raise ValueError(f"percent {value} is outside the 32-bit range the module takes")
    src_name, src_units = _utf16_path(src, "input")
    dst_name, dst_units = _utf16_path(dst, "output")
    function = _load()[1]
    result = function(src_units, dst_units, value)
    # After every call the module's errno says what happened: 0 when saved.
    error = ctypes.get_errno()
    if result == _LOAD_FAILED:
        error = error or errno.EIO
        raise InputNotLoadedError(error, _REFUSALS.get(error) or os.strerror(error), src_name)
    if result != _DONE:
        raise RuntimeError(f"BMPBrightness returned {result}, which it never should")
    if error != 0:
        raise OutputNotSavedError(error, os.strerror(error), dst_name)
