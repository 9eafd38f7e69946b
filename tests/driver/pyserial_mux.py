#!/usr/bin/python3
"""pyserial's RFC 2217 client against morvidt-sim's multiplexer, with a frame codec of
its own written from the frame format: command 0xFE to channel 3, control frame 1,
and a damaged frame, which the multiplexer must answer with status 1.

usage: pyserial_mux.py rfc2217://HOST:PORT
Prints the answers' status and data in hex, one frame a line."""

import sys

import serial


def crc16_arc(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def encode(body):
    # body without its length field and CRC
    n = 1 + len(body) + 2
    line = n + (n + 6) // 7
    plain = bytes([line]) + bytes(body)
    crc = crc16_arc(plain)
    plain += bytes([crc & 0xFF, crc >> 8])
    out = bytearray(b"ZUMRA")
    for g in range(0, len(plain), 7):
        group = plain[g:g + 7]
        prefix = 0x80
        for i, b in enumerate(group):
            if b & 0x80:
                prefix |= 1 << (6 - i)
        out.append(prefix)
        out.extend(b | 0x80 for b in group)
    return bytes(out)


def receive(port):
    # Header, then the length from raw bytes 5 and 6, then the rest.
    raw = bytearray()
    while len(raw) < 5:
        b = port.read(1)
        if not b:
            raise SystemExit("FAILED: no header")
        raw += b
        if not b"ZUMRA".startswith(bytes(raw)):
            raw = bytearray(b"Z") if b == b"Z" else bytearray()
    raw += port.read(2)
    n = (raw[6] & 0x7F) | ((raw[5] & 0x40) << 1)
    raw += port.read(n - 2)
    plain = bytearray()
    body = raw[5:]
    for g in range(0, len(body), 8):
        prefix = body[g]
        for i, b in enumerate(body[g + 1:g + 8]):
            plain.append((b & 0x7F) | (0x80 if prefix & (1 << (6 - i)) else 0))
    if crc16_arc(plain) != 0:
        raise SystemExit("FAILED: answer CRC")
    return plain[1], bytes(plain[2:-2])


def main():
    port = serial.serial_for_url(sys.argv[1], baudrate=19200, timeout=10)
    frames = [
        encode([0x22, 4, 0, 0, 0x1B, 0xFE]),  # channel 3, command frame, answer 4
        encode([0x00, 0, 0, 0, 1]),           # control frame 1
    ]
    damaged = bytearray(frames[0])
    damaged[-1] ^= 0x01
    frames.append(bytes(damaged))
    for f in frames:
        port.write(f)
        status, data = receive(port)
        print("%02x %s" % (status, data.hex()))


main()
