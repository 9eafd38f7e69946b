#!/usr/bin/python3
"""pyserial against a morvidt-sim port that another client holds: its RFC 2217 client
fails to open, and its raw socket client reads the server's one line of refusal.

usage: pyserial_refused.py HOST:PORT HOLDER
Prints "ok" and exits 0 when both saw the refusal naming HOLDER."""

import sys

import serial


def main():
    address, holder = sys.argv[1], sys.argv[2]
    try:
        port = serial.serial_for_url("rfc2217://" + address, timeout=1)
        port.close()
        print("FAILED: the RFC 2217 client opened a port in use")
        sys.exit(1)
    except serial.SerialException:
        pass

    raw = serial.serial_for_url("socket://" + address, timeout=10)
    try:
        text = raw.read_until(b"\n", 200).decode("ascii", "replace")
    finally:
        raw.close()
    if text != "Port in use by %s\r\n" % holder:
        print("FAILED: the server said %r" % text)
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
