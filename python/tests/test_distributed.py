import json
import os

import pytest

import emwatermark
from emwatermark.distributed import catalogue_tasks, run_catalogue

distributed = pytest.importorskip("distributed")


def test_a_catalogue_runs_as_one_task_per_model_and_shard(samples, tmp_path):
    models = [samples / "bumpy-torus.stl", samples / "cylinder-part.ply"]
    ids = [format(v * 0x01010101 + 1, "032b") for v in range(1, 6)]
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        results = run_catalogue(client, models, ids, tmp_path / "copies", shard_size=2)

    # Two models, three shards each (5 IDs in shards of about 2), consecutive slices that
    # together hold every ID once; each model's tasks' manifests merged into one.
    assert [r.model for r in results] == [str(m) for m in models for _ in range(3)]
    for m in models:
        made = [i for r in results if r.model == str(m) for i in r.ids]
        assert made == ids
        folder = tmp_path / "copies" / m.name
        manifest = json.loads((folder / "manifest.json").read_text(encoding="utf-8"))
        assert [c["id"] for c in manifest["copies"]] == ids
        assert not list(folder.glob("manifest-*"))
        assert (folder / "manifest.csv").read_text().count("\n") == len(ids) + 1
    for result in results:
        for watermark, copy in zip(result.ids, result.copies):
            assert copy.parent == tmp_path / "copies" / result.model.rsplit("/", 1)[1]
            assert emwatermark.extract(copy).watermark == watermark
    assert os.getpid() not in {r.worker_pid for r in results}


def test_catalogue_tasks_refuse_what_would_collide(tmp_path):
    with pytest.raises(ValueError):
        catalogue_tasks([tmp_path / "a" / "m.stl", tmp_path / "b" / "m.stl"], ["0" * 32],
                        tmp_path, 4)
    with pytest.raises(ValueError):
        catalogue_tasks([tmp_path / "m.stl"], ["0" * 32], tmp_path, 0)
