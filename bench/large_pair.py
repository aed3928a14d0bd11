#!/usr/bin/env python3
"""Writes a large old/new file pair as a big program's release gives one: the
old file a mix of code-like sections (a few templates repeated with small
changes, as compiled code repeats its idioms), compressed resources (random
bytes) and padding; the new file the old one with scattered edits (bytes
replaced, inserted and removed) and a new section appended at its end.

Usage: bench/large_pair.py SIZE_MIB OUT_FOLDER [--edits N] [--appended MIB] [--seed S]
Writes OUT_FOLDER/old/large.bin and OUT_FOLDER/new/large.bin; the same
arguments always give the same bytes.
"""
import argparse
import os
import random

OPCODES = [bytes([b]) for b in (0x48, 0x89, 0x8B, 0xE8, 0xE9, 0x0F, 0x83, 0xC3, 0x55, 0x5D, 0x31, 0xFF)] + \
          [b"\x48\x8B", b"\x48\x89", b"\x0F\x84", b"\x0F\x85", b"\x48\x83\xEC", b"\x48\x8D\x0D", b"\xFF\x15"]


def code_like(r, size):
    """Bytes shaped like machine code: short opcodes, each with an operand of
    0, 1 or 4 bytes, the operands drawn from a small pool as a program's
    registers, offsets and call targets recur."""
    operands = [r.randbytes(4) for _ in range(64)]
    parts, n = [], 0
    while n < size:
        op = r.choice(OPCODES)
        k = r.random()
        arg = b"" if k < 0.3 else bytes([r.randrange(32)]) if k < 0.7 else r.choice(operands)
        parts.append(op + arg)
        n += len(op) + len(arg)
    return b"".join(parts)[:size]


def old_file(r, size):
    templates = [code_like(r, 64 << 10) for _ in range(32)]
    out = bytearray()
    while len(out) < size:
        kind = r.random()
        if kind < 0.3:
            out += r.randbytes(r.randint(4 << 10, 1 << 20))
        elif kind < 0.92:
            section = bytearray(r.choice(templates))
            for _ in range(len(section) // 512):
                at = r.randrange(len(section) - 4)
                section[at:at + 4] = r.randbytes(4)
            out += section
        else:
            out += bytes(r.randint(1, 64 << 10))
    return bytes(out[:size])


def new_file(r, old, edits, appended):
    at = sorted(r.randrange(len(old)) for _ in range(edits))
    parts, last = [], 0
    for a in at:
        if a < last:
            continue
        parts.append(old[last:a])
        kind = r.random()
        if kind < 0.5:  # replaced
            n = r.randint(1, 256)
            parts.append(r.randbytes(n))
            last = a + n
        elif kind < 0.8:  # inserted
            parts.append(r.randbytes(r.randint(1, 4096)))
            last = a
        else:  # removed
            last = a + r.randint(1, 4096)
    parts.append(old[last:])
    tail = bytearray()
    while len(tail) < appended:
        tail += code_like(r, 256 << 10) if r.random() < 0.7 else r.randbytes(256 << 10)
    parts.append(bytes(tail[:appended]))
    return b"".join(parts)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("size_mib", type=int)
    ap.add_argument("out")
    ap.add_argument("--edits", type=int, default=295)
    ap.add_argument("--appended", type=float, default=3.0, help="MiB appended to the new file")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    r = random.Random(args.seed)
    old = old_file(r, args.size_mib << 20)
    new = new_file(r, old, args.edits, int(args.appended * (1 << 20)))
    for name, data in (("old", old), ("new", new)):
        os.makedirs(os.path.join(args.out, name), exist_ok=True)
        with open(os.path.join(args.out, name, "large.bin"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
