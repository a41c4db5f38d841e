// The .glb writer of --compress (meshoptimizer's codecs), linked only into
// the native sylvaxis-mesh.
#pragma once

#include "mesh/mesh_writers.h"

namespace sylvaxis::mesh {

void WriteCompressedGlb(const Conversion& c, MeshOutputFile& out);

}  // namespace sylvaxis::mesh
