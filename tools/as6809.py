#!/usr/bin/env python3
"""A small two-pass Motorola 6809 assembler of the project's own.

It covers what the project's 6809 programs use: every 6809 instruction with
inherent, immediate, direct (<expr), extended, indexed (offsets, accumulator
offsets, auto increment/decrement, PC-relative, indirect) and relative modes;
labels, EQU/SET, ORG, FCB, FDB, FCC, FCS, RMB, FILL, INCLUDE, IF/ELSE/ENDIF and
-D name=value definitions. Numbers: $hex, 0xhex, %binary, decimal, 'c'.
Output: the bytes from the lowest to the highest address written, gaps filled
with --fill (default 0xFF), optionally padded to --size bytes.

usage: as6809.py [-D name=value]... [-I dir]... [--fill N] [--size N] -o out.bin source.asm
"""
import argparse
import os
import re
import sys

REGS16 = {"D": 0, "X": 1, "Y": 2, "U": 3, "S": 4, "PC": 5, "A": 8, "B": 9, "CC": 10, "DP": 11}
PUSH_BITS = {"CC": 0x01, "A": 0x02, "B": 0x04, "D": 0x06, "DP": 0x08, "X": 0x10, "Y": 0x20, "U": 0x40, "S": 0x40, "PC": 0x80}
INDEX_REG = {"X": 0, "Y": 1, "U": 2, "S": 3}

INHERENT = {
    "NOP": [0x12], "SYNC": [0x13], "DAA": [0x19], "SEX": [0x1D], "RTS": [0x39], "ABX": [0x3A], "RTI": [0x3B],
    "MUL": [0x3D], "SWI": [0x3F], "SWI2": [0x10, 0x3F], "SWI3": [0x11, 0x3F],
}
RMW = {"NEG": 0x00, "COM": 0x03, "LSR": 0x04, "ROR": 0x06, "ASR": 0x07, "ASL": 0x08, "LSL": 0x08, "ROL": 0x09,
       "DEC": 0x0A, "INC": 0x0C, "TST": 0x0D, "JMP": 0x0E, "CLR": 0x0F}
for name, low in RMW.items():
    if name != "JMP":
        INHERENT[name + "A"] = [0x40 + low]
        INHERENT[name + "B"] = [0x50 + low]
BRANCHES = ["BRA", "BRN", "BHI", "BLS", "BCC", "BCS", "BNE", "BEQ", "BVC", "BVS", "BPL", "BMI", "BGE", "BLT", "BGT", "BLE"]
SHORT_BRANCH = {n: 0x20 + i for i, n in enumerate(BRANCHES)}
SHORT_BRANCH.update({"BHS": 0x24, "BLO": 0x25, "BSR": 0x8D})
LONG_BRANCH = {"L" + n: [0x10, 0x20 + i] for i, n in enumerate(BRANCHES)}
LONG_BRANCH.update({"LBRA": [0x16], "LBSR": [0x17], "LBHS": [0x10, 0x24], "LBLO": [0x10, 0x25]})
# name: (prefix, base opcode, immediate bytes or 0 when there is no immediate form)
GENERAL = {
    "SUBA": (None, 0x80, 1), "CMPA": (None, 0x81, 1), "SBCA": (None, 0x82, 1), "SUBD": (None, 0x83, 2),
    "ANDA": (None, 0x84, 1), "BITA": (None, 0x85, 1), "LDA": (None, 0x86, 1), "STA": (None, 0x87, 0),
    "EORA": (None, 0x88, 1), "ADCA": (None, 0x89, 1), "ORA": (None, 0x8A, 1), "ADDA": (None, 0x8B, 1),
    "CMPX": (None, 0x8C, 2), "JSR": (None, 0x8D, 0), "LDX": (None, 0x8E, 2), "STX": (None, 0x8F, 0),
    "SUBB": (None, 0xC0, 1), "CMPB": (None, 0xC1, 1), "SBCB": (None, 0xC2, 1), "ADDD": (None, 0xC3, 2),
    "ANDB": (None, 0xC4, 1), "BITB": (None, 0xC5, 1), "LDB": (None, 0xC6, 1), "STB": (None, 0xC7, 0),
    "EORB": (None, 0xC8, 1), "ADCB": (None, 0xC9, 1), "ORB": (None, 0xCA, 1), "ADDB": (None, 0xCB, 1),
    "LDD": (None, 0xCC, 2), "STD": (None, 0xCD, 0), "LDU": (None, 0xCE, 2), "STU": (None, 0xCF, 0),
    "CMPD": (0x10, 0x83, 2), "CMPY": (0x10, 0x8C, 2), "LDY": (0x10, 0x8E, 2), "STY": (0x10, 0x8F, 0),
    "LDS": (0x10, 0xCE, 2), "STS": (0x10, 0xCF, 0), "CMPU": (0x11, 0x83, 2), "CMPS": (0x11, 0x8C, 2),
}
LEA = {"LEAX": 0x30, "LEAY": 0x31, "LEAS": 0x32, "LEAU": 0x33}
STACK = {"PSHS": 0x34, "PULS": 0x35, "PSHU": 0x36, "PULU": 0x37}
IMM8 = {"ORCC": 0x1A, "ANDCC": 0x1C, "CWAI": 0x3C}


class AsmError(Exception):
    pass


class Assembler:
    def __init__(self, defines, include_dirs):
        self.symbols = dict(defines)
        self.include_dirs = include_dirs
        self.memory = {}
        self.final = False
        self.sizes = {}  # decided operand forms, by source position, kept from the first pass

    def value(self, text):
        text = text.strip()
        if not text:
            raise AsmError("missing expression")

        def number(m):
            t = m.group(0)
            if t.startswith("$"):
                return str(int(t[1:], 16))
            if t.startswith("%"):
                return str(int(t[1:], 2))
            return t

        def char(m):
            return str(ord(m.group(1)))

        expr = re.sub(r"'(.)'?", char, text)
        expr = re.sub(r"\$[0-9A-Fa-f]+|%[01]+", number, expr)
        undefined = []

        def symbol(m):
            name = m.group(0)
            if re.fullmatch(r"0[xX][0-9A-Fa-f]+|\d+", name):
                return name
            if name == "*":
                return str(self.pc)
            key = name.upper()
            if key in self.symbols:
                return str(self.symbols[key])
            undefined.append(name)
            return "0"

        expr = re.sub(r"0[xX][0-9A-Fa-f]+|[A-Za-z_.@][A-Za-z0-9_.@]*|\d+", symbol, expr)
        expr = re.sub(r"(?<![\w)])\*(?![\w(])", str(self.pc), expr)
        if undefined:
            if self.final:
                raise AsmError("undefined symbol " + undefined[0])
            return None
        if not re.fullmatch(r"[0-9\s+\-*/%()&|^~<>]*", expr):
            raise AsmError("bad expression " + text)
        try:
            return int(eval(expr.replace("/", "//"), {"__builtins__": {}}))
        except Exception as e:  # noqa: BLE001
            raise AsmError("bad expression %s (%s)" % (text, e))

    def emit(self, *data):
        for b in data:
            if self.final:
                if not 0 <= self.pc <= 0xFFFF:
                    raise AsmError("address out of range")
                self.memory[self.pc] = b & 0xFF
            self.pc += 1

    def word(self, v):
        self.emit((v >> 8) & 0xFF, v & 0xFF)

    def check8(self, v, signed=False):
        if self.final and not (-128 <= v <= 255):
            raise AsmError("value %d does not fit a byte" % v)
        return v & 0xFF

    def indexed(self, operand, key, extra_before):
        """Returns the postbyte and the offset bytes of an indexed operand."""
        indirect = operand.startswith("[") and operand.endswith("]")
        body = operand[1:-1].strip() if indirect else operand
        ind = 0x10 if indirect else 0
        if "," not in body:  # [address]
            v = self.value(body)
            return [0x9F], self.word_bytes(v or 0)
        offset, reg = body.rsplit(",", 1)
        offset, reg = offset.strip(), reg.strip().upper()
        if reg in ("PCR", "PC"):
            v = self.value(offset)
            form = self.sizes.get(key)
            if form is None:
                form = "16" if v is None else ("8" if -128 <= v - (self.pc + extra_before + 2) <= 127 else "16")
                self.sizes[key] = form
            if form == "8":
                rel = (v or 0) - (self.pc + extra_before + 2)
                if self.final and not -128 <= rel <= 127:
                    raise AsmError("PC-relative offset out of range")
                return [0x8C | ind], [rel & 0xFF]
            rel = (v or 0) - (self.pc + extra_before + 3)
            return [0x8D | ind], self.word_bytes(rel & 0xFFFF)
        auto = None
        for pattern, code in (("++", 0x81), ("+", 0x80)):
            if reg.endswith(pattern):
                reg, auto = reg[: -len(pattern)], code
                break
        else:
            for pattern, code in (("--", 0x83), ("-", 0x82)):
                if reg.startswith(pattern):
                    reg, auto = reg[len(pattern):], code
                    break
        if reg not in INDEX_REG:
            raise AsmError("bad index register " + reg)
        rr = INDEX_REG[reg] << 5
        if auto is not None:
            return [0x80 | rr | auto | ind], []
        up = offset.upper()
        if up == "":
            return [0x84 | rr | ind], []
        if up in ("A", "B", "D"):
            return [0x80 | rr | {"A": 0x06, "B": 0x05, "D": 0x0B}[up] | ind], []
        v = self.value(offset)
        form = self.sizes.get(key)
        if form is None:
            if v is None:
                form = "16"
            elif -16 <= v <= 15 and not indirect:
                form = "5"
            elif -128 <= v <= 127:
                form = "8"
            else:
                form = "16"
            self.sizes[key] = form
        v = v or 0
        if form == "5":
            return [rr | (v & 0x1F)], []
        if form == "8":
            return [0x88 | rr | ind], [self.check8(v)]
        return [0x89 | rr | ind], self.word_bytes(v & 0xFFFF)

    @staticmethod
    def word_bytes(v):
        return [(v >> 8) & 0xFF, v & 0xFF]

    def general(self, prefix, base, imm, operand, key):
        pre = [prefix] if prefix else []
        if operand.startswith("#"):
            if not imm:
                raise AsmError("no immediate form")
            v = self.value(operand[1:])
            v = 0 if v is None else v
            self.emit(*pre, base)
            if imm == 1:
                self.emit(self.check8(v))
            else:
                self.word(v & 0xFFFF)
            return
        if operand.startswith("<"):
            v = self.value(operand[1:])
            self.emit(*pre, base + 0x10, (v or 0) & 0xFF)
            return
        if "," in operand or (operand.startswith("[") and operand.endswith("]")):
            post, rest = self.indexed(operand, key, len(pre) + 1)
            self.emit(*pre, base + 0x20, *post, *rest)
            return
        v = self.value(operand.lstrip(">"))
        self.emit(*pre, base + 0x30)
        self.word((v or 0) & 0xFFFF)

    def instruction(self, op, operand, key):
        if op in INHERENT:
            self.emit(*INHERENT[op])
        elif op in SHORT_BRANCH:
            v = self.value(operand)
            rel = (v if v is not None else self.pc + 2) - (self.pc + 2)
            if self.final and not -128 <= rel <= 127:
                raise AsmError("branch out of range")
            self.emit(SHORT_BRANCH[op], rel & 0xFF)
        elif op in LONG_BRANCH:
            code = LONG_BRANCH[op]
            v = self.value(operand)
            rel = (v if v is not None else 0) - (self.pc + len(code) + 2)
            self.emit(*code)
            self.word(rel & 0xFFFF)
        elif op in RMW:
            low = RMW[op]
            if operand.startswith("<"):
                self.emit(low, (self.value(operand[1:]) or 0) & 0xFF)
            elif "," in operand or operand.startswith("["):
                post, rest = self.indexed(operand, key, 1)
                self.emit(0x60 + low, *post, *rest)
            else:
                self.emit(0x70 + low)
                self.word((self.value(operand.lstrip(">")) or 0) & 0xFFFF)
        elif op in GENERAL:
            self.general(*GENERAL[op], operand, key)
        elif op in LEA:
            post, rest = self.indexed(operand, key, 1)
            self.emit(LEA[op], *post, *rest)
        elif op in STACK:
            mask = 0
            for r in filter(None, (x.strip().upper() for x in operand.split(","))):
                if r not in PUSH_BITS:
                    raise AsmError("bad register " + r)
                mask |= PUSH_BITS[r]
            self.emit(STACK[op], mask)
        elif op in ("TFR", "EXG"):
            regs = [x.strip().upper() for x in operand.split(",")]
            if len(regs) != 2 or any(r not in REGS16 for r in regs):
                raise AsmError("bad register pair")
            self.emit(0x1F if op == "TFR" else 0x1E, REGS16[regs[0]] << 4 | REGS16[regs[1]])
        elif op in IMM8:
            if not operand.startswith("#"):
                raise AsmError(op + " takes an immediate byte")
            self.emit(IMM8[op], self.check8(self.value(operand[1:]) or 0))
        else:
            raise AsmError("unknown instruction " + op)

    def strings(self, operand):
        out = []
        for m in re.finditer(r'"([^"]*)"|/([^/]*)/|([^,]+)', operand):
            if m.group(1) is not None or m.group(2) is not None:
                out.extend(ord(c) for c in (m.group(1) if m.group(1) is not None else m.group(2)))
            elif m.group(3).strip():
                out.append(self.value(m.group(3)) or 0)
        return out

    def split_operands(self, operand):
        parts, depth, quote, cur = [], 0, None, ""
        for c in operand:
            if quote:
                cur += c
                if c == quote:
                    quote = None
            elif c in "\"'":
                quote = c if c == '"' else None
                cur += c
            elif c == "," and depth == 0:
                parts.append(cur)
                cur = ""
            else:
                depth += c == "("
                depth -= c == ")"
                cur += c
        parts.append(cur)
        return [p.strip() for p in parts]

    def run_file(self, path, conds):
        with open(path) as f:
            lines = f.read().splitlines()
        for number, raw in enumerate(lines, 1):
            key = (path, number)
            try:
                self.line(raw, key, conds, os.path.dirname(path))
            except AsmError as e:
                raise AsmError("%s:%d: %s" % (path, number, e))

    def line(self, raw, key, conds, here):
        text = self.strip_comment(raw)
        if not text.strip() or text.lstrip().startswith("*"):
            return
        m = re.match(r"^([A-Za-z_.@][\w.@]*)?:?\s*(.*)$", text)
        label, rest = (m.group(1), m.group(2)) if not text[0].isspace() else (None, text.strip())
        parts = rest.split(None, 1)
        op = parts[0].upper() if parts else ""
        operand = parts[1].strip() if len(parts) > 1 else ""
        active = all(conds)
        if op == "IF":
            conds.append(active and bool(self.value(operand)))
            return
        if op == "ELSE":
            conds[-1] = not conds[-1] and all(conds[:-1])
            return
        if op == "ENDIF":
            conds.pop()
            return
        if not active:
            return
        if op in ("EQU", "SET", "="):
            v = self.value(operand)
            if label:
                if v is None and self.final:
                    raise AsmError("undefined value for " + label)
                self.symbols[label.upper()] = v if v is not None else 0
            return
        if label:
            name = label.upper()
            if self.final and name in self.symbols and self.symbols[name] != self.pc and name not in self.first_pass:
                raise AsmError("label %s defined twice" % label)
            self.symbols[name] = self.pc
            if not self.final:
                self.first_pass.add(name)
        if not op:
            return
        if op == "ORG":
            self.pc = self.value(operand)
        elif op == "FCB":
            for p in self.split_operands(operand):
                self.emit(self.check8(self.value(p) or 0))
        elif op == "FDB":
            for p in self.split_operands(operand):
                self.word((self.value(p) or 0) & 0xFFFF)
        elif op in ("FCC", "FCS"):
            data = self.strings(operand)
            if op == "FCS" and data:
                data[-1] |= 0x80
            self.emit(*data)
        elif op == "RMB":
            self.pc += self.value(operand)
        elif op == "FILL":
            value, count = self.split_operands(operand)
            v, n = self.value(value) or 0, self.value(count)
            if n is None:
                raise AsmError("FILL needs a known count")
            self.emit(*([v] * n))
        elif op == "INCLUDE":
            name = operand.strip('"')
            for d in [here] + self.include_dirs:
                p = os.path.join(d, name)
                if os.path.exists(p):
                    self.run_file(p, conds)
                    return
            raise AsmError("cannot find " + name)
        elif op == "END":
            return
        else:
            self.instruction(op, operand, key)

    @staticmethod
    def strip_comment(raw):
        """Cuts a ; comment, but not a ; inside "text" or a character constant 'c'."""
        out, quote, i = "", False, 0
        while i < len(raw):
            c = raw[i]
            if c == '"':
                quote = not quote
            elif c == "'" and not quote and i + 1 < len(raw):
                out += raw[i:i + 2]
                i += 2
                continue
            if c == ";" and not quote:
                break
            out += c
            i += 1
        return out.rstrip()

    def assemble(self, path):
        self.first_pass = set()
        for final in (False, True):
            self.final = final
            self.pc = 0
            self.memory = {}
            self.run_file(path, [True])
        return self.memory


def main():
    ap = argparse.ArgumentParser(description="6809 assembler")
    ap.add_argument("source")
    ap.add_argument("-o", "--output", required=True)
    ap.add_argument("-D", action="append", default=[])
    ap.add_argument("-I", action="append", default=[])
    ap.add_argument("--fill", default="0xFF")
    ap.add_argument("--size", default=None)
    ap.add_argument("--base", default=None, help="first address of the output (default: the lowest written)")
    args = ap.parse_args()
    defines = {}
    for d in args.D:
        name, _, value = d.partition("=")
        defines[name.upper()] = int(value or "1", 0)
    asm = Assembler(defines, args.I)
    try:
        memory = asm.assemble(args.source)
    except AsmError as e:
        sys.exit("as6809: %s" % e)
    if not memory:
        sys.exit("as6809: nothing assembled")
    lo = int(args.base, 0) if args.base else min(memory)
    hi = max(memory) + 1
    if args.size:
        hi = lo + int(args.size, 0)
        if max(memory) >= hi or min(memory) < lo:
            sys.exit("as6809: program does not fit in %s bytes from $%04X" % (args.size, lo))
    fill = int(args.fill, 0)
    out = bytes(memory.get(a, fill) for a in range(lo, hi))
    with open(args.output, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
