#!/usr/bin/env python3
"""Runs two builds of the program, hardware and software extended type, on the
same trees and fails on any byte in which their files differ.

    python3 cross_check.py REFERENCE_EXE OTHER_EXE [RANDOM_COUNT] [--threads 1,2,default]
                           [--emulator "qemu-aarch64 -L /"]

With --threads, each build grows every tree once for each thread count
(SYLVAXIS_THREADS; "default" leaves it unset), and all of them must agree.
With --emulator, OTHER_EXE is a build for another CPU, run by that command.

The trees: the default one, every parameter file under examples/, and
RANDOM_COUNT (300 by default) parameter files drawn here from a fixed seed,
so the run is the same every time. For each, both part files, the scene file
and the preview snapshot must be identical, and so must the exit code and the
console text.
"""
import os
import random
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, '..', '..', 'examples')
OUTPUTS = ('temp1.$$$', 'temp2.$$$', 'tree.inc', 'treedefl.inc', 'snapshot.png')


def number(rng, low, high):
    """A real in [low, high] written as the parameter file takes it, varied in form."""
    value = rng.uniform(low, high)
    form = rng.randrange(4)
    if form == 0:
        return '%.3f' % value
    if form == 1:
        return '%.12g' % value
    if form == 2:
        return '%de-3' % round(value * 1000)
    return repr(value)


def random_parameters(rng):
    """Small trees of every kind: the software type is slower, and every
    number path is exercised by a few thousand segments as well as by a
    million."""
    start = rng.uniform(0.05, 2.0)
    maxfactor = rng.uniform(1.25, 2.4)
    minfactor = rng.uniform(1.05, maxfactor - 0.01)
    # Keep the depth, and so the tree, small: at most about 8 levels.
    levels = rng.uniform(2, 8)
    stop = start / (minfactor ** levels)
    maxangle = rng.uniform(5, 179)
    lines = [
        'startlength=' + number(rng, start, start),
        'stoplength=' + number(rng, stop, stop),
        'maxfactor=' + number(rng, maxfactor, maxfactor),
        'minfactor=' + number(rng, minfactor, minfactor),
        'thickness=' + number(rng, 0.2, 4),
        'branches=%d' % rng.choice([1, 2, 2, 3, 3, 3, 4, 5]),
        'maxangle=' + number(rng, maxangle, maxangle),
        'minangle=' + number(rng, -10, maxangle * 0.45),
        'random=%d' % rng.randrange(-2 ** 31, 2 ** 31),
        'file=tree.inc',
        'name=T%d' % rng.randrange(1000),
    ]
    if rng.random() < 0.2:
        lines.append('leafobject=Leaf%d' % rng.randrange(100))
    rng.shuffle(lines)
    return '\r\n'.join(['# drawn by the cross-check'] + lines + ['# end', ''])


def run(exe, directory, params, threads, emulator):
    env = dict(os.environ, SYLVAXIS_PREVIEW='none', SYLVAXIS_SNAPSHOT='snapshot.png')
    env.pop('SYLVAXIS_THREADS', None)
    if threads != 'default':
        env['SYLVAXIS_THREADS'] = threads
    args = emulator + [exe] + ([params] if params else [])
    try:
        done = subprocess.run(args, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=300)
    except subprocess.TimeoutExpired:
        return ('timeout', b'', b'')
    return done.returncode, done.stdout, done.stderr


def compare(label, runs, params, work):
    results = []
    for side, (exe, threads, emulator) in enumerate(runs):
        side = 'run%d' % side
        directory = os.path.join(work, side)
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        name = None
        if params is not None:
            name = 'tree.ini'
            with open(os.path.join(directory, name), 'wb') as f:
                f.write(params)
        outcome = run(exe, directory, name, threads, emulator)
        files = {}
        for output in OUTPUTS:
            path = os.path.join(directory, output)
            if os.path.exists(path):
                with open(path, 'rb') as f:
                    files[output] = f.read()
        results.append((outcome, files))
    (ref_outcome, ref_files) = results[0]
    problems = []
    for (exe, threads, _), (other_outcome, other_files) in zip(runs[1:], results[1:]):
        who = '%s with %s threads' % (os.path.basename(os.path.dirname(exe)), threads)
        if ref_outcome != other_outcome:
            problems.append('%s: exit code or console differ: %r / %r'
                            % (who, ref_outcome, other_outcome))
        for output in OUTPUTS:
            a, b = ref_files.get(output), other_files.get(output)
            if a != b:
                if a is None or b is None:
                    problems.append('%s: %s written by one run only' % (who, output))
                else:
                    at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]),
                              min(len(a), len(b)))
                    problems.append('%s: %s differs first at byte %d' % (who, output, at))
    if problems:
        print('DIFFER %s: %s' % (label, '; '.join(problems)))
        if params is not None:
            print('  parameters: %r' % params)
    return not problems, ref_outcome[0]


def main():
    args = sys.argv[1:]
    thread_counts = ['default']
    if '--threads' in args:
        at = args.index('--threads')
        thread_counts = args[at + 1].split(',')
        del args[at:at + 2]
    emulator = []
    if '--emulator' in args:
        at = args.index('--emulator')
        emulator = shlex.split(args[at + 1])
        del args[at:at + 2]
    reference, other = os.path.abspath(args[0]), os.path.abspath(args[1])
    count = int(args[2]) if len(args) > 2 else 300
    runs = [(exe, threads, wrapper) for exe, wrapper in ((reference, []), (other, emulator))
            for threads in thread_counts]
    cases = [('the default tree', None)]
    for name in sorted(os.listdir(EXAMPLES)):
        if name.endswith('.ini'):
            with open(os.path.join(EXAMPLES, name), 'rb') as f:
                cases.append((name, f.read()))
    rng = random.Random(20261222)
    for i in range(count):
        cases.append(('random tree %d' % i, random_parameters(rng).encode()))
    work = tempfile.mkdtemp(prefix='sylvaxis-cross-')
    failures, codes = 0, {}
    try:
        for label, params in cases:
            same, code = compare(label, runs, params, work)
            failures += not same
            codes[code] = codes.get(code, 0) + 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print('%d trees, %d differ; exit codes seen: %s'
          % (len(cases), failures, ', '.join('%s x%d' % kv for kv in sorted(codes.items(), key=str))))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
