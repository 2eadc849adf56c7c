#!/bin/sh
# One hour of emulated time on the default program, unpaced and headless.
# Prints the memory summaries, the peak resident memory and the log sizes;
# fails on "Leakage detected" or on a stop other than the frame limit.
# SOAK_FIELDS overrides the length (default: one hour of 60 Hz fields).
set -u
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
FIELDS=${SOAK_FIELDS:-216000}
ROOT="$(cd "$BUILD" && pwd)"

"$ROOT/launcher" --headless --unpaced --frames "$FIELDS" "$ROOT/guest/default.exe" >"$ROOT/log/soak-stdout.log" 2>&1 &
pid=$!
peak=0
while kill -0 "$pid" 2>/dev/null; do
    hwm=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status" 2>/dev/null)
    [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
    sleep 0.2
done
wait "$pid"
status=$?

echo "fields: $FIELDS, launcher exit status: $status"
echo "peak resident memory: $peak kB"
echo "memory summaries:"
for log in "$ROOT/log/app-memory.log" "$ROOT/sys/log/ps1/app-usage-memory.log"; do
    echo "  $log:"
    grep -v "^ *$" "$log" | tail -n 3 | sed 's/^/    /'
done
echo "log sizes:"
find "$ROOT/log" "$ROOT/sys/log" -type f -exec du -k {} + | sort -n | sed 's/^/  /'

failed=0
if grep -q "Leakage detected" "$ROOT/log/app-memory.log" "$ROOT/sys/log/ps1/app-usage-memory.log"; then
    echo "FAIL: Leakage detected"
    failed=1
fi
if ! grep -q "run stopped with code 2$" "$ROOT/sys/log/ps1/app-plugin.log"; then
    echo "FAIL: the run did not end at the frame limit: $(grep 'run stopped with code' "$ROOT/sys/log/ps1/app-plugin.log")"
    failed=1
fi
exit $failed
