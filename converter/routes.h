// The routes of tracemill, in one list: the output extensions a route
// writes, the -psmode it answers (-1: any), whether the lean program
// "tracemill" holds it (core) or hands it to "tracemill-full", the function
// that runs it, and what it makes. The dispatch (RunConversion), the lean
// program's choice (IsCoreRoute) and the lean program's stand-ins for the
// routes it does not hold (main/core_routes_only.cpp) are all made from it.
#pragma once

#include "converter/tracemill.h"

// ROUTE(extensions, psMode, core, function, what)
#define KV_TRACEMILL_ROUTES(ROUTE)                                \
  ROUTE(".emf", -1, true, RunEmfPagesRoute, "Metafile pages")     \
  ROUTE(".wmf", -1, true, RunWmfRoute, "WMF pages")               \
  ROUTE(".ps .eps", 0, false, ConvertToPsViaDriver, "PostScript") \
  ROUTE(".ps .eps", 1, false, RunPsPagesRoute, "PostScript")      \
  ROUTE(".ps .eps", 2, true, RunPdftopsRoute, "PostScript")       \
  ROUTE(".svg", -1, true, RunSvgRoute, "SVG pages")               \
  ROUTE(".xps", -1, false, ConvertToXps, "XPS output")            \
  ROUTE(".pcl", -1, false, ConvertToPcl, "PCL output")            \
  ROUTE(".hpgl .plt", -1, false, ConvertToHpgl, "HP-GL output")   \
  ROUTE(".swf", -1, true, RunSwfRoute, "SWF output")              \
  ROUTE(".pdf", -1, false, RunPdfRoute, "PDF output")

namespace kv {

#define KV_DECLARE_ROUTE(extensions, psMode, core, function, what) \
  int function(const TConverterOptions& options);
KV_TRACEMILL_ROUTES(KV_DECLARE_ROUTE)
#undef KV_DECLARE_ROUTE

struct TRoute {
  const char* extensions;  // separated by spaces
  int psMode;
  bool core;
  int (*run)(const TConverterOptions& options);
  const char* what;
};

// The route of the output's extension (and -psmode), or nullptr when no
// route writes it.
const TRoute* FindRoute(const TConverterOptions& options);

}  // namespace kv
