#!/usr/bin/env bash
# Runs the broadcast end-to-end test inside a private network namespace whose
# only interface is loopback, with 255.255.255.255 routed to it: the request
# datagram reaches the announcer on the same host and nothing else.
#   run_in_private_network.sh BROADCAST_E2E_BINARY ANNOUNCER_SCRIPT
set -euo pipefail

if [[ "${1:-}" != "--inside" ]]; then
  if ! unshare --net true 2>/dev/null; then
    echo "SKIP: cannot create a private network namespace (unshare --net)" >&2
    exit 77
  fi
  exec unshare --net "$0" --inside "$@"
fi
shift
binary=$1
announcer=$2

ip link set lo up
ip route add 255.255.255.255/32 dev lo

work=$(mktemp -d)
trap 'kill "${announcer_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

python3 - "$work/script.json" <<'PY'
import json, sys
def announce(server):
    return json.dumps({"type": "halvorsync-announce", "server": server}, separators=(",", ":"))
replies = [
    {"fill": [5000, " "]},
    {"text": announce({"name": "Lab panel", "panelUrl": "https://lab.example/"})},
    {"text": announce({"name": "Script", "panelUrl": "javascript:alert(1)"})},
    {"text": "{not json"},
    {"text": json.dumps({"type": "halvorsync-other", "server": {"panelUrl": "https://other.example"}})},
    {"text": announce({"name": "Typed wrong", "panelUrl": "https://wrong.example", "port": "8443"})},
    {"text": announce({"name": "Lab panel copy", "panelUrl": "https://lab.example"})},
    {"text": announce({"addresses": ["127.0.0.1"], "apiPort": 21114, "protocol": "http"})},
]
json.dump({"replies": replies}, open(sys.argv[1], "w"))
PY

coproc ANNOUNCER { exec python3 "$announcer" "$work/script.json" "$work/requests.log" --port 21119; }
announcer_pid=$ANNOUNCER_PID
read -r -t 30 port <&"${ANNOUNCER[0]}"
[[ "$port" == 21119 ]] || { echo "announcer did not start" >&2; exit 1; }

expected='[{"name":"Lab panel","url":"https://lab.example","source":"udp"},{"name":"127.0.0.1","url":"http://127.0.0.1:21114","source":"udp"}]'
status=0
"$binary" "$expected" || status=$?

request=$(cat "$work/requests.log" 2>/dev/null || true)
want=$(printf '%s' '{"type":"halvorsync-discover","version":1}' | od -An -tx1 | tr -d ' \n')
if [[ "$request" != "$want" ]]; then
  echo "announcer received '$request', expected one request '$want'" >&2
  status=1
fi
exit $status
