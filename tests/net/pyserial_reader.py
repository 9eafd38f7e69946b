#!/usr/bin/python3
"""pyserial's RFC 2217 client against morvidt-sim's card reader: the modem-line
loop-back, a status request and a block read by hand, with the parity switched
between command bytes (odd) and data bytes (even).

usage: pyserial_reader.py rfc2217://HOST:PORT EXPECTED_BLOCK_931_HEX
Prints "ok" and exits 0 when everything matched."""

import sys
import time

import serial

ACK = b"\x06"


def fail(what):
    print("FAILED:", what)
    sys.exit(1)


def lines_follow(port):
    # The reader loops RTS back to CTS and DTR back to RI; the server reports the
    # change shortly after.
    for rts, dtr in ((False, True), (True, True), (True, False), (True, True)):
        port.rts = rts
        port.dtr = dtr
        # Generous: only that the report came at all.
        deadline = time.monotonic() + 20
        while (port.cts, port.ri) != (rts, dtr):
            if time.monotonic() > deadline:
                fail("lines rts=%s dtr=%s, cts=%s ri=%s" % (rts, dtr, port.cts, port.ri))
            time.sleep(0.01)


def parity(port, wanted):
    # Each change waits for the server's answers: only change what differs.
    if port.parity != wanted:
        port.parity = wanted


def command(port, byte, purge=True):
    if purge:
        port.reset_input_buffer()
    parity(port, serial.PARITY_ODD)
    port.write(bytes([byte]))


def data(port, payload):
    parity(port, serial.PARITY_EVEN)
    port.write(payload)


def main():
    url, expected = sys.argv[1], bytes.fromhex(sys.argv[2])
    port = serial.serial_for_url(url, baudrate=19200, bytesize=8, parity=serial.PARITY_ODD,
                                 stopbits=1, timeout=10)
    try:
        lines_follow(port)

        command(port, 0x01)
        status = port.read(1)
        if status != b"\x0f":
            fail("status %r" % status)

        # A command with the wrong parity is a line error to the reader: no answer.
        port.parity = serial.PARITY_EVEN
        port.timeout = 0.3
        port.write(b"\x01")
        if port.read(1) != b"":
            fail("the reader answered a command sent with even parity")
        port.timeout = 10

        command(port, 0x04)
        if port.read(1) != ACK:
            fail("no ACK to the read command")
        wire = 931 + 60
        data(port, bytes([wire & 0xFF, wire >> 8, 30]))
        if port.read(1) != ACK:
            fail("no ACK to the address")
        block = b""
        for _ in range(30):
            command(port, 0x05, purge=False)
            block += port.read(1)
        if block != expected:
            fail("block %s, expected %s" % (block.hex(), expected.hex()))
    finally:
        port.close()
    print("ok")


if __name__ == "__main__":
    main()
