/* Sylvaxis as a library: grow a tree from a parameter file into its part
 * files and POV-Ray scene, and convert a scene into a mesh, from any program.
 *
 * Every call is re-entrant: a call's state lives in the handles it is given
 * and returns, nothing is global, and no call ever ends its host process or
 * touches its signals, its terminal or its environment. A fault is a status
 * and a result, never an exit.
 *
 * The same parameters give the same files, byte for byte, as the program
 * `sylvaxis` writes, on every build and at every thread count.
 *
 * Build against it with pkg-config:
 *     cc grow.c $(pkg-config --cflags --libs sylvaxis)
 */
#ifndef SYLVAXIS_H
#define SYLVAXIS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(SYLVAXIS_BUILDING_LIBRARY) && defined(__GNUC__)
#define SYLVAXIS_API __attribute__((visibility("default")))
#else
#define SYLVAXIS_API
#endif

/* The interface's version: a header and a library of the same major version
 * work together. sylvaxis_api_version() gives the library's. */
#define SYLVAXIS_API_VERSION_MAJOR 1
#define SYLVAXIS_API_VERSION_MINOR 0

/* How a call ended. A result (when the call gives one) tells more. */
typedef enum sylvaxis_status {
  SYLVAXIS_OK = 0,
  /* Refused with a message, as the program ends with exit code 1: bad
   * parameters, a tree too large for its disk, an option the mesh tool
   * does not know. sylvaxis_result_report() gives the lines. */
  SYLVAXIS_REFUSED = 1,
  /* Ended by a runtime error, as the program ends with its report:
   * sylvaxis_result_exit_code() gives the code (2, 3, 5, 101, 202, 205...),
   * sylvaxis_result_report() "Runtime error NNN at SSSS:OOOO." */
  SYLVAXIS_RUNTIME_ERROR = 2,
  /* Stopped by the caller's progress callback (exit code 255). */
  SYLVAXIS_CANCELLED = 3,
  /* A null or malformed argument (or --help or --version among a mesh's
   * arguments, which convert nothing): the call did nothing. */
  SYLVAXIS_INVALID_ARGUMENT = 4,
  /* Memory ran out. */
  SYLVAXIS_NO_MEMORY = 5
} sylvaxis_status;

/* The outcome of one grow or one conversion: its status, its console lines,
 * the report it would end the program with, and the files it made. */
typedef struct sylvaxis_result sylvaxis_result;

/* Called after every `progress_every` records (grow) or every stage
 * (mesh) with the count so far; returning nonzero cancels the call, which
 * then ends with SYLVAXIS_CANCELLED and leaves its files as a Ctrl-C would. */
typedef int (*sylvaxis_progress_fn)(void* user, long long done);

/* Receives each console line as the call writes it (without its line end).
 * Lines are also kept in the result. May be NULL. */
typedef void (*sylvaxis_console_fn)(void* user, const char* line, size_t length);

/* Where a call's files go. */
typedef enum sylvaxis_output {
  /* Kept in memory only: read them with sylvaxis_result_file(). */
  SYLVAXIS_OUTPUT_MEMORY = 0,
  /* Written into `folder` as the program writes them into the current
   * folder (the part files and a scene name without folders), and kept in
   * memory too. */
  SYLVAXIS_OUTPUT_FOLDER = 1
} sylvaxis_output;

typedef struct sylvaxis_grow_options {
  /* sizeof(sylvaxis_grow_options), so that later fields can be added. */
  size_t size;
  /* The parameter file: a path, or its bytes (when `parameter_path` is NULL
   * and `parameter_bytes` is not), or neither for the default tree. */
  const char* parameter_path;
  const void* parameter_bytes;
  size_t parameter_length;
  sylvaxis_output output;
  /* The folder for SYLVAXIS_OUTPUT_FOLDER; NULL is the current folder. */
  const char* folder;
  /* Threads that grow the tree: 0 for the program's default. The files are
   * the same at any count. */
  int threads;
  /* Draw the front, side and top views, for sylvaxis_result_frame_rgba(). */
  int draw_views;
  sylvaxis_progress_fn progress;
  long long progress_every;
  sylvaxis_console_fn console;
  void* user;
} sylvaxis_grow_options;

/* Sets every field to its default: the default tree, in memory. */
SYLVAXIS_API void sylvaxis_grow_options_init(sylvaxis_grow_options* options);

/* Grows one tree. *result (never NULL unless the status is
 * SYLVAXIS_INVALID_ARGUMENT or SYLVAXIS_NO_MEMORY) must be freed with
 * sylvaxis_result_free(), whatever the status. */
SYLVAXIS_API sylvaxis_status sylvaxis_grow(const sylvaxis_grow_options* options,
                                           sylvaxis_result** result);

typedef struct sylvaxis_mesh_options {
  size_t size; /* sizeof(sylvaxis_mesh_options) */
  /* The scene: a path, or its bytes. */
  const char* scene_path;
  const void* scene_bytes;
  size_t scene_length;
  /* The output's name, whose extension picks the format as sylvaxis-mesh's
   * does ("tree.glb", "tree.gltf", "tree.obj", "tree.inc"). */
  const char* output_name;
  /* sylvaxis-mesh's options as its command line gives them, a word each
   * ("--sides=12", "--lod"); sylvaxis_mesh_options_json() lists them. */
  const char* const* arguments;
  int argument_count;
  sylvaxis_output output;
  const char* folder;
  int threads;
  sylvaxis_progress_fn progress;
  sylvaxis_console_fn console;
  void* user;
  /* Interface 1.0 ends here; fields below are read only when `size` covers
   * them. */
  /* The scene's name in the messages and in what the mesh records of its
   * source (glTF's "source", the comment heading an OBJ or mesh2 file):
   * NULL for scene_path, or "treedefl.inc" for a scene given as bytes. */
  const char* scene_name;
} sylvaxis_mesh_options;

SYLVAXIS_API void sylvaxis_mesh_options_init(sylvaxis_mesh_options* options);

/* Converts one scene into a mesh and what goes with it (a .bin, images, a
 * material library). *result as for sylvaxis_grow(). */
SYLVAXIS_API sylvaxis_status sylvaxis_mesh(const sylvaxis_mesh_options* options,
                                           sylvaxis_result** result);

/* What a result holds. The pointers stay valid until the result is freed. */
SYLVAXIS_API sylvaxis_status sylvaxis_result_status(const sylvaxis_result* result);
/* The exit code the program would end with: 0, 1, 255 or the runtime
 * error's code. */
SYLVAXIS_API int sylvaxis_result_exit_code(const sylvaxis_result* result);
/* The lines the program would end with on a fault, each ended by "\n": the
 * runtime error report, or the refusal's lines. "" for SYLVAXIS_OK. */
SYLVAXIS_API const char* sylvaxis_result_report(const sylvaxis_result* result);
/* Every console line of the call, each ended by "\n", and its length. */
SYLVAXIS_API const char* sylvaxis_result_console(const sylvaxis_result* result, size_t* length);
/* The files the call made, in the order it made them: the branch part file,
 * the leaf part file and the scene for a grow. One that is a device, a pipe
 * or a terminal (named so, or behind a link), written in place, is held
 * with no bytes. */
SYLVAXIS_API size_t sylvaxis_result_file_count(const sylvaxis_result* result);
SYLVAXIS_API sylvaxis_status sylvaxis_result_file(const sylvaxis_result* result, size_t index,
                                                  const char** name, const uint8_t** data,
                                                  size_t* length);
/* The structured result as JSON: status, exitCode, report, console, files
 * (name and length), and for a grow the scene's name, the record counts
 * and the tree's names. */
SYLVAXIS_API const char* sylvaxis_result_json(const sylvaxis_result* result);
/* A grow's three views as 320 x 200 RGBA pixels (draw_views set), NULL
 * otherwise. */
SYLVAXIS_API const uint8_t* sylvaxis_result_frame_rgba(const sylvaxis_result* result,
                                                       int* width, int* height);
/* The same three views as the PNG file the program writes for its snapshot
 * (an 8-bit indexed PNG of the preview's palette), and its length; NULL
 * when they were not drawn. */
SYLVAXIS_API const uint8_t* sylvaxis_result_frame_png(const sylvaxis_result* result,
                                                      size_t* length);
SYLVAXIS_API void sylvaxis_result_free(sylvaxis_result* result);

/* The parameter reference as JSON: every key, kind, default, meaning,
 * limits and slider range, in the file's order. */
SYLVAXIS_API const char* sylvaxis_parameters_json(void);
/* The parameter file with every default, as `sylvaxis --parameters`
 * writes it. */
SYLVAXIS_API const char* sylvaxis_default_parameter_file(size_t* length);
/* sylvaxis-mesh's formats and options as JSON. */
SYLVAXIS_API const char* sylvaxis_mesh_options_json(void);

/* What a front end needs to show and edit a parameter file. */

/* Reads a parameter file as a grow reads it, with its warnings and its
 * refusal, and grows nothing; `options` as for sylvaxis_grow() (the file,
 * the console callback). sylvaxis_result_json() adds "reading": "values",
 * every key's value text as the file gave it (the default's where it gave
 * none), each byte as the character of that code (Latin-1); "lineEnds",
 * "crlf", "lf" or "none"; and "lastLineIsParameter", a last line that is
 * no comment and so is never applied. */
SYLVAXIS_API sylvaxis_status sylvaxis_read_parameters(const sylvaxis_grow_options* options,
                                                      sylvaxis_result** result);
/* The parameter file that `sylvaxis --parameters` would write with these
 * values: texts[i] of lengths[i] bytes is the value of the i-th key of
 * sylvaxis_parameters_json(), and the keys beyond `count` keep their
 * defaults. Its one file is "params.ini". A value that cannot stand on its
 * one line (a CR, an LF, a TAB, a Ctrl-Z...) gives no file but
 * SYLVAXIS_REFUSED, the report's line saying why and the JSON's
 * "refusedKey" naming it. */
SYLVAXIS_API sylvaxis_status sylvaxis_write_parameters(const char* const* texts,
                                                       const size_t* lengths, size_t count,
                                                       sylvaxis_result** result);
/* The key a refusal's or a warning's line is about: the first of its words
 * that is a key ("Error: startlength must be greater than stoplength" gives
 * "startlength"), or NULL. */
SYLVAXIS_API const char* sylvaxis_parameter_of_line(const char* line);
/* "1.0", and the interface's version as MAJOR * 1000 + MINOR. */
SYLVAXIS_API const char* sylvaxis_version(void);
/* What `sylvaxis --version` prints, each line ended by "\n": the program's
 * title, then its version and the extended arithmetic this build computes
 * in (the x87 unit's, or software's giving the same bits). */
SYLVAXIS_API const char* sylvaxis_version_text(void);
SYLVAXIS_API int sylvaxis_api_version(void);

#ifdef __cplusplus
}
#endif

#endif /* SYLVAXIS_H */
