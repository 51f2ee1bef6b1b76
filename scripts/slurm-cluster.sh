#!/usr/bin/env bash
# A single-node Slurm cluster on this machine, for trying `linesim sweep --slurm` and for the
# test that checks it: munged, slurmctld and slurmd from Debian's packages, started as plain
# daemons (no systemd), with the configuration from scripts/slurm/slurm.conf.in and every bit
# of state under one folder (build/slurm by default).
#
#   scripts/slurm-cluster.sh start    start the cluster (as root); waits until the node is idle
#   scripts/slurm-cluster.sh stop     cancel its jobs and stop every daemon it started
#   scripts/slurm-cluster.sh status   say whether it is up (exit 0) or not (exit 3)
#   scripts/slurm-cluster.sh env      print the line that points Slurm's commands at it:
#                                     eval "$(scripts/slurm-cluster.sh env)"
#
# Environment: LINESIM_SLURM_DIR (state folder, default <repo>/build/slurm),
# LINESIM_SLURM_PORT (slurmctld's port, default 6817; slurmd uses the next one).
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
state="${LINESIM_SLURM_DIR:-$repo/build/slurm}"
ctld_port="${LINESIM_SLURM_PORT:-6817}"
d_port=$((ctld_port + 1))
conf="$state/slurm.conf"
socket="$state/munge/munge.socket"

die() {
  echo "slurm-cluster: $*" >&2
  exit 1
}

# Whether the process whose id is in file $1 is alive.
alive() {
  [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null
}

# Waits up to $2 tenths of a second for the pid in file $1 to exit.
wait_gone() {
  local pidfile="$1" tenths="$2" pid
  [ -f "$pidfile" ] || return 0
  pid="$(cat "$pidfile")"
  for ((i = 0; i < tenths; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

node_state() {
  SLURM_CONF="$conf" timeout 5 sinfo -h -o %t 2>/dev/null | head -n 1
}

start() {
  [ "$(id -u)" -eq 0 ] || die "must run as root (slurmd starts jobs as their user): sudo $0 start"
  for tool in munged slurmctld slurmd sinfo; do
    command -v "$tool" >/dev/null || die "$tool not found: run scripts/install-deps.sh"
  done
  if alive "$state/slurmctld.pid" && [ "$(node_state)" = idle ]; then
    echo "slurm-cluster: already running (state in $state)"
    return 0
  fi
  stop_quietly

  mkdir -p "$state/munge" "$state/ctld" "$state/spool"
  chmod 700 "$state/munge"
  if [ ! -s "$state/munge/munge.key" ]; then
    head -c 1024 /dev/urandom >"$state/munge/munge.key"
  fi
  chmod 600 "$state/munge/munge.key"
  # munged checks that no one else can write to its folders; root needs --force.
  munged --force --socket="$socket" --key-file="$state/munge/munge.key" \
    --log-file="$state/munge/munged.log" --pid-file="$state/munge/munged.pid" \
    --seed-file="$state/munge/munged.seed" ||
    die "munged did not start; see $state/munge/munged.log"

  local host cpus
  host="$(hostname -s)"
  cpus="$(nproc)"
  sed -e "s|@STATE@|$state|g" -e "s|@HOST@|$host|g" -e "s|@CPUS@|$cpus|g" \
    -e "s|@USER@|$(id -un)|g" -e "s|@CTLD_PORT@|$ctld_port|g" -e "s|@D_PORT@|$d_port|g" \
    "$repo/scripts/slurm/slurm.conf.in" >"$conf"

  # -c: a clean start, no jobs kept from an earlier run of the cluster.
  slurmctld -c -f "$conf" || die "slurmctld did not start; see $state/slurmctld.log"
  slurmd -f "$conf" || die "slurmd did not start; see $state/slurmd.log"

  for ((i = 0; i < 300; i++)); do
    case "$(node_state)" in
      idle)
        echo "slurm-cluster: up, 1 node with $cpus CPUs (state in $state)"
        echo "slurm-cluster: point Slurm's commands at it with: export SLURM_CONF=$conf"
        return 0
        ;;
      down* | drain* | fail*)
        SLURM_CONF="$conf" scontrol update nodename="$host" state=resume 2>/dev/null || true
        ;;
    esac
    sleep 0.1
  done
  die "the node did not become idle in 30 s; see $state/slurmctld.log and $state/slurmd.log"
}

# Stops whatever is left of a cluster in $state, saying nothing.
stop_quietly() {
  if [ -f "$conf" ] && alive "$state/slurmctld.pid"; then
    local jobs
    jobs="$(SLURM_CONF="$conf" timeout 5 squeue -h -o %A 2>/dev/null || true)"
    if [ -n "$jobs" ]; then
      # shellcheck disable=SC2086
      SLURM_CONF="$conf" timeout 5 scancel $jobs 2>/dev/null || true
    fi
    SLURM_CONF="$conf" timeout 5 scontrol shutdown 2>/dev/null || true
  fi
  for pidfile in "$state/slurmd.pid" "$state/slurmctld.pid"; do
    if alive "$pidfile"; then
      wait_gone "$pidfile" 50 || kill -TERM "$(cat "$pidfile")" 2>/dev/null || true
      wait_gone "$pidfile" 50 || kill -KILL "$(cat "$pidfile")" 2>/dev/null || true
    fi
    rm -f "$pidfile"
  done
  if alive "$state/munge/munged.pid"; then
    munged --stop --socket="$socket" >/dev/null 2>&1 || kill -TERM "$(cat "$state/munge/munged.pid")" 2>/dev/null || true
    wait_gone "$state/munge/munged.pid" 50 || true
  fi
  rm -f "$state/munge/munged.pid"
}

stop() {
  if ! alive "$state/slurmctld.pid" && ! alive "$state/slurmd.pid" && ! alive "$state/munge/munged.pid"; then
    echo "slurm-cluster: not running (state in $state)"
    return 0
  fi
  stop_quietly
  echo "slurm-cluster: stopped"
}

status() {
  if alive "$state/slurmctld.pid"; then
    local s
    s="$(node_state)"
    if [ -n "$s" ]; then
      echo "slurm-cluster: up, node $s (SLURM_CONF=$conf)"
      return 0
    fi
    echo "slurm-cluster: slurmctld running but not answering (see $state/slurmctld.log)"
    return 3
  fi
  echo "slurm-cluster: not running"
  return 3
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) status ;;
  env) echo "export SLURM_CONF=$conf" ;;
  *)
    echo "usage: $0 start|stop|status|env" >&2
    exit 2
    ;;
esac
