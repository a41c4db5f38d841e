#!/usr/bin/env python3
"""Converts the benchmark tree into every mesh format and prints what it costs.

    python3 bench/mesh_bench.py BUILD_DIR [PARAMETER_FILE]

Grows the tree (bench/million.ini, about two million segments) once, then
runs sylvaxis-mesh on its scene file for .glb, .gltf, .obj and .inc with the
default options, and prints per format the seconds, the scene megabytes read
per second, the megabytes written per second and the peak resident memory,
beside the grower's own figures for the same tree. Each mesh is deleted
before the next is made, and the .glb, .obj and .inc are set beside the
seconds dd takes to write as many bytes (1 MiB blocks, synced; the best of
three), with the goals for their ratio. Then the levels of detail of upright.ini (--lod):
their time, memory and triangle counts; and the .glb of upright.ini with
--compress beside the plain one: sizes, their ratio, seconds and peak memory
(the compressed writer holds the whole buffer, so the two million segments
are not its case). The benchmark tree's .glb with --wind is measured beside
the same .glb without it, both in three sides and card leaves.

It is a benchmark, not a test: nothing here passes or fails.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tree_bench import watch_peak_memory  # noqa: E402


def timed(command, cwd):
    peak = [0]
    start = time.perf_counter()
    proc = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=dict(os.environ, SYLVAXIS_PREVIEW='none'))
    watcher = threading.Thread(target=watch_peak_memory, args=(proc, peak), daemon=True)
    watcher.start()
    console = proc.communicate()[1]
    elapsed = time.perf_counter() - start
    watcher.join()
    return proc.returncode, elapsed, peak[0], console


# The formats measured against dd writing as many bytes, and how many times
# dd's time each may take.
DD_GOALS = {'glb': 2, 'obj': 3, 'inc': 3}


def dd_seconds(work, size):
    """The seconds dd takes to write `size` bytes of zeros into the same
    folder in blocks of 1 MiB and sync them, as sylvaxis-mesh syncs its file:
    the best of three, since the time of a write into the page cache varies
    with the state of the machine's memory more than the mesh's does (which
    drops its pages behind it as it goes)."""
    out = os.path.join(work, 'dd.out')
    best = None
    for _ in range(3):
        start = time.perf_counter()
        subprocess.run(['dd', 'if=/dev/zero', 'of=' + out, 'bs=1M',
                        'count=%d' % -(-size // 1048576), 'conv=fsync', 'status=none'], check=True)
        elapsed = time.perf_counter() - start
        os.remove(out)
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    build = os.path.abspath(sys.argv[1])
    params = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else
                             os.path.join(os.path.dirname(__file__), 'million.ini'))
    mesh = os.path.join(build, 'sylvaxis-mesh')
    if not os.path.exists(mesh):
        print('mesh      not measured: no sylvaxis-mesh in %s (it needs libtinygltf-dev)' % build)
        return
    work = tempfile.mkdtemp(prefix='sylvaxis-mesh-bench-')
    try:
        code, elapsed, rss, _ = timed([os.path.join(build, 'sylvaxis'), params], work)
        if code != 0:
            print('mesh      the tree did not grow (exit code %d)' % code)
            return
        scene = [f for f in os.listdir(work) if f.endswith('.inc')][0]
        scene_size = os.path.getsize(os.path.join(work, scene))
        written = scene_size + sum(os.path.getsize(os.path.join(work, n))
                                   for n in ('temp1.$$$', 'temp2.$$$'))
        with open(os.path.join(work, scene), 'rb') as f:
            segments = sum(1 for line in f if line.startswith((b'cone', b'sphere', b'object')))
        print('mesh      the grower: %d segments, %.0f MB scene in %.2f s, %.1f MB/s written, '
              'peak memory %.1f MiB' % (segments, scene_size / 1e6, elapsed, written / elapsed / 1e6,
                                        rss / 1024.0))
        threads = os.environ.get('SYLVAXIS_THREADS') or 'its default number of'
        for ext in ('glb', 'gltf', 'obj', 'inc'):
            out = 'mesh.' + ext
            code, elapsed, rss, console = timed([mesh, scene, out], work)
            if code != 0:
                print('mesh .%-4s failed: %s' % (ext, console.decode(errors='replace').strip()))
                continue
            size = os.path.getsize(os.path.join(work, out))
            if ext == 'obj':
                size += os.path.getsize(os.path.join(work, 'mesh.mtl'))
            print('mesh .%-4s %6.2f s: %6.1f MB/s of scene read, %6.1f MB/s written (%5.0f MB), '
                  'peak memory %7.1f MiB' % (ext, elapsed, scene_size / elapsed / 1e6,
                                             size / elapsed / 1e6, size / 1e6, rss / 1024.0))
            for name in ('mesh.' + ext, 'mesh.mtl'):
                if os.path.exists(os.path.join(work, name)):
                    os.remove(os.path.join(work, name))
            if ext in DD_GOALS:
                copied = dd_seconds(work, size)
                print('mesh .%-4s %6.2f s on %s threads, dd %5.2f s for the same bytes: %4.2f x dd '
                      '(goal at most %d x)' % (ext, elapsed, threads, copied, elapsed / copied,
                                               DD_GOALS[ext]))
        wind(mesh, work, scene)
        levels(build, mesh, os.path.join(work, 'levels'))
        compressed(build, mesh, os.path.join(work, 'upright'))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def wind(mesh, work, scene):
    """The benchmark tree's .glb with and without --wind, in three sides and
    card leaves (with its wind data the default .glb would pass the 4 GiB of
    a .glb): seconds, size and peak memory, which the first reading's grid
    of branch axes makes larger."""
    for label, options in (('plain', []), ('--wind', ['--wind'])):
        code, elapsed, rss, console = timed([mesh, '--sides=3', '--leaf=card'] + options +
                                            [scene, 'wind.glb'], work)
        if code != 0:
            print('mesh .glb %s failed: %s' % (label, console.decode(errors='replace').strip()))
            return
        size = os.path.getsize(os.path.join(work, 'wind.glb'))
        os.remove(os.path.join(work, 'wind.glb'))
        print('mesh .glb %-8s --sides=3 --leaf=card: %6.2f s, %5.0f MB, peak memory %6.1f MiB'
              % (label, elapsed, size / 1e6, rss / 1024.0))


def levels(build, mesh, work):
    """The levels of detail of upright.ini (the benchmark tree's would pass
    the 4 GiB of a .glb): seconds, peak memory, and each level's triangles."""
    os.makedirs(work)
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    code = timed([os.path.join(build, 'sylvaxis'), os.path.join(top, 'examples', 'upright.ini')],
                 work)[0]
    if code != 0:
        print('mesh --lod upright.ini did not grow (exit code %d)' % code)
        return
    code, elapsed, rss, console = timed([mesh, '--lod', 'treedefl.inc', 'lod.glb'], work)
    if code != 0:
        print('mesh --lod failed: %s' % console.decode(errors='replace').strip())
        return
    with open(os.path.join(work, 'lod.glb'), 'rb') as f:
        head = f.read(20)
        gltf = json.loads(f.read(struct.unpack('<I', head[12:16])[0]))
    counts = []
    for node in gltf['nodes'][1:]:
        mesh_of = gltf['meshes'][node['mesh']] if 'mesh' in node else {'primitives': []}
        counts.append(sum(gltf['accessors'][p['indices']]['count'] // 3
                          for p in mesh_of['primitives']))
    print('mesh --lod upright.ini .glb %.2f s, %.0f MB, peak memory %.1f MiB; triangles %s' % (
        elapsed, os.path.getsize(os.path.join(work, 'lod.glb')) / 1e6, rss / 1024.0,
        ', '.join('LOD%d %d (%.1f %%)' % (k, n, 100.0 * n / counts[0]) for k, n in enumerate(counts))))


def compressed(build, mesh, work):
    """The plain and the --compress .glb of the upright preset."""
    os.makedirs(work)
    preset = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'examples', 'upright.ini')
    code = timed([os.path.join(build, 'sylvaxis'), os.path.abspath(preset)], work)[0]
    scenes = [f for f in os.listdir(work) if f.endswith('.inc')]
    if code != 0 or not scenes:
        print('mesh      upright.ini did not grow (exit code %d)' % code)
        return
    sizes = {}
    for label, options in (('plain', []), ('compress', ['--compress'])):
        out = label + '.glb'
        code, elapsed, rss, console = timed([mesh] + options + [scenes[0], out], work)
        if code != 0:
            print('mesh .glb %s failed: %s' % (label, console.decode(errors='replace').strip()))
            return
        sizes[label] = os.path.getsize(os.path.join(work, out))
        print('mesh .glb %-8s upright.ini: %6.2f s, %7.2f MB, peak memory %6.1f MiB'
              % (label, elapsed, sizes[label] / 1e6, rss / 1024.0))
    print('mesh .glb --compress: %.1f %% of the plain .glb' % (100.0 * sizes['compress'] / sizes['plain']))


if __name__ == '__main__':
    main()
