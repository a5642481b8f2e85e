// Writes JPEG 2000 files for the image tests with OpenJPEG's encoder.
#pragma once

#include <openjpeg.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace kvtest {

// A lossless JPEG 2000 file (JP2 box format, or a bare code stream) of
// w x h RGB pixels (`rgb` gives 0xRRGGBB of each), in `resolutions`
// resolution levels and, when `tile` is given, in tiles of tile x tile.
inline bool WriteJpeg2000File(const std::string& path, int w, int h,
                              const std::function<uint32_t(int, int)>& rgb, bool codeStream, int tile = 0,
                              int resolutions = 1) {
  opj_image_cmptparm_t parms[3];
  std::memset(parms, 0, sizeof parms);
  for (auto& c : parms) c.dx = c.dy = 1, c.w = uint32_t(w), c.h = uint32_t(h), c.prec = 8;
  opj_image_t* im = opj_image_create(3, parms, OPJ_CLRSPC_SRGB);
  if (!im) return false;
  im->x1 = uint32_t(w);
  im->y1 = uint32_t(h);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < w * h; ++i) im->comps[c].data[i] = int(rgb(i % w, i / w) >> (16 - 8 * c) & 255);
  opj_cparameters_t cp;
  opj_set_default_encoder_parameters(&cp);
  cp.numresolution = resolutions;
  cp.tcp_numlayers = 1;
  cp.tcp_rates[0] = 0;
  cp.cp_disto_alloc = 1;
  if (tile > 0) cp.tile_size_on = OPJ_TRUE, cp.cp_tdx = cp.cp_tdy = tile;
  opj_codec_t* codec = opj_create_compress(codeStream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
  opj_setup_encoder(codec, &cp, im);
  opj_stream_t* st = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
  const bool ok = opj_start_compress(codec, im, st) && opj_encode(codec, st) && opj_end_compress(codec, st);
  opj_stream_destroy(st);
  opj_destroy_codec(codec);
  opj_image_destroy(im);
  return ok;
}

}  // namespace kvtest
