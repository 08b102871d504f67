#!/usr/bin/env python3
"""A fake panel announcer for LAN discovery tests.

Listens on UDP port 21119 and answers every discovery request with the
announcement datagrams it was given. Run it only inside a private network
namespace: the client's request is a broadcast.

    announcer.py ANNOUNCEMENTS.json [--port 21119] [--ready FILE]

ANNOUNCEMENTS.json holds a JSON array; each element is either a JSON value
(sent as its compact JSON text) or {"raw": "text"} (sent as those bytes,
UTF-8). Every received datagram is logged on standard error.
"""
import argparse
import json
import socket
import sys

DISCOVERY_REQUEST = b'{"type":"halvorsync-discover","version":1}'


def datagrams(announcements):
    for item in announcements:
        if isinstance(item, dict) and set(item) == {"raw"}:
            yield item["raw"].encode("utf-8")
        else:
            yield json.dumps(item, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("announcements")
    parser.add_argument("--port", type=int, default=21119)
    parser.add_argument("--ready", help="file written once the socket listens")
    args = parser.parse_args()
    with open(args.announcements, encoding="utf-8") as f:
        replies = list(datagrams(json.load(f)))

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("0.0.0.0", args.port))
    if args.ready:
        with open(args.ready, "w") as f:
            f.write("ready\n")
    while True:
        data, sender = sock.recvfrom(65536)
        print(f"announcer: {len(data)} bytes from {sender[0]}:{sender[1]}", file=sys.stderr, flush=True)
        if data != DISCOVERY_REQUEST:
            continue
        for reply in replies:
            sock.sendto(reply, sender)


if __name__ == "__main__":
    main()
