// The scene reader, as the mesh writers name it: it lives with the scene's
// layout (scene/scene_reader.h), which the forest reads through too.
#pragma once

#include "scene/scene_reader.h"

namespace sylvaxis::mesh {

using scene::CheckLeafObject;
using scene::ConeRecord;
using scene::kBuiltInCentre;
using scene::kBuiltInRadius;
using scene::kBuiltInShape;
using scene::kLongestLine;
using scene::LeafRecord;
using scene::ParseCone;
using scene::ParseLeaf;
using scene::ReadScene;
using scene::RecordHandlers;
using scene::SceneError;
using scene::SceneSummary;

}  // namespace sylvaxis::mesh
