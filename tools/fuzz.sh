#!/bin/sh
# Runs each fuzz target for SECONDS, side by side, on a corpus seeded from the
# fixture sites and the starter site. Fails when any target finds a crash or
# a hang; the input that found it is kept under BUILD/artifacts/.
# Meanwhile, given builds of the site tests, it builds SITES random sites of
# the differential test from seed SEED in the first, and a tenth of them in
# each other (a sanitizers' build, ten times slower); a site whose builds
# disagree is kept under that build's differential/ folder.
# Usage: tools/fuzz.sh BUILD SECONDS [SEED SITES TESTS_BUILD...]
set -eu
build=$1
seconds=$2
shift 2
corpus=$build/corpus
mkdir -p "$corpus/config" "$corpus/data" "$corpus/tag" "$corpus/fill" "$corpus/posts" "$corpus/html" "$build/artifacts"

# Names may hold spaces: read them a line at a time.
n=0
find tests/sites examples -type f -name '*.json' | while IFS= read -r file; do
  n=$((n + 1))
  case "$file" in
    */pavimeroConfig.json) cp "$file" "$corpus/config/seed-$n" ;;
    *) cp "$file" "$corpus/data/seed-$n"; cp "$file" "$corpus/fill/seed-$n" ;;
  esac
done
find tests/sites examples -type f -name '*.html' -size -64k | while IFS= read -r file; do
  n=$((n + 1))
  grep -a 'pavimero-template' "$file" | head -n 1 > "$corpus/tag/page-$n" || true
  cp "$file" "$corpus/fill/page-$n"
  cp "$file" "$corpus/html/page-$n"
done

# Posts one at a time, and the posts of each folder one after another.
find tests/sites examples -type f -name '*.md' | while IFS= read -r file; do
  n=$((n + 1))
  cp "$file" "$corpus/posts/post-$n"
done
find tests/sites examples -type d | while IFS= read -r folder; do
  n=$((n + 1))
  set -- "$folder"/*.md
  [ -f "$1" ] || continue
  for post in "$@"; do cat "$post"; printf '\n====\n'; done > "$corpus/posts/folder-$n"
done

cp fuzz/seeds/fill/* "$corpus/fill/"
cp fuzz/seeds/tag/* "$corpus/tag/"
cp fuzz/seeds/posts/* "$corpus/posts/"
cp fuzz/seeds/html/* "$corpus/html/"

status=0
pids=""
# A leak inside libfyaml is the library's; every other leak stops the run.
export LSAN_OPTIONS="suppressions=$(pwd)/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
for target in config data tag fill posts html; do
  dict=""
  [ -f "fuzz/$target.dict" ] && dict="-dict=fuzz/$target.dict"
  # shellcheck disable=SC2086
  "$build/fuzz_$target" $dict -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$corpus/$target" > "$build/fuzz_$target.log" 2>&1 &
  pids="$pids $!"
done
if [ $# -ge 3 ]; then
  seed=$1
  sites=$2
  shift 2
  for tests in "$@"; do
    echo "random sites $seed to $((seed + sites - 1)) in $tests"
    (cd "$tests" && PAVIMERO_DIFF_SEEDS="$seed:$sites" PAVIMERO_DIFF_EDITS="${FUZZ_EDITS:-8}" \
      ctest -R Differential -j "${JOBS:-8}" \
      --output-on-failure) > "$tests/fuzz_sites.log" 2>&1 || {
      grep -A 8 -E '^seed|Failure' "$tests/fuzz_sites.log" || tail -n 20 "$tests/fuzz_sites.log"
      status=1
    }
    grep -E '% tests passed' "$tests/fuzz_sites.log" || true
    sites=$(((sites + 9) / 10))
  done
fi
for pid in $pids; do wait "$pid" || status=1; done
for target in config data tag fill posts html; do
  echo "fuzz_$target: $(grep -E '^stat::number_of_executed_units' "$build/fuzz_$target.log" | awk '{print $2}') runs," \
    "$(grep -E '^stat::average_exec_per_sec' "$build/fuzz_$target.log" | awk '{print $2}') per second"
  grep -qE 'ERROR|deadly signal|Timeout' "$build/fuzz_$target.log" && { tail -n 40 "$build/fuzz_$target.log"; status=1; }
done
exit $status
