"""crypt(3) for the tests, straight from the system's libcrypt (newer Pythons no longer ship a crypt
module): the same library kelBax links, so an encoding made here is one kelBax can check and the
other way round.

  crypt(password, setting)     -> the encoding of password under setting (a salt, or a whole
                                  encoding to check a password against); raises on a setting the
                                  library refuses
  new_salt(method="$6$")       -> a fresh random salt of the method: "$6$" SHA-512, "$5$" SHA-256,
                                  "$1$" MD5, "" traditional DES
  encode(password, method)     -> crypt(password, new_salt(method))
"""

import ctypes
import ctypes.util
import os

_library = ctypes.CDLL(ctypes.util.find_library("crypt") or "libcrypt.so.1", use_errno=True)
_library.crypt.restype = ctypes.c_char_p
_library.crypt.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_library.crypt_gensalt.restype = ctypes.c_char_p
_library.crypt_gensalt.argtypes = [ctypes.c_char_p, ctypes.c_ulong, ctypes.c_char_p, ctypes.c_int]

METHODS = ("$6$", "$5$", "$1$", "")


def crypt(password: str, setting: str) -> str:
    result = _library.crypt(password.encode("utf-8"), setting.encode("ascii"))
    # The library marks a refused setting with a result that starts with "*" (or gives none at all).
    if result is None or result.startswith(b"*"):
        raise ValueError(f"crypt refused the setting {setting!r}")
    return result.decode("ascii")


def new_salt(method: str = "$6$") -> str:
    if method not in METHODS:
        raise ValueError(f"not a method the tests use: {method!r}")
    random_bytes = os.urandom(16)
    # Count 0: the method's default cost, as Python's crypt.mksalt gave.
    setting = _library.crypt_gensalt(method.encode("ascii"), 0, random_bytes, len(random_bytes))
    if setting is None:
        raise OSError(ctypes.get_errno(), f"crypt_gensalt failed for {method!r}")
    return setting.decode("ascii")


def encode(password: str, method: str = "$6$") -> str:
    return crypt(password, new_salt(method))
