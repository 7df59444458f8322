#!/usr/bin/env python3
"""Runs kernel_packets with repetitions and prints the median throughput of
the driver beside the plain converter on each stream and size.

    compare.py BUILD/bench/kernel_packets/kernel_packets [repetitions] [filter] [min time in s]
"""
import json
import subprocess
import sys


def main():
    binary = sys.argv[1]
    reps = sys.argv[2] if len(sys.argv) > 2 else "5"
    filt = sys.argv[3] if len(sys.argv) > 3 else "."
    min_time = sys.argv[4] if len(sys.argv) > 4 else "0.5"
    out = subprocess.run(
        [binary, "--benchmark_repetitions=" + reps, "--benchmark_report_aggregates_only=true",
         # Repetitions of all benchmarks interleaved, so a change in the
         # machine's load falls on the driver and the plain converter alike.
         "--benchmark_enable_random_interleaving=true",
         "--benchmark_format=json", "--benchmark_filter=" + filt,
         "--benchmark_min_time=" + min_time],
        check=True, capture_output=True, text=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median" and "bytes_per_second" in b:
            medians[b["run_name"]] = b["bytes_per_second"] / 1e6
    print(f"medians of {reps} runs, MB/s of MIDI bytes")
    print(f"{'benchmark':34} {'driver':>9} {'plain':>9} {'ratio':>6} {'thru':>9}")
    def order(name):
        parts = name.split("/")
        return parts[0], parts[1], len(parts), int(parts[-1])

    for name in sorted(medians, key=order):
        rate = medians[name]
        direction, kind, size = name.split("/")[0], name.split("/")[1], name.split("/")[-1]
        if len(name.split("/")) != 3:
            continue
        plain = medians.get(f"{direction}/{kind}/Plain/{size}")
        thru = medians.get(f"{direction}/{kind}/Thru/{size}")
        ratio = f"{rate / plain:6.2f}" if plain else "     -"
        print(f"{name:34} {rate:9.1f} {plain or 0:9.1f} {ratio} {thru or 0:9.1f}")


if __name__ == "__main__":
    main()
