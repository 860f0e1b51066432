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

    # Two models, shards of 2, 2 and 1 IDs.
    assert [(r.model, list(r.ids)) for r in results] == [
        (str(m), ids[s:s + 2]) for m in models for s in (0, 2, 4)]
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
