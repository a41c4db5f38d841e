#!/usr/bin/env python3
"""Grows a forest of 1,000 default trees and prints what it costs.

    python3 bench/forest_bench.py BUILD_DIR [COUNT]

It grows the forest with sylvaxis-forest (the best of three runs each), with
one job and with the default jobs (the CPUs this process may use), each
both ways: in the forest's own threads (the default) and as a sylvaxis
process a tree (--processes), the two runs interleaved so that a busier
moment of the machine falls on both alike. It prints trees per second for
each and the ratio to one job, whose goal is the number of CPUs. Then it assembles the
same trees into forest.pov scenes of 1,000 and of 10,000 instances and prints
POV-Ray's parse time and peak memory for each: each tree file is parsed once,
however many instances there are.

Then, with sylvaxis-mesh built, it grows 16 trees with --mesh glb and
assembles them into a forest.glb of 10,000 instances: the assembly's time
and peak memory, the file's size, and Blender's import time (when Blender
is installed), its objects and the meshes they share; and the same trees
with --mesh inc: POV-Ray's parse time and peak memory for forest.pov of
10,000 instances of their mesh2.

It is a benchmark, not a test: nothing here passes or fails.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tree_bench import watch_peak_memory  # noqa: E402


RUNNERS = (('threads', []), ('processes', ['--processes']))


def grow(forest, params, count, out, jobs, runs=3):
    """Trees per second of each runner, the best of `runs` forests grown
    afresh, the runners taking turns. The disk is synced before each, so
    that no earlier run's writes are paid for; `out` is left holding the
    last run's forest."""
    best = {name: 0.0 for name, _ in RUNNERS}
    for _ in range(runs):
        for name, words in RUNNERS:
            args = [forest, params, str(count), '--out', out] + words
            if jobs:
                args += ['--jobs', str(jobs)]
            shutil.rmtree(out, ignore_errors=True)
            os.sync()
            start = time.monotonic()
            subprocess.run(args, check=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            best[name] = max(best[name], count / (time.monotonic() - start))
    return best


def parse(folder):
    """POV-Ray's parse time (its own statistics) and its peak memory, for a
    render of the scene on a picture of 8 x 6 pixels, whose tracing costs
    next to nothing."""
    with tempfile.TemporaryFile(mode='w+') as log:
        proc = subprocess.Popen(['povray', '+Iforest.pov', '+W8', '+H6', '-D', '-V', '-F'],
                                cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=log)
        peak = [0]
        watcher = threading.Thread(target=watch_peak_memory, args=(proc, peak))
        watcher.start()
        proc.wait()
        watcher.join()
        log.seek(0)
        text = log.read()
    if proc.returncode != 0:
        raise SystemExit('POV-Ray failed on %s:\n%s' % (folder, text[-2000:]))
    seconds = re.search(r'Parse Time:.*\(([0-9.]+) seconds\)', text)
    return float(seconds.group(1)) if seconds else float('nan'), peak[0] / 1024


BLENDER_IMPORT = '''
import sys, time, numpy
numpy.bool = bool  # Debian's Blender 3.4 glTF importer still uses it
import bpy
bpy.ops.wm.read_factory_settings(use_empty=True)
start = time.monotonic()
bpy.ops.import_scene.gltf(filepath=sys.argv[sys.argv.index('--') + 1])
objects = [o for o in bpy.data.objects if o.type == 'MESH']
print('IMPORTED %d %d %.1f' % (len(objects), len({o.data.name for o in objects}),
                               time.monotonic() - start))
'''


def instanced_glb(forest, params, work, trees=16, instances=10000):
    """forest.glb of `instances` instances of `trees` trees."""
    out = os.path.join(work, 'glb')
    subprocess.run([forest, params, str(trees), '--mesh', 'glb', '--out', out], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    proc = subprocess.Popen([forest, '--assemble', out, '--instances', str(instances)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = [0]
    watcher = threading.Thread(target=watch_peak_memory, args=(proc, peak))
    start = time.monotonic()
    watcher.start()
    proc.wait()
    watcher.join()
    seconds = time.monotonic() - start
    glb = os.path.join(out, 'forest.glb')
    print('  forest.glb, %d instances of %d trees: %.1f MB, assembled in %.2f s, peak memory %.1f MB'
          % (instances, trees, os.path.getsize(glb) / 1e6, seconds, peak[0] / 1024))
    if shutil.which('blender') is None:
        print('  Blender is not installed: no import figures')
        return
    script = os.path.join(work, 'import.py')
    with open(script, 'w') as f:
        f.write(BLENDER_IMPORT)
    # Blender's Python takes the system's modules (numpy) unless a Python of
    # another prefix (a virtual environment, pyenv) that runs this script
    # stands first on the PATH.
    others = [p for p in (sys.prefix, os.environ.get('PYENV_ROOT')) if p and p != '/usr']
    path = [d for d in os.environ.get('PATH', '').split(':')
            if not any(d.startswith(p) for p in others)]
    env = {k: v for k, v in os.environ.items() if not k.startswith('PYENV')}
    env['PATH'] = ':'.join(path)
    text = subprocess.run(['blender', '-b', '--factory-startup', '-P', script, '--', glb],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          env=env).stdout
    found = re.search(r'^IMPORTED (\d+) (\d+) ([0-9.]+)$', text, re.M)
    if found:
        print('  Blender imports it in %s s: %s objects sharing %s meshes' % (
            found.group(3), found.group(1), found.group(2)))
    else:
        print('  Blender could not import it')


def main():
    build = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    forest = os.path.abspath(os.path.join(build, 'sylvaxis-forest'))
    if not os.access(forest, os.X_OK):
        print('forest: %s is not built' % forest)
        return
    cpus = len(os.sched_getaffinity(0))
    work = tempfile.mkdtemp()
    try:
        params = os.path.join(work, 'default.ini')
        with open(params, 'wb') as f:
            f.write(b'# The default tree.\r\n')
        print('== forest: %d default trees' % count)
        one = grow(forest, params, count, os.path.join(work, 'one'), 1)
        for name, _ in RUNNERS:
            print('  1 job, %-9s              %6.1f trees/s' % (name, one[name]))
        shutil.rmtree(os.path.join(work, 'one'))
        out = os.path.join(work, 'all')
        every = grow(forest, params, count, out, 0)
        for name, _ in RUNNERS:
            print('  default jobs (%2d CPUs), %-9s %6.1f trees/s, %.2f times one job of processes'
                  % (cpus, name, every[name], every[name] / one['processes']))
        meshes = os.access(os.path.join(build, 'sylvaxis-mesh'), os.X_OK)
        if meshes:
            instanced_glb(forest, params, work)
        if shutil.which('povray') is None:
            print('  POV-Ray is not installed: no parse figures')
            return
        if meshes:
            # The 16 trees of forest.glb as mesh2, whose data POV-Ray shares
            # between the copies of a tree.
            mesh2 = os.path.join(work, 'glb')
            subprocess.run([forest, params, '16', '--mesh', 'inc', '--out', mesh2], check=True,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            subprocess.run([forest, '--assemble', mesh2, '--instances', '10000'], check=True,
                           stderr=subprocess.DEVNULL)
            seconds, megabytes = parse(mesh2)
            print('  forest.pov of mesh2, 10000 instances of 16 trees: parse %6.2f s, '
                  'peak memory %7.1f MB' % (seconds, megabytes))
        for instances in (count, 10 * count):
            subprocess.run([forest, '--assemble', out, '--instances', str(instances)], check=True,
                           stderr=subprocess.DEVNULL)
            seconds, megabytes = parse(out)
            print('  forest.pov, %6d instances of %d trees: parse %6.2f s, peak memory %7.1f MB'
                  % (instances, count, seconds, megabytes))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
