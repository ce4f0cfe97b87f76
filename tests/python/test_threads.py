"""Two calls in two Python threads give what one after the other gives:
the engine shares nothing between calls, and the interpreter's lock is let
go while it works."""

import threading
import time

import numpy as np

import quorvane


def work(examples, name, method):
    table = quorvane.read(name, folder=examples)
    mesh = quorvane.remove_background(table, answers=[method])
    wide = quorvane.broaden(table, sigma=0.2)
    return quorvane.equi_en(mesh), quorvane.broadened_file(wide)


def test_two_threads_as_one_after_the_other(examples):
    jobs = [("nio-l23-series.dat", "L3 848 860 866 885"), ("spectrum.dat", "L2 -4 -2 8 14")]
    alone = [work(examples, *j) for j in jobs]
    together = [None, None]

    def run(k):
        for _ in range(10):
            together[k] = work(examples, *jobs[k])

    threads = [threading.Thread(target=run, args=(k,)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert together == alone


def test_the_lock_is_let_go(largest):
    """While a thread broadens the largest table, another thread runs."""
    table = quorvane.read("largest.dat", folder=largest)
    ticks = []
    done = threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    start = time.monotonic()
    quorvane.broaden(table, sigma=0.4975)
    end = time.monotonic()
    done.set()
    ticker.join()
    assert sum(1 for t in ticks if start < t < end) > 5
