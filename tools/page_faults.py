#!/usr/bin/env python3
"""Mean minor page faults of whole runs of each program.

A program's count moves by one or two with the state of its pages in the
page cache (how they were read in), so each round runs fresh copies of the
programs, in every other round read back from the disk first; the means
over all rounds are what can be compared. The copies go to $TMPDIR, which
must be on a disk for them to be read back (a tmpfs keeps them). The
first program is the baseline (quorvelin_empty, say).

usage: tools/page_faults.py [--rounds N] [--runs N] 'PROGRAM [ARG...]'...
"""
import argparse
import os
import shutil
import statistics
import tempfile


def run_once(path, args):
    pid = os.posix_spawn(path, [path] + args, os.environ)
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        raise SystemExit(f"{path} ended with status {status:#x}")
    return usage.ru_minflt


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=8, help="fresh copies of each program")
    parser.add_argument("--runs", type=int, default=40, help="runs of each copy")
    parser.add_argument("programs", nargs="+", help="a program and its arguments, quoted")
    options = parser.parse_args()
    commands = [command.split() for command in options.programs]
    faults = {index: [] for index in range(len(commands))}
    with tempfile.TemporaryDirectory() as directory:
        for round_number in range(options.rounds):
            copies = []
            for index, command in enumerate(commands):
                copy = os.path.join(directory, f"{index}-{os.path.basename(command[0])}")
                shutil.copy2(command[0], copy)
                copies.append(copy)
            os.sync()
            if round_number % 2 == 1:
                for copy in copies:
                    descriptor = os.open(copy, os.O_RDONLY)
                    os.posix_fadvise(descriptor, 0, 0, os.POSIX_FADV_DONTNEED)
                    os.close(descriptor)
            for _ in range(options.runs):
                for index, command in enumerate(commands):
                    faults[index].append(run_once(copies[index], command[1:]))
            for copy in copies:
                os.unlink(copy)
    baseline = statistics.mean(faults[0])
    for index, command in enumerate(commands):
        counts = faults[index]
        mean = statistics.mean(counts)
        print(f"{mean:6.2f} ({mean - baseline:+6.2f})  {min(counts)}-{max(counts)}  {' '.join(command)}")


if __name__ == "__main__":
    main()
