#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/ from the simulated device's own
profile (devsim/default.profile): the frames it sends for it, the param.ini
an export of it gives, its state file, and command lines that reach it.

Only needed to regenerate the seeds; the build and the tests do not run it.
The harnesses read their inputs through libFuzzer's FuzzedDataProvider, so a
seed is laid out the way they consume it: texts from the front, numbers and
choices from the back (the last byte first)."""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")

ITEMS_REPLY = b";GET_PARAM.ITEMS_OK_"
VALUES_REPLY = b";GET_PARAM.VALUE_OK_"


def load_profile():
    params = []
    with open(os.path.join(ROOT, "devsim", "default.profile"), "rb") as f:
        for line in f.read().split(b"\n"):
            line = line.split(b"#")[0].strip()
            if not line:
                continue
            name, flags, length, value = line.split(None, 3)
            value = b"" if value == b"-" else bytes.fromhex(value.replace(b" ", b"").decode())
            params.append((name, int(flags), int(length), value))
    return params


def frame(code, text):
    body = b"QKTW" + bytes.fromhex(code) + len(text).to_bytes(2, "big") + text
    lrc = 0
    for b in body:
        lrc ^= b
    return body + bytes([lrc])


def items_text(params):
    return ITEMS_REPLY + b"".join(b"&%s+%d+%d" % (n, f, m) for n, f, m, _ in params)


def values_text(params):
    return VALUES_REPLY + b"".join(b"&%s_%d_" % (n, len(v)) + v for n, _, _, v in params)


def param_ini(params, before=b""):
    lines = [b"[PARAM]"] + [b"%s=%s" % (n, v.hex().encode()) for n, _, _, v in params]
    return before + b"\r\n".join(lines) + b"\r\n"


class Seed:
    """Front: texts in order. Back: numbers and choices in the order the
    harness asks for them (stored reversed at the end)."""

    def __init__(self):
        self.front = b""
        self.back = []

    def text(self, data):  # ConsumeRandomLengthString: "\\" doubled, "\\" + other ends it
        self.front += data.replace(b"\\", b"\\\\") + b"\\x"
        return self

    def raw(self, data):  # ConsumeBytes / ConsumeRemaining
        self.front += data
        return self

    def byte(self, value):  # a choice of up to 256 values (ConsumeBool, small ranges)
        self.back.append(value & 0xFF)
        return self

    def u64(self, value):
        for i in range(8):
            self.back.append((value >> (8 * i)) & 0xFF)
        return self

    def data(self):
        return self.front + bytes(reversed(self.back))


def write(target, name, data):
    directory = os.path.join(CORPUS, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def main():
    params = load_profile()
    shown = [p for p in params if b"_" not in p[0]]
    items = frame("0005", items_text(params))
    values = frame("0006", values_text(params))
    set_ok = frame("0007", b";SET_volume_OK")
    set_err = frame("0007", b";SET_baud_ERR")
    save_ok = frame("0008", b";SAVE_PARAM.VALUE_OK")

    # protocol: receive (1), frames left in (0), then 64-byte raw runs.
    for name, line in [("items-frame", items), ("values-frame", values),
                       ("set-and-save", set_ok + save_ok), ("noise-then-frame", b"QQKT\x00\xff" + set_err)]:
        seed = Seed().byte(1).byte(1)
        for i in range(0, len(line), 64):
            chunk = line[i:i + 64]
            seed.byte(1).byte(len(chunk) - 1).raw(chunk)
        write("protocol", name, seed.data())

    # items-reply: no earlier table (0), then the reply text.
    write("items-reply", "device-items", Seed().byte(0).raw(items_text(params)).data())
    write("items-reply", "earlier-table",
          Seed().byte(2).text(b"volume").text(b"0032").byte(1).text(b"gone").text(b"").byte(0)
          .raw(items_text(params[:4])).data())

    # values-reply, arbitrary payload path (0): the table holds the names.
    seed = Seed().byte(0).byte(len(params[:12]))
    for n, _, _, _ in params[:12]:
        seed.text(n)
    for _ in params[:12]:
        seed.byte(0).byte(0)
    write("values-reply", "device-values", seed.raw(values_text(params)[len(VALUES_REPLY):]).data())
    # well-formed path (1): names and values as the harness makes them.
    seed = Seed().byte(1).text(b"")
    for n, _, _, v in shown[:6]:
        seed.text(n).text(v.replace(b"&", b""))
    write("values-reply", "well-formed", seed.data())

    # sequencer: empty table, no import, port COM7 usable, then a read
    # (button 1002) answered by the device's own frames; and a submit of
    # "volume" answered by set, save, items and values.
    def sequencer_seed(table, start, replies):
        seed = Seed().byte(len(table))
        for n, f, v, pending in table:
            seed.text(n).byte(f).byte(0).text(v).byte(pending)
        seed.u64(0).text(b"").byte(0).byte(1).byte(start)
        for reply in replies:
            seed.byte(0).text(reply)
        return seed.data()

    write("sequencer", "read", sequencer_seed([], 0, [items, values]))
    write("sequencer", "submit", sequencer_seed([(b"volume", 3, b"\x00\x33", 1)], 1,
                                                [set_ok, save_ok, items, values]))
    write("sequencer", "refused-write", sequencer_seed([(b"baud", 3, b"\x00\x01", 1)], 1, [set_err]))

    # ini-file: section PARAM (1), key, value, no other pairs (0), content.
    ini = param_ini(params[:8], b"; exported by varnel\r\n[OTHER]\r\nkeep=1\r\n")
    write("ini-file", "param-ini", Seed().byte(1).text(b"addr").text(b"0a").byte(0).raw(ini).data())
    write("ini-file", "new-key", Seed().byte(1).text(b"Volume").text(b" 0064 ").byte(0)
          .raw(b"[param]\r\nVOLUME=0032\r\n\r\n[x]\r\na=b").data())

    # param-file: the device's table, then an existing file.
    def param_file_seed(table, existing):
        seed = Seed().byte(len(table))
        for n, f, _, v in table:
            seed.text(n).byte(f).byte(0).text(v).byte(0)
        return seed.raw(existing).data()

    write("param-file", "device-table", param_file_seed(params[:10], b""))
    write("param-file", "onto-existing", param_file_seed(params[:6], ini))

    # value-text: conversion (0), editor (1, stored lower case), typed text (2).
    for n, _, _, v in params:
        if n in (b"location", b"devname", b"relaymap", b"calib", b"baud"):
            write("value-text", n.decode() + "-bytes", Seed().byte(0).raw(v).data())
            write("value-text", n.decode() + "-editor", Seed().byte(1).byte(0).raw(v).data())
    write("value-text", "typed", Seed().byte(2).raw("站点\n名称\r\u240a".encode()).data())

    with open(os.path.join(ROOT, "devsim", "default.profile"), "rb") as f:
        write("devsim-profile", "default.profile", f.read())
    write("devsim-profile", "small.profile", b"addr 3 1 07\nnote 3 16 -\n# c\nfwver 1 16 56 31\n")
    state = b"# varnel-devsim state\n" + b"".join(
        b"%s %s\n" % (n, v.hex().encode() if v else b"-") for n, _, _, v in params[:8])
    write("devsim-state", "stored", state)
    write("devsim-state", "odd-lines", b"addr 0a\nbaud 0001c2\ndevname - extra\nnone 00\n")

    # cli-args: words as free text (choice 0 each).
    for name, words in [("read", [b"read", b"COM9"]),
                        ("set", [b"--trace", b"set", b"com9", b"addr=0a", b"devname=56 4e"]),
                        ("timeout", [b"--timeout", b"20", b"export", b"COM3", b"backup.ini"]),
                        ("import", [b"import", b"--", b"COM199", b"-line.ini"])]:
        seed = Seed()
        for w in words:
            seed.byte(0).text(w)
        write("cli-args", name, seed.data())

    # com-names: two links (count 2; name and target as free text), a word,
    # a path to look up.
    write("com-names", "links", Seed().byte(2)
          .byte(0).text(b"com5").byte(0).text(b"/dev/ttyUSB2").byte(1)
          .byte(0).text(b"com60").byte(0).text(b"/dev/ttyS3").byte(1)
          .text(b"com60").byte(0).text(b"/dev/ttyUSB2").data())
    write("com-names", "plain", Seed().byte(0).text(b"com7").byte(0).text(b"/dev/ttyACM1").data())

    # description: the shipped description of the simulated device alone,
    # and followed by "#####" and, for each parameter in its order, the
    # language (English), a value of free length (the device's) and a typed
    # text to write; and a small description of every type.
    with open(os.path.join(ROOT, "descriptions", "data", "descriptions", "varnel-rtu-01.json"),
              "rb") as f:
        shipped = f.read()
    write("description", "varnel-rtu-01.json", shipped)
    typed = [b"9600", b"248", "站".encode("gbk"), "上海".encode(), b"10.0.0.1", b"70000 s",
             b"33", b"r2={mode=follow}", b"", b"mqtt://x", b"V2", b"", b"00", b"ff"]
    seed = Seed().raw(shipped + b"\n#####\n")
    for (name, _, _, value), text in zip(params, typed):
        seed.byte(1).byte(0).text(value).text(text)
    write("description", "varnel-rtu-01-values", seed.data())
    every_type = b"""{"version": 1, "parameters": [
 {"name": "u", "type": "uint16", "endian": "little", "units": "s", "min": 1, "max": 3600, "step": 1},
 {"name": "i", "type": "int32", "scale": 0.01, "decimalPlaces": 2},
 {"name": "f", "type": "float32", "min": -1.5, "max": 1e6},
 {"name": "b", "type": "bool", "size": 2},
 {"name": "e", "type": "enum", "values": [{"value": 0, "description": {"zh": "\u81ea\u52a8", "en": "auto"}},
                                          {"value": 7, "description": "off"}], "default": "off"},
 {"name": "m", "type": "bitmask", "size": 2, "bits": [{"index": 0, "description": "alarm"},
                                                    {"index": 9, "description": "relay"}]},
 {"name": "a", "type": "ipv4", "default": "192.168.1.100"},
 {"name": "h", "type": "mac", "endian": "little"},
 {"name": "t", "type": "text", "encoding": "utf-8", "size": 8, "padding": "space"},
 {"name": "x", "type": "hex", "size": 4},
 {"name": "s", "type": "struct", "size": 8, "fields": [
   {"name": "k", "offset": 0, "type": "uint8"},
   {"name": "n", "offset": 1, "type": "text", "size": 3, "encoding": "ascii"},
   {"name": "p", "offset": 5, "type": "struct", "fields": [{"name": "y", "offset": 1, "type": "int8"}]}]}
]}"""
    seed = Seed().raw(every_type + b"\n#####\n")
    for value, text in [(b"\x3c\x00", b"60s"), (b"\xff\xff\xff\x9c", b"-1.00"),
                        (b"\x3f\xc0\x00\x00", b"1.5"), (b"\x00\x01", b"on"),
                        (b"\x07", "\u81ea\u52a8".encode()), (b"\x02\x01", b"alarm|relay"),
                        (b"\xc0\xa8\x01\x64", b"10.1.2.3"), (b"\x00\x1a\x2b\x3c\x4d\x5e", b"00-11-22-33-44-55"),
                        (b"AB      ", b"A B"), (b"\x01\x02", b"0a 0b"),
                        (b"\x05AB\x00\x00\x00\xfe\x00", b"k=1; n=xy; p={y=-3}")]:
        seed.byte(1).byte(0).text(value).text(text)
    write("description", "every-type", seed.data())
    write("description", "not-json", b'{"version": 1,\n  "parameters": [ x ]}')
    write("description", "bad-parameters", b"""{"version": 1, "parameters": [
 {"name": "a", "type": "uint24"}, {"name": "b", "type": "uint8", "min": "1"},
 {"name": "c", "type": "text", "min": 1}, {"name": "d", "type": "enum"}, {"name": "a", "type": "hex"}]}""")
    return 0


if __name__ == "__main__":
    sys.exit(main())
