# varnel-devsim parameter profile: the parameters the simulated device
# reports, in the order it reports them.
#
# One parameter a line, fields separated by blanks:
#
#     name  flags  max-length  value
#
#   name        what the device calls it; 1-39 bytes, no blanks, no "&" or "+"
#               (they separate the reply's entries and fields). Avoid "_":
#               the host reads a name in the values reply up to its first "_".
#   flags       decimal bit set: 1 the host shows it, 2 the host may write it
#               (3 = shown and writable, 1 = read-only, 0 = hidden)
#   max-length  the most bytes a value may hold, decimal, 0-4096
#   value       initial bytes in hex, both letter cases, blanks between digits
#               allowed; "-" for no bytes; at most max-length bytes
#
# "#" starts a comment that runs to the end of the line; blank lines are
# skipped. A bad line is reported as file:line and the device refuses to
# start. Values written by the host and stored (#SAVE_PARAM.VALUE) go to the
# state file, which is laid over this profile at the next start.
#
# name      flags  max  value

# Line settings: 115200 baud as four big-endian bytes (zero bytes inside).
baud        3      4    0001c200
addr        3      1    07
# "Varnel-RTU-01" in ASCII.
devname     3      32   5661726e656c2d5254552d3031
# "上海浦东110kV站" in GBK, the code page of the host's text view.
location    3      32   c9cfbaa3c6d6b6ab 3131306b56d5be
ip          3      4    c0a80164
interval    3      2    003c
volume      3      2    0032
# Both a zero byte and a 0x26 ("&"): the device sends the bytes as they are;
# the host's values parser ends the value at the 0x26.
relaymap    3      6    01 00 26 02 00 03
# Nothing stored yet: an empty value.
note        3      16   -
# A long text value (65 of 128 bytes): the broker address
# "mqtt://iot.varnel.example:8883/devices/varnel-rtu-01/telemetry/v1".
server      3      128  6d7174743a2f2f69 6f742e7661726e65 6c2e6578616d706c 653a383838332f64 6576696365732f76 61726e656c2d7274 752d30312f74656c 656d657472792f76 31

# Read-only: firmware version "V1.1.3" and serial number "VN2026A0001234".
fwver       1      16   56312e312e33
sn          1      16   564e323032364130303031323334
# Read-only, 64 bytes of calibration data.
calib       1      64   094062d9e939b44e 22e36d5f34dde5ce a09400a72a889474 1ad6e4e8ee3a785d 62235b0c27a2c431 20d8584731143f4f 54dcf6b68236d204 d002ad1b53f5b575

# Hidden (flags 0): reported to the host, not shown in its tree.
factory     0      8    a55a0102 0000ffee
