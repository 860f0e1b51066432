"""A fingerprinting run over a catalogue (many models, many IDs) on a Dask cluster: one task
per model and shard of IDs, each making its copies with embed_copies on one core.

    from distributed import Client
    from emwatermark.distributed import run_catalogue
    with Client("tcp://scheduler:8786") as client:
        run_catalogue(client, ["/shared/models/a.stl", ...], ids, "/shared/copies")

Models and the output folder must be on storage every worker sees, and every worker needs
libEMwatermark and the emwatermark command (EMWATERMARK_LIBRARY, EMWATERMARK_COMMAND or an
installed prefix). Nothing here imports Dask: the client is the caller's.
"""

import json
import os
from dataclasses import dataclass
from pathlib import Path
from typing import Any, List, Optional, Sequence, Tuple

from ._library import PathArg
from ._watermark import Watermark


@dataclass(frozen=True)
class ShardResult:
    model: str
    ids: Sequence[str]
    copies: Sequence[Path]  # in the order of ids
    worker_pid: int


def embed_shard(model: PathArg, ids: Sequence[Watermark], shard: int, shards: int,
                out_dir: PathArg, labels: Optional[Sequence[str]] = None) -> ShardResult:
    """One task: the copies of one model for the shard-th of shards slices of ids, listed in
    out_dir/manifest-<shard>-of-<shards>, so that the tasks of one model never write the same
    manifest."""
    from . import embed_copies

    copies = embed_copies(model, ids, out_dir, labels=labels, jobs=1, shard=(shard, shards))
    manifest = Path(os.fsdecode(out_dir)) / f"manifest-{shard}-of-{shards}.json"
    with open(manifest, encoding="utf-8") as f:
        made = [copy["id"] for copy in json.load(f)["copies"]]
    return ShardResult(model=os.fsdecode(model), ids=made, copies=copies,
                       worker_pid=os.getpid())


Task = Tuple[str, List[Watermark], int, int, str]


def catalogue_tasks(models: Sequence[PathArg], ids: Sequence[Watermark], out_dir: PathArg,
                    shard_size: int) -> List[Task]:
    """(model, ids, k, n, folder) per task, the task making the k-th of n slices of about
    shard_size IDs: a model's copies go to out_dir/<model's file name>/."""
    if shard_size < 1:
        raise ValueError("shard_size must be at least 1")
    id_list = list(ids)
    names = [Path(os.fsdecode(m)).name for m in models]
    if len(set(names)) != len(names):
        raise ValueError("two models of the catalogue have the same file name")
    shards = max(1, -(-len(id_list) // shard_size))
    return [(os.fsdecode(model), id_list, k, shards, str(Path(os.fsdecode(out_dir)) / name))
            for model, name in zip(models, names)
            for k in range(1, shards + 1)]


def run_catalogue(client: Any, models: Sequence[PathArg], ids: Sequence[Watermark],
                  out_dir: PathArg, shard_size: int = 64,
                  labels: Optional[Sequence[str]] = None) -> List[ShardResult]:
    """Submits one task per model and shard of shard_size IDs to client (a
    distributed.Client) and waits for them all; then each model's folder holds one
    manifest.csv and .json, merged from its tasks'. Raises the first task's error (the tasks'
    manifests then stay, each listing what its task made)."""
    from ._copies import merge_manifests

    tasks = catalogue_tasks(models, ids, out_dir, shard_size)
    futures = [client.submit(embed_shard, model, task_ids, k, n, folder, labels, pure=False)
               for model, task_ids, k, n, folder in tasks]
    results: List[ShardResult] = list(client.gather(futures))
    for folder in dict.fromkeys(task[4] for task in tasks):
        merge_manifests(folder)
    return results
