#!/usr/bin/env bash
# check_setup.sh <source folder> <scratch folder>
# Runs scripts/setup with stand-ins for the package tools on the PATH: it
# asks apt-get to wait for the package manager's lock, and while another
# program holds the lock it says that it waits.
set -euo pipefail
source="$1"
scratch="$2"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$scratch"
mkdir -p "$scratch/bin"
# Every package is missing; apt-get records how it was called; sudo runs
# its command.
cat >"$scratch/bin/dpkg-query" <<'TOOL'
#!/bin/sh
exit 1
TOOL
cat >"$scratch/bin/apt-get" <<TOOL
#!/bin/sh
echo "\$*" >> "$scratch/apt-get.calls"
TOOL
cat >"$scratch/bin/sudo" <<'TOOL'
#!/bin/sh
exec "$@"
TOOL
chmod +x "$scratch/bin/"*
touch "$scratch/lock"

run_setup() {
    rm -f "$scratch/apt-get.calls"
    PATH="$scratch/bin:$PATH" QUORINDEL_SETUP_LOCK_FILES="$scratch/lock" \
        bash "$source/scripts/setup" --no-tests >"$scratch/out" 2>&1 || fail "setup failed: $(cat "$scratch/out")"
}

# Nobody holds the lock: no word about waiting, and each apt-get call
# still waits for the lock rather than giving up.
run_setup
grep -q "waiting" "$scratch/out" && fail "setup says it waits though nothing holds the lock"
calls="$(cat "$scratch/apt-get.calls")"
[[ "$(grep -c . <<<"$calls")" == 2 ]] || fail "expected two apt-get calls, got: $calls"
while read -r call; do
    [[ "$call" == "-o DPkg::Lock::Timeout=600 "* ]] || fail "apt-get does not wait for the lock: $call"
done <<<"$calls"

# Another program holds the lock: setup names it and says it waits.
# (In a process group of its own, so that ending it ends its sleep too.)
setsid flock "$scratch/lock" sleep 30 &
holder=$!
inode="$(stat -c %i "$scratch/lock")"
for _ in $(seq 50); do
    grep -q ":$inode " /proc/locks && break
    sleep 0.1
done
run_setup
kill -- "-$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
grep -q "the package manager is busy (.*process [0-9]*); waiting up to 10 minutes" "$scratch/out" ||
    fail "setup does not say that it waits: $(cat "$scratch/out")"

[[ $failures -eq 0 ]] || exit 1
echo "setup waits for the package manager's lock"
