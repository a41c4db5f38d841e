// The reference the interface gives without a run: the parameters, the
// default parameter file and sylvaxis-mesh's options. Empty answers for
// now; they are filled from the same tables as the Studio's engine.
#include "sylvaxis.h"

extern "C" {

SYLVAXIS_API const char* sylvaxis_parameters_json(void) {
  return "[]";
}

SYLVAXIS_API const char* sylvaxis_default_parameter_file(size_t* length) {
  if (length != nullptr) *length = 0;
  return "";
}

SYLVAXIS_API const char* sylvaxis_mesh_options_json(void) {
  return "{}";
}

}  // extern "C"
