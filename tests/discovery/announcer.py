#!/usr/bin/env python3
"""A scripted panel announcer for the discovery tests.

announcer.py SCRIPT LOG [--port N]

Binds UDP 0.0.0.0 on the given port (default: a free one; only loopback
traffic reaches it in the tests, or a private network namespace). For every
datagram it receives it appends the datagram's hex to LOG, then answers the
sender with each reply of SCRIPT, a JSON object {"replies": [R...]} where R is
  {"text": "..."} (sent as UTF-8), {"hex": "..."} (raw bytes),
  {"fill": [count, "c"]}, optionally with "delay" (seconds before it).
The port is printed on the first line of standard output.
"""
import json
import socket
import sys
import time


def payload(reply):
    if "hex" in reply:
        return bytes.fromhex(reply["hex"])
    if "fill" in reply:
        count, char = reply["fill"]
        return char.encode() * count
    return reply["text"].encode("utf-8")


def main():
    script_path, log_path = sys.argv[1], sys.argv[2]
    port = int(sys.argv[sys.argv.index("--port") + 1]) if "--port" in sys.argv else 0
    with open(script_path) as f:
        replies = json.load(f)["replies"]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("0.0.0.0", port))
    print(sock.getsockname()[1], flush=True)
    while True:
        data, sender = sock.recvfrom(65536)
        with open(log_path, "a") as log:
            log.write(data.hex() + "\n")
        for reply in replies:
            time.sleep(reply.get("delay", 0))
            sock.sendto(payload(reply), sender)


if __name__ == "__main__":
    main()
