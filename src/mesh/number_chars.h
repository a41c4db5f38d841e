// Numbers as text, as the mesh writers name them (numbers/number_chars.h).
#pragma once

#include "numbers/number_chars.h"

namespace sylvaxis::mesh {

using sylvaxis::PortableReadDouble;
using sylvaxis::PortableWriteShortestFloat;
using sylvaxis::ReadDouble;
using sylvaxis::WriteShortestFloat;

}  // namespace sylvaxis::mesh
