#!/usr/bin/env python3
"""The CMYK-with-a-profile case of acceptance.sh, without any imaging library.

  cmyk_case.py make PROFILE OUT.tif      a 64 x 64 CMYK TIFF, four patches, PROFILE embedded
  cmyk_case.py intent PROFILE            the rendering intent the profile's header names
  cmyk_case.py compare OUT.ppm REF.tif   the converter's JPEG (decoded to PPM) against the
                                         colour-managed reference (an uncompressed RGB TIFF);
                                         exits 1 when a patch differs, or when no patch would
                                         tell the profile from the plain CMYK formula
"""
import struct
import sys

SIZE = 64
PATCHES = [(0, 0, 0, 0), (255, 0, 0, 0), (0, 128, 255, 0), (40, 60, 20, 100)]


def patch_of(x, y):
    return PATCHES[(y >= SIZE // 2) * 2 + (x >= SIZE // 2)]


def make(profile_path, out_path):
    icc = open(profile_path, "rb").read()
    pixels = bytearray()
    for y in range(SIZE):
        for x in range(SIZE):
            pixels += bytes(patch_of(x, y))
    entries = []  # (tag, type, count, value bytes)

    def short(tag, *values):
        entries.append((tag, 3, len(values), b"".join(struct.pack("<H", v) for v in values)))

    def long_(tag, value):
        entries.append((tag, 4, 1, struct.pack("<I", value)))

    count = 15
    ifd_size = 2 + 12 * count + 4
    data_at = 8 + ifd_size
    bits_at, icc_at = data_at, data_at + 8
    pixels_at = icc_at + len(icc) + (len(icc) & 1)
    long_(256, SIZE)
    long_(257, SIZE)
    entries.append((258, 3, 4, struct.pack("<I", bits_at)))
    short(259, 1)
    short(262, 5)  # separated
    long_(273, pixels_at)
    short(277, 4)
    long_(278, SIZE)
    long_(279, len(pixels))
    entries.append((282, 5, 1, None))
    entries.append((283, 5, 1, None))
    short(284, 1)
    short(296, 1)
    short(332, 1)  # InkSet CMYK
    entries.append((34675, 7, len(icc), struct.pack("<I", icc_at)))
    assert len(entries) == count
    resolution_at = pixels_at + len(pixels)
    out = bytearray(b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", count))
    for tag, kind, n, value in sorted(entries, key=lambda e: e[0]):
        if value is None:  # 72 / 1, both resolutions
            value = struct.pack("<I", resolution_at)
        out += struct.pack("<HHI", tag, kind, n) + value.ljust(4, b"\0")
    out += struct.pack("<I", 0)
    out += struct.pack("<4H", 8, 8, 8, 8)
    out += icc + (b"\0" if len(icc) & 1 else b"")
    assert len(out) == pixels_at
    out += pixels + struct.pack("<II", 72, 1)
    open(out_path, "wb").write(out)


def read_ppm(path):
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at : at + 1].isspace():
            at += 1
        if data[at : at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end : end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P6", fields
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1 : at + 1 + width * height * 3]


def read_rgb_tiff(path):
    data = open(path, "rb").read()
    order = "<" if data[:2] == b"II" else ">"
    (ifd,) = struct.unpack(order + "I", data[4:8])
    (n,) = struct.unpack(order + "H", data[ifd : ifd + 2])
    tags = {}
    for i in range(n):
        tag, kind, count = struct.unpack(order + "HHI", data[ifd + 2 + 12 * i : ifd + 10 + 12 * i])
        raw = data[ifd + 10 + 12 * i : ifd + 14 + 12 * i]
        size = {3: 2, 4: 4}.get(kind, 1) * count
        if size > 4:
            (off,) = struct.unpack(order + "I", raw)
            raw = data[off : off + size]
        fmt = {3: "H", 4: "I"}.get(kind)
        tags[tag] = list(struct.unpack(order + fmt * count, raw[:size])) if fmt else raw
    assert tags.get(259, [1])[0] == 1, "the reference is compressed"
    assert tags[277][0] == 3 and tags.get(284, [1])[0] == 1, "the reference is not chunky RGB"
    width, height = tags[256][0], tags[257][0]
    pixels = b"".join(data[o : o + c] for o, c in zip(tags[273], tags[279]))
    return width, height, pixels


def patch_means(width, pixels):
    means = []
    for py in range(2):
        for px in range(2):
            total = [0, 0, 0]
            for y in range(py * 32 + 8, py * 32 + 24):
                for x in range(px * 32 + 8, px * 32 + 24):
                    at = (y * width + x) * 3
                    for c in range(3):
                        total[c] += pixels[at + c]
            means.append([t / 256 for t in total])
    return means


def compare(ppm, ref):
    w, h, got = read_ppm(ppm)
    rw, rh, want = read_rgb_tiff(ref)
    assert (w, h) == (rw, rh) == (SIZE, SIZE), (w, h, rw, rh)
    got_means, want_means = patch_means(w, got), patch_means(rw, want)
    worst = max(abs(g - r) for gm, wm in zip(got_means, want_means) for g, r in zip(gm, wm))
    plain = [[(255 - c) * (255 - p[3]) / 255 for c in p[:3]] for p in PATCHES]
    apart = max(abs(f - r) for fm, wm in zip(plain, want_means) for f, r in zip(fm, wm))
    print(f"cmyk: patches within {worst:.1f} of the colour-managed reference "
          f"(the plain formula is {apart:.1f} away)")
    return 0 if worst <= 4 and apart >= 12 else 1


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "intent":
        print(struct.unpack(">I", open(sys.argv[2], "rb").read()[64:68])[0])
    else:
        sys.exit(compare(sys.argv[2], sys.argv[3]))
