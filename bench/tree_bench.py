#!/usr/bin/env python3
"""Grows the benchmark tree and prints what it costs.

    python3 bench/tree_bench.py BUILD_DIR [PARAMETER_FILE] [--software SOFTWARE_BUILD_DIR]

First the threads: for 1, 2, 4, ... up to the CPUs the program may use
(SYLVAXIS_THREADS), and the default, it grows the tree with no presentation
REPEATS times, interleaved with as many measurements of the disk's own
floor: the time `dd` takes to write files of the same three sizes (both part
files and the scene) from /dev/zero in 1 MiB blocks. Every run starts from an
empty directory after a sync, so no run pays for the dirty pages of the one
before. It prints the median wall time of each, user and system time beside
it, segments per second and the ratio to the median floor.

Then, once each with the default threads, every presentation it can run (the
terminal through a pseudo-terminal, the window on a virtual display when Xvfb
is there and the build has the window) and, with --software BUILD, a build of
the extended format in software: segments per second, megabytes written per
second and the peak resident memory.

It is a benchmark, not a test: nothing here passes or fails.
"""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

REPEATS = 5


def watch_peak_memory(proc, peak):
    """Polls the program's own high-water mark of resident memory (VmHWM).

    The rusage of a child would also count the benchmark's own memory, which a
    child holds between its fork and its exec; VmHWM belongs to the program's
    address space alone. It only grows, so the last reading is the peak but
    for the program's final milliseconds.
    """
    path = '/proc/%d/status' % proc.pid
    # The file goes once the child is reaped (by wait_with_usage; polling the
    # child here could reap it first and lose its usage).
    while True:
        try:
            with open(path) as f:
                for line in f:
                    if line.startswith('VmHWM:'):
                        peak[0] = max(peak[0], int(line.split()[1]))
        except OSError:
            return
        time.sleep(0.005)


def start_virtual_display():
    """Starts Xvfb and returns (process, DISPLAY value), or None without it."""
    if shutil.which('Xvfb') is None:
        return None
    read_end, write_end = os.pipe()
    server = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1280x1024x24',
                               '-nolisten', 'tcp'], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    ready, _, _ = select.select([read_end], [], [], 10)
    number = os.read(read_end, 64).decode().strip() if ready else ''
    os.close(read_end)
    if not number:
        server.kill()
        server.wait()
        return None
    return server, ':' + number


def clear(workdir):
    """Empties the directory and writes every dirty page out: replacing the
    files of the run before would charge a run with freeing their blocks, and
    their dirty pages with writing them."""
    for name in os.listdir(workdir):
        os.remove(os.path.join(workdir, name))
    os.sync()


def wait_with_usage(proc):
    """Waits for the child; returns its (user, system) CPU seconds."""
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime, usage.ru_stime


def run_tree(exe, params, workdir, presentation, display=None, threads=None):
    env = dict(os.environ, SYLVAXIS_PREVIEW=presentation)
    env.pop('SYLVAXIS_THREADS', None)
    if threads is not None:
        env['SYLVAXIS_THREADS'] = str(threads)
    env.pop('SYLVAXIS_SNAPSHOT', None)
    for name in ('DISPLAY', 'WAYLAND_DISPLAY'):
        env.pop(name, None)
    if display is not None:
        env['DISPLAY'] = display
    console = b''
    clear(workdir)
    peak = [0]
    start = time.perf_counter()
    if presentation == 'terminal':
        master, slave = pty.openpty()
        os.set_blocking(master, True)
        env['TERM'] = 'xterm-256color'
        proc = subprocess.Popen([exe, params], cwd=workdir, env=env, stdin=slave, stdout=slave,
                                stderr=slave, close_fds=True, start_new_session=True)
        os.close(slave)
        watcher = threading.Thread(target=watch_peak_memory, args=(proc, peak), daemon=True)
        watcher.start()
        # Both key presses wait in the terminal from the start; everything the
        # program draws is read away as a terminal would.
        os.write(master, b'  ')
        drained = [0]

        def drain():
            while True:
                try:
                    data = os.read(master, 1 << 16)
                except OSError:
                    return
                if not data:
                    return
                drained[0] += len(data)

        reader = threading.Thread(target=drain, daemon=True)
        reader.start()
        cpu = wait_with_usage(proc)
        reader.join(timeout=5)
        os.close(master)
    else:
        # Standard input at its end: both key waits return at once.
        proc = subprocess.Popen([exe, params], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        watcher = threading.Thread(target=watch_peak_memory, args=(proc, peak), daemon=True)
        watcher.start()
        console = proc.stderr.read()
        cpu = wait_with_usage(proc)
        proc.stderr.close()
    elapsed = time.perf_counter() - start
    watcher.join()
    return proc.returncode, elapsed, peak[0], console, cpu


def io_floor(workdir, sizes):
    """The time dd takes to write files of these sizes, one after the other,
    in 1 MiB blocks: what writing the run's bytes costs with nothing to make."""
    clear(workdir)
    start = time.perf_counter()
    for i, size in enumerate(sizes):
        subprocess.run(['dd', 'if=/dev/zero', 'of=' + os.path.join(workdir, 'floor%d' % i),
                        'bs=1M', 'count=%d' % size, 'iflag=count_bytes', 'status=none'],
                       check=True)
    return time.perf_counter() - start


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def usable_cpus():
    return len(os.sched_getaffinity(0))


def written_by_run(workdir):
    """(segments, bytes of both part files, bytes of the scene) after a run."""
    parts = [os.path.getsize(os.path.join(workdir, n)) for n in ('temp1.$$$', 'temp2.$$$')]
    scene = [f for f in os.listdir(workdir) if f.endswith('.inc')]
    scene_size = os.path.getsize(os.path.join(workdir, scene[0])) if scene else 0
    lines = 0
    for name in ('temp1.$$$', 'temp2.$$$'):
        with open(os.path.join(workdir, name), 'rb') as f:
            while True:
                data = f.read(1 << 24)
                if not data:
                    break
                lines += data.count(b'\n')
    return lines - 8, parts, scene_size


def thread_table(exe, params, workdir):
    """The threads against the floor, interleaved, REPEATS times; returns the
    median floor and the sizes of the three files."""
    cpus = usable_cpus()
    counts = []
    n = 1
    while n < cpus:
        counts.append(n)
        n *= 2
    counts.append(cpus)
    labels = [str(c) for c in counts] + ['default']
    times = {label: [] for label in labels}
    floors = []
    segments, sizes = None, None
    for _ in range(REPEATS):
        for label in labels:
            threads = None if label == 'default' else int(label)
            code, elapsed, _, _, cpu = run_tree(exe, params, workdir, 'none', threads=threads)
            if code != 0:
                print('threads %s: run ended with exit code %d' % (label, code))
                return None, None
            if segments is None:
                segments, parts, scene_size = written_by_run(workdir)
                sizes = parts + [scene_size]
            times[label].append((elapsed, cpu[0], cpu[1]))
        floors.append(io_floor(workdir, sizes))
    floor = median(floors)
    print('%d segments, %d bytes in three files; dd floor %.3f s (median of %d: %s)'
          % (segments, sum(sizes), floor, REPEATS, ' '.join('%.3f' % f for f in floors)))
    print('threads   segments/s     wall     user   system   ratio')
    for label in labels:
        wall = median([t[0] for t in times[label]])
        user = median([t[1] for t in times[label]])
        system = median([t[2] for t in times[label]])
        name = label
        print('%-12s %9.0f  %6.2f s %6.2f s %6.2f s  %5.2f'
              % (name, segments / wall, wall, user, system, wall / floor))
    return floor, sizes


def main():
    args = sys.argv[1:]
    software = None
    if '--software' in args:
        at = args.index('--software')
        software = os.path.abspath(os.path.join(args[at + 1], 'sylvaxis'))
        del args[at:at + 2]
    build = args[0]
    params = os.path.abspath(args[1] if len(args) > 1 else
                             os.path.join(os.path.dirname(__file__), 'million.ini'))
    exe = os.path.abspath(os.path.join(build, 'sylvaxis'))
    workdir = tempfile.mkdtemp(prefix='sylvaxis-bench-')
    virtual = None
    try:
        floor, _ = thread_table(exe, params, workdir)
        if floor is None:
            return
        results = {}
        runs = [('none', exe), ('terminal', exe)]
        virtual = start_virtual_display()
        if virtual is not None:
            runs.append(('window', exe))
        else:
            print('window    not measured: no Xvfb (scripts/install-deps.sh test)')
        if software:
            runs.append(('software', software))
        for label, program in runs:
            presentation = 'none' if label == 'software' else label
            code, elapsed, rss, console, cpu = run_tree(
                program, params, workdir, presentation, virtual[1] if label == 'window' else None)
            if code != 0:
                print('%-9s run ended with exit code %d' % (label, code))
                continue
            if b'SYLVAXIS_PREVIEW=' in console:
                said = console.decode(errors='replace').split('SYLVAXIS_PREVIEW=')[1]
                print('%-9s not measured: %s' % (label, said.splitlines()[0]))
                continue
            segments, parts, scene_size = written_by_run(workdir)
            written = sum(parts) + scene_size
            results[label] = elapsed
            print('%-9s %9d segments in %6.2f s (user %.2f s, system %.2f s): %9.0f segments/s, '
                  '%6.1f MB/s written, peak memory %5.1f MiB; ratio %4.2f'
                  % (label, segments, elapsed, cpu[0], cpu[1], segments / elapsed,
                     written / elapsed / 1e6, rss / 1024.0, elapsed / floor))
        if 'none' in results and 'software' in results:
            print('extended format in software: %.1f times the hardware\'s growth time'
                  % (results['software'] / results['none']))
        for label in ('terminal', 'window'):
            if 'none' in results and label in results:
                print('%s presentation: %+.1f %% growth time beside none'
                      % (label, 100.0 * (results[label] / results['none'] - 1)))
    finally:
        if virtual is not None:
            virtual[0].kill()
            virtual[0].wait()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == '__main__':
    main()
