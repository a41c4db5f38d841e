/* The installed header as a C11 program sees it: every declaration used,
 * compiled with -std=c11 -Wall -Wextra -pedantic -Werror by install_test.sh.
 * Linked against the library, it runs too: the calls a host makes first
 * answer as the header says without growing anything. */
#include <stdio.h>
#include <string.h>
#include <sylvaxis.h>

static int Progress(void* user, long long done) {
  (void)user;
  return done < 0;
}

static void Console(void* user, const char* line, size_t length) {
  (void)user;
  (void)line;
  (void)length;
}

int main(void) {
  sylvaxis_grow_options grow;
  sylvaxis_mesh_options mesh;
  sylvaxis_result* result = NULL;
  const char* name = NULL;
  const uint8_t* data = NULL;
  size_t length = 0;
  int width = 0, height = 0;
  int failed = 0;

  sylvaxis_grow_options_init(&grow);
  sylvaxis_mesh_options_init(&mesh);
  grow.progress = Progress;
  grow.console = Console;
  mesh.progress = Progress;
  mesh.console = Console;
  if (grow.size != sizeof grow || mesh.size != sizeof mesh) failed |= 1;
  if (grow.output != SYLVAXIS_OUTPUT_MEMORY || mesh.output != SYLVAXIS_OUTPUT_MEMORY) failed |= 2;
  if (sylvaxis_api_version() / 1000 != SYLVAXIS_API_VERSION_MAJOR) failed |= 4;
  if (strcmp(sylvaxis_version(), "1.0") != 0) failed |= 8;
  /* A conversion without a scene does nothing. */
  mesh.output_name = "tree.glb";
  if (sylvaxis_mesh(&mesh, &result) != SYLVAXIS_INVALID_ARGUMENT || result != NULL) failed |= 16;
  if (sylvaxis_grow(NULL, &result) != SYLVAXIS_INVALID_ARGUMENT) failed |= 32;
  /* The accessors, on no result. */
  if (sylvaxis_result_status(result) != SYLVAXIS_INVALID_ARGUMENT) failed |= 64;
  (void)sylvaxis_result_exit_code(result);
  (void)sylvaxis_result_report(result);
  (void)sylvaxis_result_console(result, &length);
  (void)sylvaxis_result_file_count(result);
  (void)sylvaxis_result_file(result, 0, &name, &data, &length);
  (void)sylvaxis_result_json(result);
  (void)sylvaxis_result_frame_rgba(result, &width, &height);
  sylvaxis_result_free(result);
  (void)sylvaxis_parameters_json();
  (void)sylvaxis_default_parameter_file(&length);
  (void)sylvaxis_mesh_options_json();
  if (failed != 0) fprintf(stderr, "header_test: checks %d failed\n", failed);
  return failed != 0;
}
