#!/usr/bin/env python3
"""Runs sylvaxis with the terminal presentation on a pseudo-terminal played by
this script, which answers the program's question for what it can draw.

    python3 fake_terminal.py PATH-TO-SYLVAXIS sixel|cells|silent GOLDEN.png

sixel:  the terminal says it draws sixels; the final picture must be a sixel
        image that decodes to the golden snapshot.
cells:  it says it does not; the picture is character cells.
silent: it never answers; the program gives up and draws character cells.
late:   it answers only once the tree is complete, long after the program gave
        up (a slow link): the answer is no key and must not end the final
        wait; a key typed after it does.
In the other modes a key ('x') is typed before the answer: it must not be eaten, so it
ends the final wait by itself and the run ends with exit code 0 after the one
key that started it. Prints what is wrong; exits 0 when nothing is.
"""
import fcntl
import os
import pty
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'golden'))
import pngdiff  # noqa: E402

QUESTION = b'\x1b[c'
# A whole run takes about a second; one still going after this has lost a key.
RUN_SECONDS = 20


def decode_sixel(image):
    """Width, height and the colour register of every pixel of one sixel image."""
    head = b'\x1bP0;1;0q"'
    assert image.startswith(head) and image.endswith(b'\x1b\\'), 'not a sixel image'
    body = image[len(head):-2]
    at = 0

    def numbers():
        nonlocal at
        out = []
        while True:
            start = at
            while at < len(body) and body[at:at + 1].isdigit():
                at += 1
            out.append(int(body[start:at] or b'0'))
            if at < len(body) and body[at:at + 1] == b';':
                at += 1
                continue
            return out

    _, _, width, height = numbers()
    pixels = [-1] * (width * height)
    x = band = 0
    current = -1
    while at < len(body):
        c = body[at:at + 1]
        if c == b'#':
            at += 1
            current = numbers()[0]
            continue
        repeat = 1
        if c == b'!':
            at += 1
            repeat = numbers()[0]
            c = body[at:at + 1]
        at += 1
        if c == b'$':
            x = 0
        elif c == b'-':
            x, band = 0, band + 1
        else:
            bits = c[0] - 63
            for _ in range(repeat):
                for k in range(6):
                    if bits & (1 << k):
                        pixels[(band * 6 + k) * width + x] = current
                x += 1
    return width, height, pixels


def main(exe, mode, golden):
    problems = []
    workdir = tempfile.mkdtemp(prefix='sylvaxis-fake-terminal-')
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', 24, 80, 0, 0))
    env = dict(os.environ, SYLVAXIS_PREVIEW='terminal', LANG='C.UTF-8', TERM='xterm-256color')
    for name in ('DISPLAY', 'WAYLAND_DISPLAY', 'SYLVAXIS_SNAPSHOT', 'COLORTERM'):
        env.pop(name, None)
    proc = subprocess.Popen([exe], cwd=workdir, env=env, stdin=slave, stdout=slave, stderr=slave,
                            close_fds=True, start_new_session=True)
    os.close(slave)
    output = b''
    asked_at = None
    answered = False
    started = False
    late_answer_at = None
    deadline = time.monotonic() + RUN_SECONDS
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                data = os.read(master, 1 << 16)
            except OSError:
                break
            if not data:
                break
            output += data
        if not started and b'Ok - Press any key to generate tree' in output:
            os.write(master, b' ')
            started = True
        if started and asked_at is None and QUESTION in output:
            asked_at = time.monotonic()
            if mode != 'late':
                os.write(master, b'x')  # a key typed just as the question comes
            if mode == 'sixel':
                os.write(master, b'\x1b[?62;4;22c')
            elif mode == 'cells':
                os.write(master, b'\x1b[?1;2c')
            answered = True
        if (mode == 'late' and answered and late_answer_at is None
                and os.path.exists(os.path.join(workdir, 'treedefl.inc'))):
            os.write(master, b'\x1b[?62;4;22c')
            late_answer_at = time.monotonic()
        if late_answer_at is not None and time.monotonic() - late_answer_at > 0.5:
            if proc.poll() is None:
                os.write(master, b'x')
                late_answer_at = float('inf')
        if proc.poll() is not None and not ready:
            break
    try:
        proc.wait(timeout=max(1.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        problems.append('the run did not end by itself: the key typed with the answer was lost')
        proc.kill()
        proc.wait()
    os.close(master)
    if mode == 'late' and late_answer_at != float('inf'):
        problems.append('the late answer ended the final wait' if late_answer_at is not None
                        else 'the late answer was never sent')
    if not answered:
        problems.append('the terminal was never asked what it draws')
    if proc.returncode != 0:
        problems.append('exit code %s, expected 0' % proc.returncode)
    if not os.path.exists(os.path.join(workdir, 'treedefl.inc')):
        problems.append('no scene file')
    last_image = output.rfind(b'\x1bP0;1;0q')
    if mode == 'sixel':
        if last_image < 0:
            problems.append('no sixel image drawn')
        else:
            image = output[last_image:output.index(b'\x1b\\', last_image) + 2]
            width, height, pixels = decode_sixel(image)
            gw, gh, _, want = pngdiff.read(golden)
            if (width, height) != (gw, gh):
                problems.append('sixel image %dx%d, expected %dx%d' % (width, height, gw, gh))
            else:
                wrong = [i for i in range(len(want)) if pixels[i] != want[i]]
                if wrong:
                    problems.append('%d pixels differ from the snapshot, first at (%d, %d)'
                                    % (len(wrong), wrong[0] % gw, wrong[0] // gw))
    else:
        if last_image >= 0:
            problems.append('a sixel image drawn on a terminal that did not say it has them')
        if '▀'.encode() not in output:
            problems.append('no character cells drawn')
    for p in problems:
        print('FAIL [%s]: %s' % (mode, p))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:4]))
