#!/usr/bin/env python3
"""Second implementation of the stored-password scrambling, on Python's
cryptography: Blowfish, 64-bit CFB, zero IV, then Base64.

usage: syncpass_peer.py KEYHEX enc|dec   (one hex-encoded value per stdin line)
enc prints the Base64 text of each password; dec prints the hex of each
decoded password.
"""
import base64
import sys
import warnings

warnings.simplefilter("ignore")
try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish
except ImportError:  # older releases keep it with the other algorithms
    from cryptography.hazmat.primitives.ciphers.algorithms import Blowfish
try:
    from cryptography.hazmat.decrepit.ciphers.modes import CFB
except ImportError:
    from cryptography.hazmat.primitives.ciphers.modes import CFB
from cryptography.hazmat.primitives.ciphers import Cipher


def crypt(key, data, encrypt):
    c = Cipher(Blowfish(key), CFB(b"\0" * 8))
    op = c.encryptor() if encrypt else c.decryptor()
    return op.update(data) + op.finalize()


def main():
    key = bytes.fromhex(sys.argv[1])
    mode = sys.argv[2]
    for line in sys.stdin:
        line = line.strip()
        if mode == "enc":
            print(base64.b64encode(crypt(key, bytes.fromhex(line), True)).decode())
        else:
            print(crypt(key, base64.b64decode(line), False).hex())


main()
