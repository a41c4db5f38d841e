/* grow [PARAMETERS]: grows the tree of the parameter file PARAMETERS, or the
 * default tree, into the current folder through libsylvaxis: the part
 * files temp1.$$$ and temp2.$$$ and the scene (treedefl.inc by default),
 * byte for byte as `sylvaxis PARAMETERS` writes them. It shows the run's
 * console on the standard error; on a fault it shows the report the
 * program ends with and exits with the program's exit code.
 *
 *     cc grow.c -o grow $(pkg-config --cflags --libs sylvaxis)
 */
#include <stdio.h>
#include <sylvaxis.h>

int main(int argc, char** argv) {
  sylvaxis_grow_options options;
  sylvaxis_grow_options_init(&options);
  options.output = SYLVAXIS_OUTPUT_FOLDER; /* NULL folder: the current one */
  if (argc > 1) options.parameter_path = argv[1];

  sylvaxis_result* result = NULL;
  const sylvaxis_status status = sylvaxis_grow(&options, &result);
  if (result == NULL) {
    fprintf(stderr, "grow: %s\n",
            status == SYLVAXIS_NO_MEMORY ? "out of memory" : "libsylvaxis refused the call");
    return 1;
  }
  int code = 0;
  if (status == SYLVAXIS_OK) {
    size_t length = 0;
    const char* console = sylvaxis_result_console(result, &length);
    fwrite(console, 1, length, stderr);
  } else {
    fputs(sylvaxis_result_report(result), stderr);
    code = sylvaxis_result_exit_code(result);
  }
  sylvaxis_result_free(result);
  return code;
}
