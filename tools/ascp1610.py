#!/usr/bin/env python3
"""A small two-pass CP1610 assembler of the project's own.

Covers what the project's Intellivision programs use: every CP1610 instruction in
its usual mnemonics (register, shift, branch, jump, MVO/MVI and the memory
operations in direct, indirect @Rn and immediate forms, with the PSHR, PULR, JR,
TSTR, CLRR, INCR... aliases), labels, EQU, ORG, DECLE (one word per value) and
BIDECLE (a 16-bit value as two words, low byte first); an immediate operand
after SDBD is written the same way. Numbers: $hex,
0xhex, %binary, decimal, 'c'; expressions with + - * / & | << >> and parentheses.
Output: big-endian 16-bit words, either a plain dump from the lowest to the highest
address written (gaps 0) or, with --intellicart, a segmented image of every 256-word
page written.

usage: ascp1610.py [--intellicart] -o out.bin source.asm
"""
import argparse
import re
import sys

REG = {"R%d" % i: i for i in range(8)}
REG.update({"SP": 6, "PC": 7})

IMPLIED = {"HLT": 0x000, "SDBD": 0x001, "EIS": 0x002, "DIS": 0x003, "TCI": 0x005, "CLRC": 0x006, "SETC": 0x007}
ONE_REG = {"INCR": 0x008, "DECR": 0x010, "COMR": 0x018, "NEGR": 0x020, "ADCR": 0x028, "GSWD": 0x030, "RSWD": 0x038}
SHIFTS = {"SWAP": 0, "SLL": 1, "RLC": 2, "SLLC": 3, "SLR": 4, "SAR": 5, "RRC": 6, "SARC": 7}
REG_REG = {"MOVR": 0x080, "ADDR": 0x0C0, "SUBR": 0x100, "CMPR": 0x140, "ANDR": 0x180, "XORR": 0x1C0}
BRANCH = {"B": 0, "BC": 1, "BLGT": 1, "BOV": 2, "BPL": 3, "BEQ": 4, "BZE": 4, "BLT": 5, "BLE": 6, "BUSC": 7,
          "NOPP": 8, "BNC": 9, "BLLT": 9, "BNOV": 10, "BMI": 11, "BNEQ": 12, "BNZE": 12, "BGE": 13, "BGT": 14, "BESC": 15}
MEMORY = {"MVI": 0x280, "ADD": 0x2C0, "SUB": 0x300, "CMP": 0x340, "AND": 0x380, "XOR": 0x3C0}


class Error(Exception):
    pass


def strip_comment(line):
    out, quote = "", False
    for ch in line:
        if ch == "'":
            quote = not quote
        if ch == ";" and not quote:
            break
        out += ch
    return out.rstrip()


def evaluate(text, symbols, final):
    text = text.strip().lstrip("#")

    def number(m):
        t = m.group(0)
        if t.startswith("$"):
            return str(int(t[1:], 16))
        if t.startswith("%"):
            return str(int(t[1:], 2))
        if len(t) == 3 and t[0] == "'":
            return str(ord(t[1]))
        return t

    expr = re.sub(r"\$[0-9A-Fa-f]+|%[01]+|'.'", number, text)

    def name(m):
        n = m.group(0)
        if re.fullmatch(r"0[xX][0-9A-Fa-f]+|\d+", n):
            return n
        if n in symbols:
            return str(symbols[n])
        if final:
            raise Error("unknown symbol " + n)
        return "0"

    expr = re.sub(r"0[xX][0-9A-Fa-f]+|[A-Za-z_.][A-Za-z0-9_.]*|\d+", name, expr)
    if not re.fullmatch(r"[0-9xXa-fA-F+\-*/&|<>() ~^]*", expr):
        raise Error("bad expression " + text)
    return int(eval(expr.replace("/", "//"), {"__builtins__": {}}))


def reg(text):
    t = text.strip().upper()
    if t not in REG:
        raise Error("not a register: " + text)
    return REG[t]


def split_operands(text):
    return [p.strip() for p in text.split(",")] if text.strip() else []


def assemble(lines):
    symbols = {}
    for final in (False, True):
        words = {}
        pc = 0
        sdbd = False
        for number, raw in enumerate(lines, 1):
            try:
                line = strip_comment(raw)
                if not line.strip():
                    continue
                label = None
                if not line[0].isspace():
                    parts = line.split(None, 1)
                    label = parts[0].rstrip(":")
                    line = parts[1] if len(parts) > 1 else ""
                fields = line.split(None, 1)
                op = fields[0].upper() if fields else ""
                rest = fields[1] if len(fields) > 1 else ""
                if op == "EQU":
                    symbols[label] = evaluate(rest, symbols, final)
                    continue
                if label:
                    if not final and label in symbols and symbols[label] != pc:
                        raise Error("label defined twice: " + label)
                    symbols[label] = pc
                if not op:
                    continue
                if op == "ORG":
                    pc = evaluate(rest, symbols, final)
                    continue
                out = encode(op, split_operands(rest), pc, symbols, final)
                # After SDBD an immediate operand is read as two words, low byte first.
                if sdbd and len(out) == 2 and (out[0] & 0x238) == 0x238 and out[0] >= 0x280:
                    out = [out[0], out[1] & 0xFF, (out[1] >> 8) & 0xFF]
                sdbd = op == "SDBD"
                for w in out:
                    if final and pc in words:
                        raise Error("address written twice: $%04X" % pc)
                    words[pc] = w & 0xFFFF
                    pc += 1
            except Error as e:
                raise Error("line %d: %s" % (number, e))
            except (SyntaxError, ZeroDivisionError) as e:
                raise Error("line %d: %s" % (number, e))
    return words


def encode(op, ops, pc, symbols, final):
    ev = lambda t: evaluate(t, symbols, final)
    if op == "DECLE":
        return [ev(o) for o in ops]
    if op == "BIDECLE":
        out = []
        for o in ops:
            v = ev(o)
            out += [v & 0xFF, (v >> 8) & 0xFF]
        return out
    if op in IMPLIED:
        return [IMPLIED[op]]
    if op == "NOP":
        return [0x034]
    if op in ONE_REG:
        return [ONE_REG[op] | reg(ops[0])]
    if op in SHIFTS:
        two = len(ops) > 1 and ev(ops[1]) == 2
        r = reg(ops[0])
        if r > 3:
            raise Error("shifts take R0-R3")
        return [0x040 | SHIFTS[op] << 3 | (4 if two else 0) | r]
    if op in REG_REG:
        return [REG_REG[op] | reg(ops[0]) << 3 | reg(ops[1])]
    if op == "TSTR":
        r = reg(ops[0]); return [0x080 | r << 3 | r]
    if op == "CLRR":
        r = reg(ops[0]); return [0x1C0 | r << 3 | r]
    if op == "JR":
        return [0x080 | reg(ops[0]) << 3 | 7]
    if op in BRANCH:
        target = ev(ops[0])
        after = pc + 2
        if target >= after:
            return [0x200 | BRANCH[op], target - after]
        return [0x220 | BRANCH[op], pc + 1 - target]
    if op in ("J", "JE", "JD", "JSR", "JSRE", "JSRD"):
        if op.startswith("JSR"):
            link = reg(ops[0]) - 4
            if link not in (0, 1, 2):
                raise Error("JSR links through R4, R5 or R6")
            target = ev(ops[1])
            flags = {"JSR": 0, "JSRE": 1, "JSRD": 2}[op]
        else:
            link = 3
            target = ev(ops[0])
            flags = {"J": 0, "JE": 1, "JD": 2}[op]
        return [0x004, link << 8 | (target >> 10) << 2 | flags, target & 0x3FF]
    if op == "PSHR":
        return [0x240 | 6 << 3 | reg(ops[0])]
    if op == "PULR":
        return [0x280 | 6 << 3 | reg(ops[0])]
    if op == "MVO":
        return [0x240 | reg(ops[0]), ev(ops[1])]
    if op == "MVO@":
        return [0x240 | reg(ops[1]) << 3 | reg(ops[0])]
    if op == "MVOI":
        return [0x240 | 7 << 3 | reg(ops[0]), ev(ops[1]) if len(ops) > 1 else 0]
    for base, code in MEMORY.items():
        if op == base:
            return [code | reg(ops[1]), ev(ops[0])]
        if op == base + "@":
            return [code | reg(ops[0]) << 3 | reg(ops[1])]
        if op == base + "I" or (base == "MVI" and op == "MVII"):
            return [code | 7 << 3 | reg(ops[1]), ev(ops[0])]
    raise Error("unknown instruction " + op)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-o", required=True)
    parser.add_argument("--intellicart", action="store_true")
    parser.add_argument("source")
    args = parser.parse_args()
    try:
        with open(args.source) as f:
            words = assemble(f.read().splitlines())
    except Error as e:
        sys.exit("%s: %s" % (args.source, e))
    if not words:
        sys.exit(args.source + ": nothing assembled")
    out = bytearray()
    if args.intellicart:
        pages = sorted({a >> 8 for a in words})
        runs = []
        for p in pages:
            if runs and runs[-1][1] == p - 1:
                runs[-1][1] = p
            else:
                runs.append([p, p])
        out += bytes([0xA8, len(runs), len(runs) ^ 0xFF])
        for first, last in runs:
            out += bytes([first, last])
            for a in range(first << 8, (last << 8) + 256):
                w = words.get(a, 0)
                out += bytes([w >> 8, w & 0xFF])
            out += b"\0\0"  # the check word, which the loader does not read
    else:
        for a in range(min(words), max(words) + 1):
            w = words.get(a, 0)
            out += bytes([w >> 8, w & 0xFF])
    with open(args.o, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
