#!/usr/bin/env python3
"""Fills a sweep folder's shards with copies of its first real row, one per case, for measuring
--collect at scale: `linesim sweep s.yaml --slurm --out DIR` with s.yaml holding
`seeds: {from: 0, count: N}` (and nothing else that varies), then
`linesim sweep --out DIR --run-chunk 0 --chunk-size 1`, then `synth_shards.py DIR [N]`."""
import os
import sys

out = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
first = open(os.path.join(out, "shards", "chunk-0.csv")).readline()
index, name, world, controller, seed, rest = first.split(",", 5)
width = len(name.split("-", 1)[0])
label = name.split("-", 1)[1].rsplit("-seed", 1)[0]
per_shard = 1000
for k in range((count + per_shard - 1) // per_shard):
    with open(os.path.join(out, "shards", f"chunk-{k}.csv"), "w") as f:
        f.write("".join(f"{i},{i:0{width}d}-{label}-seed{i},{world},{controller},{i},{rest}"
                        for i in range(k * per_shard, min(count, (k + 1) * per_shard))))
