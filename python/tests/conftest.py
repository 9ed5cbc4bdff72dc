import os

import pytest

import support


@pytest.fixture(scope="session")
def library():
    return support.load_library()


@pytest.fixture(scope="session")
def client():
    """A dask.distributed cluster on this machine: a scheduler and two worker processes, the
    default scheduler of every dask computation while a test holds it."""
    from distributed import Client, LocalCluster

    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        workers = client.run(os.getpid)
        assert len(set(workers.values())) == 2 and os.getpid() not in workers.values()
        yield client
