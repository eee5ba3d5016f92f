#!/usr/bin/env bash
# The merge of a night of per-file statistics documents against an older
# build: DOCS documents (default 1000), each the `-p --json --no-image`
# document of one mvgen file of 200,000 packets (hit tallies included,
# about 1.2 MB) under its own file name; `--merge --json` and `--merge`
# (the text report) of all of them, in pairs in the same rounds; then the
# peak memory of each build's merge (GNU time's maximum resident size).
# The two builds' outputs are compared byte for byte first.
#
#   BASELINE=path/to/other-build bench/bench_merge_many.sh [build-folder]
#
# Environment: BASELINE (required), RUNS (pairs per row, default 5), DOCS.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=pairs.sh
source "$here/pairs.sh"
build=$(realpath "${1:-$here/../build}")
[[ -n ${BASELINE:-} ]] || { echo "set BASELINE to the other build folder" >&2; exit 1; }
old=$(realpath "$BASELINE")/mvscan
bench_programs "$build/mvscan"
runs=${RUNS:-5}
docs=${DOCS:-1000}

work=$(mktemp -d /tmp/bench-merge-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$mvgen" -k toatot -n 200000 -o one.mv >/dev/null
"$mvscan" -p --json --no-image one.mv >one.json
mkdir docs
for ((i = 1; i <= docs; i++)); do
  name=$(printf 'f%05d.mv' "$i")
  sed "s/\"one.mv\"/\"$name\"/" one.json >"docs/$name.json"
done

for args in "--merge --json --no-image" "--merge --no-image"; do
  # shellcheck disable=SC2086 # the options are meant to split
  cmp <("$mvscan" $args docs/*.json) <("$old" $args docs/*.json) ||
    { echo "the builds differ: $args" >&2; exit 1; }
done

pairs_header
pairs "$runs" "--merge --json ($docs)" "$mvscan --merge --json --no-image docs/*.json" \
  "$old --merge --json --no-image docs/*.json"
pairs "$runs" "--merge ($docs)" "$mvscan --merge --no-image docs/*.json" \
  "$old --merge --no-image docs/*.json"
for program in "$mvscan" "$old"; do
  /usr/bin/time -f "peak memory $program: %M KiB" "$program" --merge --json --no-image \
    docs/*.json >/dev/null
done
