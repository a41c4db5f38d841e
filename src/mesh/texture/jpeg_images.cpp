#include "mesh/texture/jpeg_images.h"

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace sylvaxis::mesh {

namespace {

// libjpeg reports its failures through error_exit, which must not return:
// it jumps back into CheckJpeg, over frames that own nothing with a
// destructor. The message goes to a fixed buffer.
struct JpegTrouble {
  jpeg_error_mgr manager;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
  auto* trouble = reinterpret_cast<JpegTrouble*>(info->err);
  (*info->err->format_message)(info, trouble->message);
  std::longjmp(trouble->back, 1);
}

// A warning is corrupt data (a file cut short, a bad marker), which libjpeg
// would decode past, inventing the rest: the file is refused, as a PNG cut
// short is.
void OnMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  auto* trouble = reinterpret_cast<JpegTrouble*>(info->err);
  (*info->err->format_message)(info, trouble->message);
  std::longjmp(trouble->back, 1);
}

// A progressive file may hold any number of scans, each a pass over the
// whole image: past kMostJpegScans the decoding stops.
void OnProgress(j_common_ptr info) {
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number > kMostJpegScans) {
    auto* trouble = reinterpret_cast<JpegTrouble*>(info->err);
    std::snprintf(trouble->message, sizeof trouble->message, "more than %d scans", kMostJpegScans);
    std::longjmp(trouble->back, 1);
  }
}

}  // namespace

bool LooksLikeJpeg(const std::vector<unsigned char>& bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool CheckJpeg(const std::vector<unsigned char>& bytes, JpegFacts& facts, std::string& why) {
  if (!LooksLikeJpeg(bytes)) {
    why = "not a JPEG file";
    return false;
  }
  jpeg_decompress_struct info{};
  JpegTrouble trouble{};
  jpeg_progress_mgr progress{};
  progress.progress_monitor = OnProgress;
  info.err = jpeg_std_error(&trouble.manager);
  trouble.manager.error_exit = OnError;
  trouble.manager.emit_message = OnMessage;
  // The row is allocated by libjpeg from its own pools, so nothing here
  // needs freeing when a jump comes back.
  if (setjmp(trouble.back) != 0) {
    jpeg_destroy_decompress(&info);
    why = trouble.message[0] != '\0' ? trouble.message : "libjpeg could not read it";
    return false;
  }
  jpeg_create_decompress(&info);
  info.progress = &progress;
  // Without a backing store, an image that needs more than this fails
  // instead of taking the machine's memory.
  info.mem->max_memory_to_use = kJpegMemory;
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  facts.width = info.output_width;
  facts.height = info.output_height;
  JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                             info.output_width * info.output_components, 1);
  while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, row, 1);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace sylvaxis::mesh
