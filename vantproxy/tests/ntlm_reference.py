"""Reference NTLM responses from python3-ntlm-auth for fixed inputs.

Usage: ntlm_reference.py USER PASSWORD DOMAIN SERVER_CHALLENGE CLIENT_CHALLENGE TIMESTAMP TARGET_INFO
(the last four in hex). Prints one "name hex" line per value. MD4 needs
OpenSSL's legacy provider; the caller points OPENSSL_CONF at a file that
loads it.
"""
import sys

from ntlm_auth import compute_hash
from ntlm_auth.compute_response import ComputeResponse


class RawTargetInfo:
    def __init__(self, data):
        self.data = data

    def pack(self):
        return self.data


def main():
    user, password, domain = sys.argv[1:4]
    server_challenge, client_challenge, timestamp, target_info = (bytes.fromhex(a) for a in sys.argv[4:8])
    out = {
        "nthash": compute_hash._ntowfv1(password),
        "lmhash": compute_hash._lmowfv1(password),
        "ntowfv2": compute_hash._ntowfv2(user, password, domain),
        "ntv1": ComputeResponse._get_NTLMv1_response(password, server_challenge)[0],
        "lmv1": ComputeResponse._get_LMv1_response(password, server_challenge),
        "ntv2": ComputeResponse._get_NTLMv2_response(user, password, domain, server_challenge, client_challenge,
                                                     timestamp, RawTargetInfo(target_info))[0],
        "lmv2": ComputeResponse._get_LMv2_response(user, password, domain, server_challenge, client_challenge),
    }
    for name, value in out.items():
        print(name, value.hex())


if __name__ == "__main__":
    main()
