# Counts test cases: a gtest program counts its own cases (results/<name>.xml),
# any other CTest test counts as one.
# summary_counts <build dir> -> prints "<passed> <failed>"
summary_counts() {
  local build="$1" junit="$1/results/ctest.xml"
  local passed=0 failed=0 name status xml tests failures errors
  [[ -f "$junit" ]] || { echo "0 1"; return; }
  while read -r name status; do
    xml="$build/results/$name.xml"
    if [[ -f "$xml" ]]; then
      read -r tests failures errors < <(sed -n 's/.*<testsuites tests="\([0-9]*\)" failures="\([0-9]*\)" disabled="[0-9]*" errors="\([0-9]*\)".*/\1 \2 \3/p' "$xml" | head -n 1)
      tests=${tests:-0} failures=${failures:-0} errors=${errors:-0}
      passed=$((passed + tests - failures - errors))
      failed=$((failed + failures + errors))
      # A program that crashed after its cases passed still fails.
      if [[ "$status" != "run" && $failures -eq 0 && $errors -eq 0 ]]; then failed=$((failed + 1)); fi
    elif [[ "$status" == "run" ]]; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
    fi
  done < <(sed -n 's/.*<testcase name="\([^"]*\)".*status="\([a-z]*\)".*/\1 \2/p' "$junit")
  echo "$passed $failed"
}

# Counts of a JUnit file whose root <testsuites> carries the totals (as
# Playwright writes it); a missing file counts as one failure.
# junit_counts <file> -> prints "<passed> <failed>"
junit_counts() {
  local junit="$1" tests failures errors skipped
  [[ -f "$junit" ]] || { echo "0 1"; return; }
  local root
  root=$(grep -o '<testsuites[^>]*>' "$junit" | head -n 1)
  tests=$(sed -n 's/.* tests="\([0-9]*\)".*/\1/p' <<<"$root")
  failures=$(sed -n 's/.* failures="\([0-9]*\)".*/\1/p' <<<"$root")
  errors=$(sed -n 's/.* errors="\([0-9]*\)".*/\1/p' <<<"$root")
  skipped=$(sed -n 's/.* skipped="\([0-9]*\)".*/\1/p' <<<"$root")
  tests=${tests:-0} failures=${failures:-0} errors=${errors:-0} skipped=${skipped:-0}
  echo "$((tests - failures - errors - skipped)) $((failures + errors))"
}
