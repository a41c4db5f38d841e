#!/usr/bin/env python3
"""Grows the benchmark tree and prints what it costs.

    python3 bench/tree_bench.py BUILD_DIR [PARAMETER_FILE] [--software SOFTWARE_BUILD_DIR]

For each presentation it can run (none, the terminal through a
pseudo-terminal, and the window on a virtual display when Xvfb is there and
the build has the window), and with --software BUILD for a build of the extended
format in software, it prints segments per second, megabytes written per second
and the peak resident memory. It also measures, in the same run, the input and
output floor: the time this machine takes just to write the same part-file
bytes in the program's buffer size and to copy them into a scene file of the
same size, and prints the ratio of the growth to that floor.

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

CHUNK = 64 * 1024


def watch_peak_memory(proc, peak):
    """Polls the program's own high-water mark of resident memory (VmHWM).

    The rusage of a child would also count the benchmark's own memory, which a
    child holds between its fork and its exec; VmHWM belongs to the program's
    address space alone. It only grows, so the last reading is the peak but
    for the program's final milliseconds.
    """
    path = '/proc/%d/status' % proc.pid
    while proc.poll() is None:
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


def run_tree(exe, params, workdir, presentation, display=None):
    env = dict(os.environ, SYLVAXIS_PREVIEW=presentation)
    env.pop('SYLVAXIS_SNAPSHOT', None)
    for name in ('DISPLAY', 'WAYLAND_DISPLAY'):
        env.pop(name, None)
    if display is not None:
        env['DISPLAY'] = display
    console = b''
    # Every run starts from an empty directory: replacing the files of the
    # run before would charge it with freeing their blocks.
    for name in os.listdir(workdir):
        os.remove(os.path.join(workdir, name))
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
        proc.wait()
        reader.join(timeout=5)
        os.close(master)
    else:
        # Standard input at its end: both key waits return at once.
        proc = subprocess.Popen([exe, params], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        watcher = threading.Thread(target=watch_peak_memory, args=(proc, peak), daemon=True)
        watcher.start()
        console = proc.communicate()[1]
    elapsed = time.perf_counter() - start
    watcher.join()
    return proc.returncode, elapsed, peak[0], console


def io_floor(workdir, sizes):
    """Writes the part files' byte counts in CHUNK writes, then copies both into one scene."""
    block = b'x' * CHUNK
    start = time.perf_counter()
    names = []
    for i, size in enumerate(sizes):
        name = os.path.join(workdir, 'floor%d' % i)
        names.append(name)
        fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        left = size
        while left > 0:
            left -= os.write(fd, block[:min(left, CHUNK)])
        os.close(fd)
    out = os.open(os.path.join(workdir, 'floor.inc'), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    for name in names:
        fd = os.open(name, os.O_RDONLY)
        while True:
            data = os.read(fd, CHUNK)
            if not data:
                break
            os.write(out, data)
        os.close(fd)
    os.close(out)
    return time.perf_counter() - start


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
    try:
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
            code, elapsed, rss, console = run_tree(program, params, workdir, presentation,
                                                   virtual[1] if label == 'window' else None)
            if code != 0:
                print('%-9s run ended with exit code %d' % (label, code))
                continue
            if b'SYLVAXIS_PREVIEW=' in console:
                said = console.decode(errors='replace').split('SYLVAXIS_PREVIEW=')[1]
                print('%-9s not measured: %s' % (label, said.splitlines()[0]))
                continue
            parts = [os.path.getsize(os.path.join(workdir, n)) for n in ('temp1.$$$', 'temp2.$$$')]
            scene = [f for f in os.listdir(workdir) if f.endswith('.inc') and not f.startswith('floor')]
            scene_size = os.path.getsize(os.path.join(workdir, scene[0])) if scene else 0
            with open(os.path.join(workdir, 'temp1.$$$'), 'rb') as f:
                lines = f.read().count(b'\n')
            with open(os.path.join(workdir, 'temp2.$$$'), 'rb') as f:
                lines += f.read().count(b'\n')
            segments = lines - 8
            written = sum(parts) + scene_size
            floor = io_floor(workdir, parts)
            results[label] = elapsed
            print('%-9s %9d segments in %6.2f s: %9.0f segments/s, %6.1f MB/s written, '
                  'peak memory %5.1f MiB; i/o floor %5.2f s, ratio %4.2f'
                  % (label, segments, elapsed, segments / elapsed, written / elapsed / 1e6,
                     rss / 1024.0, floor, elapsed / floor))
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
