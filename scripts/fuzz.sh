#!/bin/sh
# Runs every fuzz target (or those named in FUZZ_TARGETS) for FUZZ_SECONDS
# seconds (default 60) from the regression corpus in fuzz/corpus, with the
# target's dictionary fuzz/dict/TARGET.dict when it has one. Inputs that
# reach new code are merged back into that corpus, inputs that fail a check
# or a sanitizer are kept there too (so the test suite replays them) and
# named on the report; the script fails when any target found a failure.
set -u
cd "$(dirname "$0")/.."
SECONDS_EACH=${FUZZ_SECONDS:-60}
BUILD=${BUILD_FUZZ:-build-fuzz}
JOBS=${JOBS:-$(nproc)}

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null || exit 1
cmake --build "$BUILD" -j "$JOBS" --target fuzz_targets || exit 1

targets=${FUZZ_TARGETS:-$(cd fuzz/corpus && ls)}
failed=0
printf '%-12s %10s %10s %10s %8s\n' target inputs "cov start" "cov end" found
for target in $targets; do
    work="$BUILD/fuzz-work/$target"
    found="$BUILD/fuzz-found/$target"
    rm -rf "$work" "$found"
    mkdir -p "$work" "$found"
    log="$BUILD/fuzz-$target.log"
    dict=""
    [ -f "fuzz/dict/$target.dict" ] && dict="-dict=fuzz/dict/$target.dict"
    "$BUILD/fuzz/fuzz_$target" -max_total_time="$SECONDS_EACH" -max_len=20000 -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 $dict -artifact_prefix="$found/" "$work" "fuzz/corpus/$target" >"$log" 2>&1
    inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    start=$(sed -n 's/.*INITED cov: \([0-9]*\).*/\1/p' "$log" | head -n 1)
    end=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
    count=$(ls "$found" | wc -l)
    printf '%-12s %10s %10s %10s %8s\n' "$target" "${inputs:-?}" "${start:-?}" "${end:-?}" "$count"
    if [ "$count" -gt 0 ]; then
        failed=1
        for file in "$found"/*; do
            cp "$file" "fuzz/corpus/$target/found-$(basename "$file")"
            echo "  $target failed on $(basename "$file") (kept in fuzz/corpus/$target; log: $log)"
        done
    fi
    # Only inputs that reach code the kept corpus does not are added to it.
    "$BUILD/fuzz/fuzz_$target" -merge=1 -max_len=20000 -artifact_prefix="$found/" "fuzz/corpus/$target" "$work" >>"$log" 2>&1
done
exit $failed
