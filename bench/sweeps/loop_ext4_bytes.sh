#!/usr/bin/env bash
# Bytes that reach the device under a sweep's --out: a small ext4 image on a loop device,
# mounted -o sync so that no write is delayed (and then never made because the file was deleted
# in time), its device's write count (/sys/block/loopN/stat, field 7: sectors of 512 bytes)
# before and after the sweep. Root only; everything is removed at the end.
#   bench/sweeps/loop_ext4_bytes.sh LINESIM SWEEP.yaml [sweep options]
# ON_DEVICE=1 puts the scratch folder on the same device (as every run writing into --out did).
set -euo pipefail
linesim=$(realpath "$1") sweep=$(realpath "$2")
shift 2
work=$(mktemp -d /tmp/loop-ext4.XXXXXX)
img=$work/disk.img mnt=$work/mnt
mkdir -p "$mnt"
truncate -s 512M "$img"
mkfs.ext4 -q "$img"
dev=$(losetup -f --show "$img")
cleanup() {
  umount "$mnt" 2>/dev/null || true
  losetup -d "$dev" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mount -o sync "$dev" "$mnt"
name=$(basename "$dev")
sectors() { awk '{print $7}' "/sys/block/$name/stat"; }
sync
before=$(sectors)
start=$(date +%s.%N)
status=0
extra=()
if [ "${ON_DEVICE:-0}" = 1 ]; then
  extra=(--scratch "$mnt/scratch")
fi
"$linesim" sweep "$sweep" --out "$mnt/o" -q "${extra[@]}" "$@" || status=$?
end=$(date +%s.%N)
sync
after=$(sectors)
runs=$(($(wc -l < "$mnt/o/results.csv") - 1))
echo "exit status $status, $runs runs in $(echo "$end - $start" | bc) s;" \
     "$(( (after - before) * 512 )) bytes written to $dev;" \
     "$(du -sb "$mnt/o" | cut -f1) bytes in --out"
