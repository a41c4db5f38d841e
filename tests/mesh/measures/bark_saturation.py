#!/usr/bin/env python3
"""The mean saturation of the lit bark in a render of a tree's branches.

    python3 bark_saturation.py BARK.png BACKGROUND.png   (POV-Ray)
    python3 bark_saturation.py BARK.png                  (Blender, on black)

The bark's pixels are those that differ from the same render without the
bark (the tree made invisible to the camera, its shadows kept), or, in a
render on black, those that are not black. The lit ones are
the brighter half of them (by HSV value), away from the shading and the
shadowed sides, where a colour's hue is judged. Prints the pixel count and
the mean HSV saturation of the lit ones.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'render'))
from png_colours import pixels  # noqa: E402


def main():
    bark = list(pixels(sys.argv[1]))
    if len(sys.argv) > 2:
        background = list(pixels(sys.argv[2]))
        if len(background) != len(bark):
            raise SystemExit('the two images differ in size')
        chosen = [p for p, q in zip(bark, background) if max(abs(a - b) for a, b in zip(p, q)) > 8]
    else:
        chosen = [p for p in bark if any(p)]
    if not chosen:
        raise SystemExit('no bark in the render')
    chosen.sort(key=max)
    lit = [p for p in chosen[len(chosen) // 2:] if max(p) > 0]
    saturation = sum((max(p) - min(p)) / max(p) for p in lit) / len(lit)
    print('%d %.3f' % (len(lit), saturation))


if __name__ == '__main__':
    main()
