// libtiff, opened by its shared object's name when a TIFF is first read or
// written. The program is not linked with it: libtiff and the codecs it
// brings (JPEG, WebP, JBIG, LERC, libdeflate) would otherwise be mapped and
// relocated at every start, a twentieth of a small batch run that never
// touches a TIFF. Each function the program calls is defined here under its
// own name and forwards to the library's, looked up once; the variadic
// field calls go through their va_list forms. When the library cannot be
// opened every call fails as libtiff's own calls fail (no handle, 0), and
// the reason is written once on standard error.
#include <dlfcn.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>

namespace {

void* Library() {
  static void* const lib = [] {
    void* h = dlopen(KORVANE_TIFF_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!h) std::fprintf(stderr, "korvane: %s could not be loaded: %s\n", KORVANE_TIFF_LIBRARY, dlerror());
    return h;
  }();
  return lib;
}

// The library's own function of the type of f (the declaration in
// tiffio.h), or nullptr.
template <class F>
F Find(F, const char* name) {
  void* lib = Library();
  return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

}  // namespace

#define KV_TIFF(ret, name, params, args, failed) \
  ret name params {                              \
    static const auto f = Find(&name, #name);    \
    return f ? f args : failed;                  \
  }

extern "C" {

KV_TIFF(TIFF*, TIFFOpenExt, (const char* path, const char* mode, TIFFOpenOptions* opts), (path, mode, opts),
        nullptr)
KV_TIFF(TIFF*, TIFFFdOpen, (int fd, const char* name, const char* mode), (fd, name, mode), nullptr)
KV_TIFF(TIFF*, TIFFClientOpenExt,
        (const char* name, const char* mode, thandle_t h, TIFFReadWriteProc read, TIFFReadWriteProc write,
         TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size, TIFFMapFileProc map,
         TIFFUnmapFileProc unmap, TIFFOpenOptions* opts),
        (name, mode, h, read, write, seek, close, size, map, unmap, opts), nullptr)
KV_TIFF(void, TIFFClose, (TIFF * t), (t), void())
KV_TIFF(int, TIFFFlush, (TIFF * t), (t), 0)
KV_TIFF(TIFFOpenOptions*, TIFFOpenOptionsAlloc, (void), (), nullptr)
KV_TIFF(void, TIFFOpenOptionsFree, (TIFFOpenOptions * o), (o), void())
KV_TIFF(void, TIFFOpenOptionsSetMaxSingleMemAlloc, (TIFFOpenOptions * o, tmsize_t n), (o, n), void())
KV_TIFF(void, TIFFOpenOptionsSetErrorHandlerExtR, (TIFFOpenOptions * o, TIFFErrorHandlerExtR h, void* data),
        (o, h, data), void())
KV_TIFF(void, TIFFOpenOptionsSetWarningHandlerExtR, (TIFFOpenOptions * o, TIFFErrorHandlerExtR h, void* data),
        (o, h, data), void())
KV_TIFF(TIFFErrorHandler, TIFFSetErrorHandler, (TIFFErrorHandler h), (h), nullptr)
KV_TIFF(TIFFErrorHandler, TIFFSetWarningHandler, (TIFFErrorHandler h), (h), nullptr)
KV_TIFF(int, TIFFVSetField, (TIFF * t, uint32_t tag, va_list ap), (t, tag, ap), 0)
KV_TIFF(int, TIFFVGetField, (TIFF * t, uint32_t tag, va_list ap), (t, tag, ap), 0)
KV_TIFF(int, TIFFVGetFieldDefaulted, (TIFF * t, uint32_t tag, va_list ap), (t, tag, ap), 0)
KV_TIFF(int, TIFFIsTiled, (TIFF * t), (t), 0)
KV_TIFF(tmsize_t, TIFFScanlineSize, (TIFF * t), (t), 0)
KV_TIFF(uint64_t, TIFFTileSize64, (TIFF * t), (t), 0)
KV_TIFF(uint64_t, TIFFStripSize64, (TIFF * t), (t), 0)
KV_TIFF(uint64_t, TIFFVStripSize64, (TIFF * t, uint32_t rows), (t, rows), 0)
KV_TIFF(uint64_t, TIFFRasterScanlineSize64, (TIFF * t), (t), 0)
KV_TIFF(uint32_t, TIFFNumberOfTiles, (TIFF * t), (t), 0)
KV_TIFF(uint32_t, TIFFNumberOfStrips, (TIFF * t), (t), 0)
KV_TIFF(tdir_t, TIFFNumberOfDirectories, (TIFF * t), (t), 0)
KV_TIFF(int, TIFFReadDirectory, (TIFF * t), (t), 0)
KV_TIFF(int, TIFFLastDirectory, (TIFF * t), (t), 1)
KV_TIFF(tmsize_t, TIFFReadRawStrip, (TIFF * t, uint32_t strip, void* buf, tmsize_t size),
        (t, strip, buf, size), -1)
KV_TIFF(tmsize_t, TIFFReadRawTile, (TIFF * t, uint32_t tile, void* buf, tmsize_t size), (t, tile, buf, size),
        -1)
KV_TIFF(uint32_t, TIFFComputeStrip, (TIFF * t, uint32_t row, uint16_t sample), (t, row, sample), 0)
KV_TIFF(uint32_t, TIFFComputeTile, (TIFF * t, uint32_t x, uint32_t y, uint32_t z, uint16_t sample),
        (t, x, y, z, sample), 0)
KV_TIFF(int, TIFFWriteDirectory, (TIFF * t), (t), 0)
KV_TIFF(uint32_t, TIFFDefaultStripSize, (TIFF * t, uint32_t request), (t, request), 0)
KV_TIFF(uint64_t, TIFFGetStrileOffsetWithErr, (TIFF * t, uint32_t strile, int* err), (t, strile, err), 0)
KV_TIFF(uint64_t, TIFFGetStrileByteCountWithErr, (TIFF * t, uint32_t strile, int* err), (t, strile, err), 0)
KV_TIFF(int, TIFFReadScanline, (TIFF * t, void* buf, uint32_t row, uint16_t sample), (t, buf, row, sample),
        -1)
KV_TIFF(int, TIFFWriteScanline, (TIFF * t, void* buf, uint32_t row, uint16_t sample), (t, buf, row, sample),
        -1)
KV_TIFF(int, TIFFReadRGBAImageOriented,
        (TIFF * t, uint32_t w, uint32_t h, uint32_t* raster, int orientation, int stop),
        (t, w, h, raster, orientation, stop), 0)
KV_TIFF(int, TIFFReadRGBAStripExt, (TIFF * t, uint32_t row, uint32_t* raster, int stop),
        (t, row, raster, stop), 0)
KV_TIFF(int, TIFFReadRGBATileExt, (TIFF * t, uint32_t col, uint32_t row, uint32_t* raster, int stop),
        (t, col, row, raster, stop), 0)
KV_TIFF(const char*, TIFFFileName, (TIFF * t), (t), "")
KV_TIFF(tdir_t, TIFFCurrentDirectory, (TIFF * t), (t), 0)
KV_TIFF(int, TIFFSetDirectory, (TIFF * t, tdir_t d), (t, d), 0)

// The variadic field calls, through their va_list forms.
#define KV_TIFF_FIELD(name, listed)      \
  int name(TIFF* t, uint32_t tag, ...) { \
    va_list ap;                          \
    va_start(ap, tag);                   \
    const int r = listed(t, tag, ap);    \
    va_end(ap);                          \
    return r;                            \
  }

KV_TIFF_FIELD(TIFFSetField, TIFFVSetField)
KV_TIFF_FIELD(TIFFGetField, TIFFVGetField)
KV_TIFF_FIELD(TIFFGetFieldDefaulted, TIFFVGetFieldDefaulted)

}  // extern "C"
