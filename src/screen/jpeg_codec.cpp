#include "screen/jpeg_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace {

constexpr JDIMENSION kMaxSide = 16384;
constexpr int kMaxScans = 1000;

// libjpeg reports errors through error_exit, which must not return; it jumps
// back to the setjmp in the calling function. Those functions keep no objects
// with destructors between setjmp and the jump.
struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, errors->message);
  longjmp(errors->jump, 1);
}

void OnMessage(j_common_ptr, int) {}  // warnings are not printed

// Called by the decoder between steps; ends a file with too many scans.
void OnProgress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  auto* decoder = reinterpret_cast<j_decompress_ptr>(info);
  if (decoder->input_scan_number > kMaxScans) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    std::snprintf(errors->message, sizeof errors->message, "it has more than %d scans", kMaxScans);
    longjmp(errors->jump, 1);
  }
}

ErrorManager* SetUpErrors(ErrorManager& errors) {
  jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.emit_message = OnMessage;
  errors.message[0] = '\0';
  return &errors;
}

// Destination that writes into a std::string, growing it as the encoder fills it.
struct StringDestination {
  jpeg_destination_mgr base;
  std::string* out;
  bool outOfMemory;
};

bool Grow(StringDestination* dest, size_t used) {
  try {
    dest->out->resize(std::max<size_t>(dest->out->size() * 2, 65536));
  } catch (const std::bad_alloc&) {
    dest->outOfMemory = true;
    return false;
  }
  dest->base.next_output_byte = reinterpret_cast<JOCTET*>(dest->out->data()) + used;
  dest->base.free_in_buffer = dest->out->size() - used;
  return true;
}

void InitDestination(j_compress_ptr) {}

boolean EmptyOutput(j_compress_ptr info) {
  auto* dest = reinterpret_cast<StringDestination*>(info->dest);
  // Called when the whole buffer is full: everything so far is used.
  if (!Grow(dest, dest->out->size())) ERREXIT(info, JERR_OUT_OF_MEMORY);
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  auto* dest = reinterpret_cast<StringDestination*>(info->dest);
  dest->out->resize(dest->out->size() - dest->base.free_in_buffer);
}

// The part of EncodeJpeg between setjmp and the jump: no destructors here.
bool Compress(jpeg_compress_struct& info, ErrorManager& errors, StringDestination& dest, ConstBgraView picture,
              int quality) {
  if (setjmp(errors.jump)) return false;
  jpeg_create_compress(&info);
  info.dest = &dest.base;
  info.image_width = static_cast<JDIMENSION>(picture.width);
  info.image_height = static_cast<JDIMENSION>(picture.height);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // libjpeg takes rows as non-const pointers but only reads them.
    JSAMPROW rows[16];
    JDIMENSION n = 0;
    for (; n < 16 && info.next_scanline + n < info.image_height; ++n) {
      rows[n] = const_cast<JSAMPROW>(picture.Row(static_cast<int>(info.next_scanline + n)));
    }
    jpeg_write_scanlines(&info, rows, n);
  }
  jpeg_finish_compress(&info);
  return true;
}

}  // namespace

Status EncodeJpeg(ConstBgraView picture, int quality, std::string& out) {
  if (picture.width <= 0 || picture.height <= 0 || static_cast<JDIMENSION>(picture.width) > JPEG_MAX_DIMENSION ||
      static_cast<JDIMENSION>(picture.height) > JPEG_MAX_DIMENSION) {
    return MakeError("Encoding a JPEG failed: bad size " + std::to_string(picture.width) + "x" +
                     std::to_string(picture.height));
  }
  quality = std::clamp(quality, 1, 100);
  // Start from the whole capacity: a string reused for similar pictures holds
  // the next one without growing.
  out.resize(std::max<size_t>(out.capacity(), 65536));
  StringDestination dest{};
  dest.base.init_destination = InitDestination;
  dest.base.empty_output_buffer = EmptyOutput;
  dest.base.term_destination = TermDestination;
  dest.base.next_output_byte = reinterpret_cast<JOCTET*>(out.data());
  dest.base.free_in_buffer = out.size();
  dest.out = &out;

  jpeg_compress_struct info{};
  ErrorManager errors;
  info.err = &SetUpErrors(errors)->base;
  const bool ok = Compress(info, errors, dest, picture, quality);
  jpeg_destroy_compress(&info);
  if (!ok) {
    out.clear();
    return MakeError(std::string("Encoding a JPEG failed: ") +
                     (dest.outOfMemory ? "out of memory" : errors.message));
  }
  return {};
}

namespace {

// Reads the header; the caller sizes the frame from it. No destructors here.
bool DecodeHeader(jpeg_decompress_struct& info, ErrorManager& errors, jpeg_progress_mgr& progress,
                  std::string_view bytes) {
  if (setjmp(errors.jump)) return false;
  jpeg_create_decompress(&info);
  info.progress = &progress;  // after creation, which clears the struct
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_BGRA;
  return true;
}

bool DecodeRows(jpeg_decompress_struct& info, ErrorManager& errors, uint8_t* pixels, size_t stride) {
  if (setjmp(errors.jump)) return false;
  jpeg_start_decompress(&info);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels + info.output_scanline * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

Result<BgraFrame> DecodeJpeg(std::string_view bytes, int64_t max_pixels) {
  jpeg_decompress_struct info{};
  ErrorManager errors;
  info.err = &SetUpErrors(errors)->base;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = OnProgress;
  if (!DecodeHeader(info, errors, progress, bytes)) {
    jpeg_destroy_decompress(&info);
    return MakeError(std::string("Decoding a JPEG failed: ") + errors.message);
  }
  if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxSide ||
      info.image_height > kMaxSide || int64_t{info.image_width} * info.image_height > max_pixels) {
    const std::string size = std::to_string(info.image_width) + "x" + std::to_string(info.image_height);
    jpeg_destroy_decompress(&info);
    return MakeError("Decoding a JPEG failed: refused size " + size);
  }
  BgraFrame frame;
  frame.Resize(static_cast<int>(info.image_width), static_cast<int>(info.image_height));
  const bool ok = DecodeRows(info, errors, frame.bytes.data(), static_cast<size_t>(frame.stride));
  jpeg_destroy_decompress(&info);
  if (!ok) return MakeError(std::string("Decoding a JPEG failed: ") + errors.message);
  return frame;
}
