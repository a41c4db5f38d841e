# Checks Blender's imports of textured meshes (blender_textures.py's lines,
# on the standard input) against what each file should carry:
#   check_textures.py FILE=LEAF,BARK[,impostor]... [--same A B OBJECT]...
# LEAF is "drawn" (the leaf sylvaxis-mesh draws, 128 x 256, transparent at
# its corners, opaque in its middle), "spray" (the leaves it draws on a card
# of several, 256 x 256, the same so), "user:W:H" (an image of that size) or
# "none"; BARK is "user:W:H" or "none"; "impostor": the file has the
# impostor's material too, cut out like a leaf by its picture (256 rows,
# a power of two across, transparent at its corner). A glTF file's images are packed into
# Blender's file, an OBJ's read from beside it; a leaf image's alpha is the
# material's too, and cuts it out (glTF: alpha clip at 0.5); bark stays
# opaque. --same A B OBJECT: the two files' OBJECT, a part with an image,
# has the same texture coordinates at the same corners, so that the image
# looks the same from both formats.
import json
import sys

imports = {}
for line in sys.stdin:
    entry = json.loads(line)
    imports[entry['file']] = entry

failures = []


def fail(file, text):
    failures.append(f'{file}: {text}')


def check_image(file, material, want, leaf):
    image = material.get('image')
    if want == 'none':
        if image is not None:
            fail(file, f'{material["name"]} has an image, {image["name"]}')
        return
    if image is None:
        fail(file, f'{material["name"]} has no image on its base colour')
        return
    gltf = not file.endswith('.obj')
    if not image['read']:
        fail(file, f'{image["name"]}: its pixels were not read')
    if image['packed'] != gltf:
        fail(file, f'{image["name"]}: packed {image["packed"]}, expected {gltf}')
    if want == 'impostor':
        width, height = image['size']
        if height != 256 or width < 64 or width & (width - 1):
            fail(file, f'{image["name"]}: {image["size"]}, not 256 rows a power of two wide')
        if image.get('corner_alpha') != 0:
            fail(file, f'the impostor\'s picture is not cut out at its corner')
        size = image['size']
    else:
        size = ([128, 256] if want == 'drawn' else [256, 256] if want == 'spray'
                else [int(n) for n in want.split(':')[1:]])
    if image['size'] != size:
        fail(file, f'{image["name"]}: {image["size"]}, expected {size}')
    if want in ('drawn', 'spray') and (image.get('corner_alpha') != 0 or image.get('centre_alpha') != 1):
        fail(file, f'the drawn leaf is not cut out: alpha {image.get("corner_alpha")} at its '
                   f'corner, {image.get("centre_alpha")} in its middle')
    if leaf:
        if material['alpha_image'] != image['name']:
            fail(file, f'the leaf\'s alpha is {material["alpha_image"]}, not its image\'s')
        if gltf and (material['blend'] != 'CLIP' or material['threshold'] != 0.5):
            fail(file, f'the leaf blends {material["blend"]} at {material["threshold"]}, '
                       'not alpha clip at 0.5')
        if material['blend'] == 'OPAQUE':
            fail(file, 'the leaf is opaque')
        if material['culling']:
            fail(file, 'the leaf shows one side only')
    elif material['blend'] != 'OPAQUE' or material['alpha_image'] is not None:
        fail(file, f'the bark is not opaque: {material["blend"]}')


def corners_match(a, b, name):
    """Every corner of a's object has a corner of b's at its place with its texture coordinates."""
    corners, others = imports[a]['corners'].get(name), imports[b]['corners'].get(name)
    if not corners or not others:
        fail(b, f'no {name} with texture coordinates in both files')
        return
    for corner in corners[:400]:
        if not any(all(abs(p - q) < 1e-4 for p, q in zip(corner, other)) for other in others):
            fail(b, f'{name}: no corner at {corner[:3]} with the uv {corner[3:]} of {a}')
            return


args = sys.argv[1:]
while args:
    if args[0] == '--same':
        if args[1] in imports and args[2] in imports:
            corners_match(args[1], args[2], args[3])
        args = args[4:]
        continue
    file, wants = args[0].rsplit('=', 1)
    leaf_want, bark_want, *impostor = wants.split(',')
    args = args[1:]
    if file not in imports:
        fail(file, 'not imported')
        continue
    names = [material['name'] for material in imports[file]['materials']]
    if bool(impostor) != any(name.endswith('Impostor') for name in names):
        fail(file, f'materials {names}, an impostor expected: {bool(impostor)}')
    for material in imports[file]['materials']:
        leaf = not material['name'].endswith('Bark')
        want = leaf_want if leaf else bark_want
        if material['name'].endswith('Impostor'):
            want = 'impostor'
        check_image(file, material, want, leaf)

for text in failures:
    print('FAIL ' + text)
print(f'{len(imports)} imports checked, {len(failures)} failures')
sys.exit(1 if failures else 0)
