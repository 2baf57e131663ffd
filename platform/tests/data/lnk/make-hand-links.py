#!/usr/bin/env python3
"""Writes the hand-made shell links of this folder: the parts of the format the target's own shell
never writes (ANSI strings, a network share, Unicode link information, an environment block, short
names with their long-name extension). Run once; the links are kept beside it."""
import struct
import uuid

LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")


def header(flags, attributes=0x20, size=0, icon=0, show=1, hotkey=0):
    return (struct.pack("<I", 0x4C) + LINK_CLSID +
            struct.pack("<IIQQQIiIH", flags, attributes, 0x01D9B0C0A0B0C0D0, 0x01D9B0C0A0B0C0D1,
                        0x01D9B0C0A0B0C0D2, size, icon, show, hotkey) + b"\0" * 10)


def id_list(items):
    body = b"".join(struct.pack("<H", len(i) + 2) + i for i in items) + b"\0\0"
    return struct.pack("<H", len(body)) + body


def root_item():
    return b"\x1f\x50" + uuid.UUID("20d04fe0-3aea-1069-a2d8-08002b30309d").bytes_le


def volume_item(letter):
    return b"\x2f" + (letter + ":\\").encode() + b"\0" * 19


def file_item(short, long_name, directory):
    kind = 0x31 if directory else 0x32
    name = short.encode() + b"\0"
    if len(name) % 2:
        name += b"\0"
    body = bytes([kind, 0]) + struct.pack("<IIH", 0 if directory else 1234, 0x5A8C9B7B,
                                          0x10 if directory else 0x20) + name
    # 0xBEEF0004, version 9: times, identifier, reference, long-name size, two unknowns, the name.
    wide = long_name.encode("utf-16-le") + b"\0\0"
    ext = (struct.pack("<HI", 9, 0xBEEF0004) + struct.pack("<IIH", 0x5A8C9B7B, 0x5A8C9B7B, 0x2E) +
           struct.pack("<HQQH", 0, 0x0001000000001234, 0, 0) + struct.pack("<II", 0, 0) + wide +
           struct.pack("<H", 0))
    ext = struct.pack("<H", len(ext) + 2 + 2) + ext
    offset = len(body) + 2
    return body + ext + struct.pack("<H", offset)


def strings(values, unicode):
    out = b""
    for v in values:
        if unicode:
            out += struct.pack("<H", len(v)) + v.encode("utf-16-le")
        else:
            raw = v.encode("cp949")
            out += struct.pack("<H", len(raw)) + raw
    return out


def network_info(share, suffix):
    net = share.encode() + b"\0"
    dev = b"N:\0"
    cnrl = struct.pack("<IIIII", 0x14 + len(net) + len(dev), 3, 0x14, 0x14 + len(net), 0x00020000) + net + dev
    suf = suffix.encode() + b"\0"
    size = 0x1C + len(cnrl) + len(suf)
    return struct.pack("<IIIIIII", size, 0x1C, 2, 0, 0, 0x1C, 0x1C + len(cnrl)) + cnrl + suf


def unicode_info(path, label, serial):
    lab = label.encode("utf-16-le") + b"\0\0"
    vol = struct.pack("<IIIII", 0x14 + len(lab), 3, serial, 0x14, 0x14) + lab
    base_a = b"?\0"  # the ANSI form a system without the characters writes
    base_w = path.encode("utf-16-le") + b"\0\0"
    suf_a = b"\0"
    suf_w = b"\0\0"
    vol_at = 0x24
    base_a_at = vol_at + len(vol)
    suf_a_at = base_a_at + len(base_a)
    base_w_at = suf_a_at + len(suf_a)
    if base_w_at % 2:
        base_w_at += 1
    suf_w_at = base_w_at + len(base_w)
    body = vol + base_a + suf_a + (b"\0" if (suf_a_at + len(suf_a)) % 2 else b"") + base_w + suf_w
    size = 0x24 + len(body)
    return struct.pack("<IIIIIIIII", size, 0x24, 1, vol_at, base_a_at, 0, suf_a_at, base_w_at,
                       suf_w_at) + body


def environment_block(target):
    ansi = target.encode().ljust(260, b"\0")
    wide = target.encode("utf-16-le").ljust(520, b"\0")
    return struct.pack("<II", 0x314, 0xA0000001) + ansi + wide


# ANSI strings, a network share with a mapped drive, a relative path and a hot key.
ansi = (header(0x02 | 0x04 | 0x08 | 0x10 | 0x20, size=4096, icon=-3, show=7, hotkey=0x0246) +
        network_info("\\\\FILESRV\\TOOLS", "bin\\sync.exe") +
        strings(["Sync tool", "..\\..\\bin\\sync.exe", "N:\\bin", "-quiet"], unicode=False) +
        struct.pack("<I", 0))
open("hand-ansi-network.lnk", "wb").write(ansi)

# Unicode throughout: short names with their long names in the ID list, Unicode link information with a
# volume label, an environment block and an icon location.
uni = (header(0x01 | 0x02 | 0x04 | 0x10 | 0x40 | 0x80 | 0x200, size=1234, icon=1) +
       id_list([root_item(), volume_item("C"), file_item("PROGRA~1", "Program Files", True),
                file_item("GLIMME~1", "Glimmer Bar", True), file_item("GLIMBAR.EXE", "glimbar.exe", False)]) +
       unicode_info("C:\\Program Files\\Glimmer Bar\\glimbar.exe", "SYSTEM", 0x1234ABCD) +
       strings(["Glimmer Bar", "%ProgramFiles%\\Glimmer Bar",
                "%ProgramFiles%\\Glimmer Bar\\glimbar.exe"], unicode=True) +
       environment_block("%ProgramFiles%\\Glimmer Bar\\glimbar.exe") + struct.pack("<I", 0))
open("hand-unicode-env.lnk", "wb").write(uni)

# Only an ID list: the target comes from the shell items.
idl = (header(0x01 | 0x80) +
       id_list([root_item(), volume_item("D"), file_item("MYDOCU~1", "My Documents", True),
                file_item("REPORT~1.DOC", "report for march.doc", False)]) + struct.pack("<I", 0))
open("hand-idlist-only.lnk", "wb").write(idl)
