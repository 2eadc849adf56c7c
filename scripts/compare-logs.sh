#!/bin/sh
# Runs every guest program of a build through two builds' launchers, headless
# for a fixed number of fields, each in a fresh temporary run root, and
# compares what the runs leave: exit status, console output, every log and
# every dump. Made to check that a change of the code's structure changes
# nothing a user sees.
#
#   scripts/compare-logs.sh [-f FRAMES] [-k] [-s] BUILD_A BUILD_B
#
# The programs are the *.exe files of BUILD_A/guest, copied into both run
# roots, so both builds run the same bytes; a run without a program (the boot
# ROM's idle screen) comes first, and two boots of the default program from a
# disc made by tools/mkdisc (cue sheet with raw sectors, and .iso) last. What differs from run to run or from build
# to build without being behaviour is masked before comparing: time stamps,
# host addresses, the host clock's speed and the host-time figures of the
# stop report (native cycles, their shares, GPU command times), the check
# values of the built files, and the source line numbers of log entries (-k
# keeps them). -s also masks allocation sizes, which change when state moves
# between records. Exits 0 when everything matches, 1 with a diff of each
# difference otherwise, 2 on bad arguments.
set -eu

frames=30
keep_lines=0
mask_sizes=0
while getopts f:ks option; do
    case $option in
    f) frames=$OPTARG ;;
    k) keep_lines=1 ;;
    s) mask_sizes=1 ;;
    *) echo "usage: $0 [-f FRAMES] [-k] [-s] BUILD_A BUILD_B" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ $# -ne 2 ]; then
    echo "usage: $0 [-f FRAMES] [-k] [-s] BUILD_A BUILD_B" >&2
    exit 2
fi
build_a=$(cd "$1" && pwd)
build_b=$(cd "$2" && pwd)
for build in "$build_a" "$build_b"; do
    for file in launcher sys/vantrel rom/ourboot; do
        if [ ! -f "$build/$file" ]; then
            echo "$0: $build/$file is missing: build it first" >&2
            exit 2
        fi
    done
done

work=$(mktemp -d /tmp/compare-logs-XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM HUP PIPE

# A run root as the build directory lays it out, with the programs of BUILD_A.
make_root() {
    build=$1
    root=$2
    mkdir -p "$root/log" "$root/sys/log/ps1/data" "$root/rom" "$root/guest"
    cp "$build/launcher" "$root/launcher"
    cp "$build/sys/vantrel" "$root/sys/vantrel"
    cp "$build/rom/ourboot" "$root/rom/scph1001"
    for library in libps null; do
        if [ -f "$build/rom/$library" ]; then cp "$build/rom/$library" "$root/rom/$library"; fi
    done
    cp "$build_a"/guest/*.exe "$root/guest/"
    cp "$work"/disc/DISC.* "$root/"
}

# Text with what varies masked, from standard input to standard output.
normalise() {
    sed -E \
        -e 's#^\[[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\]#[TIME]#' \
        -e 's#0x[0-9a-fA-F]+#0xADDR#g' \
        -e 's#\[[0-9A-F]{12,16}\]#[ADDR]#g' \
        -e 's#^(cpuspeed: )[0-9]+#\1N#' \
        -e 's#(crcsum  : )[0-9A-F-]+#\1CRC#' \
        -e 's#(native-cycles-[a-z]+ :) +[0-9]+ \(.*\)$#\1 N (SHARE)#' \
        -e 's#(native-to-system  :) +[0-9]+ \([0-9]+ max\)$#\1 N (N max)#' \
        -e 's#(GPU\[[0-9A-F]{2}\]:[0-9]+ +tme:)[0-9]+$#\1N#' |
        if [ "$keep_lines" = 1 ]; then cat; else sed -E 's#^(  )[0-9]{4}: #\1LINE: #'; fi |
        if [ "$mask_sizes" = 1 ]; then
            sed -E -e 's#(new|del): (0xADDR )?\[[0-9]+\]#\1: \2[SIZE]#' \
                -e 's#(new|del): [0-9]+ \([0-9]+ KByte\)\.#\1: SIZE.#'
        else cat; fi
}

# Runs one program (or none) in a fresh root of a build; the record of the
# run lands in $work/out/SIDE/NAME.
run_one() {
    build=$1
    side=$2
    name=$3
    program=$4
    root="$work/root-$side"
    rm -rf "$root"
    make_root "$build" "$root"
    out="$work/out/$side/$name"
    mkdir -p "$out"
    status=0
    (cd "$root" && ./launcher --headless --frames "$frames" $program </dev/null \
        >"$out/stdout.txt" 2>"$out/stderr.txt") || status=$?
    echo "$status" >"$out/status.txt"
    for file in stdout.txt stderr.txt; do
        normalise <"$out/$file" >"$out/$file.n"
        mv "$out/$file.n" "$out/$file"
    done
    (cd "$root" && find log sys/log -type f | sort) | while read -r file; do
        mkdir -p "$out/$(dirname "$file")"
        case $file in
        *.dat) cp "$root/$file" "$out/$file" ;;
        *) normalise <"$root/$file" >"$out/$file" ;;
        esac
    done
}

mkdir -p "$work/disc"
if ! "$(dirname "$0")/../tools/mkdisc" "$build_a/guest/default.exe" "$work/disc/DISC" >/dev/null; then
    echo "$0: tools/mkdisc could not make the disc" >&2
    exit 2
fi

names="(none)"
for exe in "$build_a"/guest/*.exe; do
    names="$names $(basename "$exe" .exe)"
done
names="$names (disc-cue) (disc-iso)"

failed=0
for name in $names; do
    case $name in
    "(none)") program="" ;;
    "(disc-cue)") program="--cd DISC.cue" ;;
    "(disc-iso)") program="--cd DISC.iso" ;;
    *) program="guest/$name.exe" ;;
    esac
    run_one "$build_a" a "$name" "$program"
    run_one "$build_b" b "$name" "$program"
    if diff -r "$work/out/a/$name" "$work/out/b/$name" >"$work/diff.txt" 2>&1; then
        echo "same     $name"
    else
        echo "DIFFERS  $name"
        sed -n '1,60p' "$work/diff.txt"
        failed=1
    fi
done
exit $failed
