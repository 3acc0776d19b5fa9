#!/usr/bin/env bash
# Ends the servers start_https.sh DIR started.
if [ -f "$1/pid" ]; then kill "$(cat "$1/pid")" 2>/dev/null || true; rm -f "$1/pid"; fi
