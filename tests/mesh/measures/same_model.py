#!/usr/bin/env python3
"""Whether a .gltf and a .glb of the same scene hold the same model.

    python3 same_model.py TREE.gltf TREE.glb

The documents must be equal but for the buffer's URI, and the .gltf's data
URI must decode to the .glb's binary chunk byte for byte, its length the
buffer's byteLength. Prints what differs and exits with 1 when anything does.
"""
import base64
import json
import struct
import sys

HEADER = 'data:application/octet-stream;base64,'


def main(gltf_path, glb_path):
    with open(gltf_path, 'rb') as f:
        gltf = json.loads(f.read())
    with open(glb_path, 'rb') as f:
        glb = f.read()
    json_length = struct.unpack_from('<I', glb, 12)[0]
    document = json.loads(glb[20:20 + json_length])
    binary = glb[20 + json_length + 8:] if len(glb) > 20 + json_length else b''

    problems = []
    buffers = gltf.get('buffers', [])
    data = b''
    if buffers:
        uri = buffers[0].pop('uri', '')
        if not uri.startswith(HEADER):
            problems.append('the buffer URI does not start with ' + HEADER)
        else:
            try:
                data = base64.b64decode(uri[len(HEADER):], validate=True)
            except ValueError as e:
                problems.append('the buffer text is not base64: %s' % e)
        if buffers[0].get('byteLength') != len(data):
            problems.append('byteLength %s, but the URI holds %d bytes'
                            % (buffers[0].get('byteLength'), len(data)))
    if gltf != document:
        problems.append('the documents differ beyond the buffer URI')
    if data != binary:
        at = next((i for i, (a, b) in enumerate(zip(data, binary)) if a != b),
                  min(len(data), len(binary)))
        problems.append('the buffers differ from byte %d (%d and %d bytes)'
                        % (at, len(data), len(binary)))
    for p in problems:
        print('%s: %s' % (gltf_path, p))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
