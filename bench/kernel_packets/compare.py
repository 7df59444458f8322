#!/usr/bin/env python3
"""Runs kernel_packets with repetitions and prints the median throughput of
the driver beside the plain converter on each stream and size.

    compare.py BUILD/bench/kernel_packets/kernel_packets [repetitions] [filter] [min time in s] [passes]

With passes (default 1), each stream and size runs on its own (driver, plain
converter and thru interleaved, so they meet the same load), and the sweep
over all of them is repeated that many times: the table then gives the
median of the passes' medians and their range.
"""
import json
import re
import statistics
import subprocess
import sys


def run(binary, reps, filt, min_time):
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
    return medians


def groups(binary, filt):
    """(direction, stream, size) of every benchmark the filter selects."""
    names = subprocess.run([binary, "--benchmark_list_tests=true", "--benchmark_filter=" + filt],
                           check=True, capture_output=True, text=True).stdout.split()
    found = []
    for name in names:
        parts = name.split("/")
        key = (parts[0], parts[1], parts[-1])
        if key not in found:
            found.append(key)
    return found


def order(key):
    return key[0], key[1], int(key[2])


def main():
    binary = sys.argv[1]
    reps = sys.argv[2] if len(sys.argv) > 2 else "5"
    filt = sys.argv[3] if len(sys.argv) > 3 else "."
    min_time = sys.argv[4] if len(sys.argv) > 4 else "0.5"
    passes = int(sys.argv[5]) if len(sys.argv) > 5 else 1

    # rates[(direction, stream, size)][variant] = one median per pass
    rates = {}
    for _ in range(passes):
        if passes == 1:
            sweeps = [run(binary, reps, filt, min_time)]
        else:
            sweeps = [run(binary, reps, f"^{d}/{k}/(Plain/|Thru/)?{s}$", min_time)
                      for d, k, s in groups(binary, filt)]
        for medians in sweeps:
            for name, rate in medians.items():
                parts = name.split("/")
                variant = parts[2] if len(parts) == 4 else "driver"
                rates.setdefault((parts[0], parts[1], parts[-1]), {}).setdefault(variant, []).append(rate)

    def cell(values):
        if not values:
            return "-"
        mid = statistics.median(values)
        if len(values) == 1:
            return f"{mid:.0f}"
        return f"{mid:.0f} ({min(values):.0f}-{max(values):.0f})"

    print(f"MB/s of MIDI bytes, medians of {reps} repetitions" +
          (f"; median (range) over {passes} passes" if passes > 1 else ""))
    print(f"{'benchmark':30} {'driver':>18} {'plain':>18} {'ratio':>18} {'thru':>18}")
    for key in sorted(rates, key=order):
        r = rates[key]
        driver, plain = r.get("driver", []), r.get("Plain", [])
        ratios = [d / p for d, p in zip(driver, plain)]
        ratio = "-"
        if ratios:
            mid = statistics.median(ratios)
            ratio = f"{mid:.2f}" if len(ratios) == 1 else f"{mid:.2f} ({min(ratios):.2f}-{max(ratios):.2f})"
        print(f"{'/'.join(key):30} {cell(driver):>18} {cell(plain):>18} {ratio:>18} {cell(r.get('Thru', [])):>18}")


if __name__ == "__main__":
    main()
