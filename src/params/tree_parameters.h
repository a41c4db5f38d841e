// TreeParameters: the one record that describes the tree to be grown. It is
// filled with defaults, overwritten from the parameter file, checked once,
// turned into working form by DeriveQuantities, and only read after that.
#pragma once

#include <cstdint>
#include <string>

#include "numbers/real48.h"

namespace sylvaxis {

struct TreeParameters {
  std::string file;      // scene file name; empty means the standard output
  std::string name;      // tree identifier, prefix of the declared objects
  Real48 startlength;    // length of the trunk
  Real48 stoplength;     // a segment this long or shorter is a leaf
  Real48 thickness;      // after DeriveQuantities: the radius divisor
  Real48 maxfactor;      // upper end of the length division factor
  Real48 minfactor;      // lower end of the length division factor
  int32_t random = 0;    // seed of the random stream
  uint8_t branches = 0;  // children of every branch node
  Real48 maxangle;       // degrees; after DeriveQuantities radians
  Real48 minangle;       // degrees; after DeriveQuantities radians
  std::string leafobject;
  std::string branchtexture;
  std::string leaftexture;

  // Derived quantities, filled by DeriveQuantities.
  Real48 halfSpread;        // maxangle (radians) / 2
  int32_t angleSteps = 0;   // thousandths of maxangle (radians)
  int32_t factorSteps = 0;  // thousandths of maxfactor - minfactor
  Real48 viewScaleX;        // 20 / startlength
  Real48 viewScaleY;        // 20 / startlength
};

// The leaf object name that selects the built-in leaf shape.
inline constexpr const char* kBuiltInLeafObject = "sylvaxisleaf";

// A segment of length L gets radius L / RadiusDivisor, once derived.
inline Real48 RadiusDivisor(const TreeParameters& params) {
  return params.thickness;
}

// Writes every default.
void SetDefaults(TreeParameters& params);

// The six checks in order, then the refusals that keep the derivation and
// the growth from faulting or hanging; the first failure ends the run through
// FailWith. Returns only when every check passes.
void CheckParameters(const TreeParameters& params);

// The first failing check's message, or nullptr when all pass.
const char* FirstFailedCheck(const TreeParameters& params);

// Converts the angles to radians, derives the working quantities and seeds
// the run's random stream (`randomSeed`, growth/run_context.h). Called once,
// after CheckParameters.
void DeriveQuantities(TreeParameters& params, uint32_t& randomSeed);

}  // namespace sylvaxis
