"""Threads run splits and assemblies at once, and each gets exactly its own result."""
import concurrent.futures

import flipset
from conftest import FIXTURES


def test_threads_give_the_same_results_as_one_after_the_other():
    gifs = [p.read_bytes() for p in FIXTURES] * 8
    expected = [flipset.split(gif) for gif in gifs]
    assembled = [flipset.assemble(parts.animation, parts.files) for parts in expected]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        splits = list(pool.map(flipset.split, gifs))
        again = list(pool.map(lambda parts: flipset.assemble(parts.animation, parts.files), splits))
    assert splits == expected
    assert again == assembled
    assert all(result.ok for result in again)
