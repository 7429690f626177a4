#!/usr/bin/env bash
# How soon Ctrl-C stops a statement or a script that would run for a long
# time: the goal is at most 0.5 s for every case.
#
#   bench/ctrlc.sh [RUNS] [CLI]   (default 3 runs per case; CLI: a corvane-cli
#                                 to use instead of the Release build this
#                                 script makes)
#
# Each case starts corvane-cli, waits until it has installed its Ctrl-C
# handler and then a further second (so it is deep in its work), sends
# SIGINT and times the span from the signal to the end of the process. The
# cases are the long loops a user can start: content built-ins over a
# 64 GiB sparse file (a hash, contains, contains_regexp over one endless
# line, linecount), regexp_replace over long texts per row and in a script
# loop, a script loop copying a 32 MiB text, a twelve-way join and a
# listing of a real tree hashing every file. It prints each case's median
# and worst latency and whether it met the goal; a case that ended by
# itself before the signal, or with another exit code than 130, is
# reported as such. Not part of the test suite (it times things).
#
# The data lives under bench/work/ctrlc (git-ignored): one sparse file, one
# file of 1 MiB, two scripts.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
cli=${2:-}
work=$PWD/bench/work/ctrlc
mkdir -p "$work/files" "$work/one"

if [ -z "$cli" ]; then
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF \
        -DCORVANE_DESKTOP=OFF >/dev/null
    cmake --build build-bench -j2 --target corvane-cli >/dev/null
    cli=$PWD/build-bench/cli/corvane-cli
fi

[ -f "$work/files/sparse.bin" ] || truncate -s 64G "$work/files/sparse.bin"
[ -f "$work/one/a.txt" ] || head -c $((1 << 20)) /dev/zero | tr '\0' 'a' >"$work/one/a.txt"
cat >"$work/replace.pas" <<'EOF'
interface
function main: integer;
implementation
function main: integer;
var s, t: string;
var i: integer;
begin
  s := 'a';
  for i := 1 to 25 do s := s + s;
  result := 0;
  while true do
  begin
    t := regexp_replace(s, 'a', 'b');
    result := result + length(t);
  end;
end;
end.
EOF
cat >"$work/copy.pas" <<'EOF'
interface
function main: integer;
implementation
function main: integer;
var s, t: string;
var i: integer;
begin
  s := 'a';
  for i := 1 to 25 do s := s + s;
  result := 0;
  while true do
  begin
    t := s + 'x';
    result := result + length(t);
  end;
end;
end.
EOF

sparse="'$work/files/sparse.bin'"
twelve=""
for c in a b c d e f g h i j k l; do
    twelve+="${twelve:+, }'/usr/lib /s' $c"
done
one="'$work/one'"
# One function per case; each replaces its (background) shell with
# corvane-cli, so the signal reaches the program itself.
names=()
add() {
    names+=("$1")
    shift
    eval "case_${#names[@]}() { exec $(printf '%q ' "$@"); }"
}
add "sha256 of a 64 GiB file" "$cli" --format csv "select sha256(path, filename) from $sparse"
add "contains() over 64 GiB" "$cli" --format csv "select contains(path, filename, 'needle') from $sparse"
add "contains_regexp, one 64 GiB line" "$cli" --format csv \
    "select contains_regexp(path, filename, 'x\$') from $sparse"
add "linecount of 64 GiB" "$cli" --format csv "select linecount(path, filename) from $sparse"
add "regexp_replace per row (1 MiB)" "$cli" --format csv \
    "select length(regexp_replace(head(a.path, a.filename, 1048576), 'a', 'bb')) from $one a, $one b, $one c, '/usr/lib /s' d"
add "script: regexp_replace loop, 32 MiB" "$cli" --script "$work/replace.pas" --main main
add "script: copying 32 MiB per turn" "$cli" --script "$work/copy.pas" --main main
add "twelve-way join" "$cli" --format csv "select a.filename, l.size from $twelve"
add "md5 of every file under /usr" "$cli" --format csv "select md5(path, filename) from '/usr /s'"

# True once pid catches SIGINT (corvane-cli installs its handler right
# before it runs).
catches() {
    local mask
    mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$1/status" 2>/dev/null) || return 1
    [ -n "$mask" ] && (((0x$mask >> 1) & 1))
}

printf '%-38s %10s %10s  %s\n' "case" "median ms" "worst ms" "goal 500 ms"
worstAll=0
for k in "${!names[@]}"; do
    lat=()
    note=""
    for ((r = 0; r < runs; r++)); do
        "case_$((k + 1))" >/dev/null 2>"$work/err" &
        pid=$!
        while ! catches "$pid"; do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.01
        done
        sleep 1
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" || true
            note="ended by itself"
            continue
        fi
        t0=$(date +%s%N)
        kill -INT "$pid"
        rc=0
        wait "$pid" || rc=$?
        t1=$(date +%s%N)
        [ "$rc" -eq 130 ] || note="exit code $rc: $(head -c 200 "$work/err")"
        lat+=($(((t1 - t0) / 1000000)))
    done
    if [ ${#lat[@]} -eq 0 ]; then
        printf '%-38s %10s %10s  %s\n' "${names[$k]}" "-" "-" "$note"
        continue
    fi
    sorted=($(printf '%s\n' "${lat[@]}" | sort -n))
    median=${sorted[$((${#sorted[@]} / 2))]}
    worst=${sorted[$((${#sorted[@]} - 1))]}
    if ((worst > worstAll)); then worstAll=$worst; fi
    verdict=$([ "$worst" -le 500 ] && echo ok || echo MISSED)
    printf '%-38s %10d %10d  %s %s\n' "${names[$k]}" "$median" "$worst" "$verdict" "$note"
done
echo "worst of all: $worstAll ms"
