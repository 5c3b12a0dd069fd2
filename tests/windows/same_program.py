#!/usr/bin/env python3
"""Exit 0 when two PE executables are the same program: equal byte for
byte once the link time stamps (COFF header, export directory) and the
header checksum, which only say when the link ran, are set to zero."""
import struct
import sys


def normalized(path):
    data = bytearray(open(path, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{path}: not a PE executable")
    struct.pack_into("<I", data, pe + 8, 0)  # COFF TimeDateStamp
    optional = pe + 24
    struct.pack_into("<I", data, optional + 64, 0)  # CheckSum (PE32+)
    sections = optional + struct.unpack_from("<H", data, pe + 20)[0]
    export_rva = struct.unpack_from("<I", data, optional + 112)[0]
    for i in range(struct.unpack_from("<H", data, pe + 6)[0]):
        _, size, rva, raw_size, raw = struct.unpack_from("<8sIIII", data, sections + 40 * i)
        if export_rva and rva <= export_rva < rva + max(size, raw_size):
            struct.pack_into("<I", data, raw + export_rva - rva + 4, 0)  # export TimeDateStamp
    return bytes(data)


a, b = sys.argv[1:3]
na, nb = normalized(a), normalized(b)
if na != nb:
    first = next((i for i in range(min(len(na), len(nb))) if na[i] != nb[i]), min(len(na), len(nb)))
    sys.exit(f"{a} and {b} differ (sizes {len(na)} and {len(nb)}, first at byte {first})")
