#!/usr/bin/env python3
"""Intersection over union of the silhouettes of two renders of the same size.

    python3 silhouette_iou.py A.png B.png

A pixel belongs to the silhouette when it is not black. Prints the figure.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'render'))
from png_colours import pixels  # noqa: E402


def main():
    a = [any(p) for p in pixels(sys.argv[1])]
    b = [any(p) for p in pixels(sys.argv[2])]
    if len(a) != len(b):
        raise SystemExit('the two images differ in size')
    both = sum(1 for x, y in zip(a, b) if x and y)
    either = sum(1 for x, y in zip(a, b) if x or y)
    print('%.4f' % (both / either if either else 1.0))


if __name__ == '__main__':
    main()
