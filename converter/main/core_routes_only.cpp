// The lean program's stand-ins for what it hands to tracemill-full before it
// converts (IsCoreRoute): one for every route the route list does not mark
// core, made from that list, and the page kit's whole-document writers that
// only those routes reach. This program holds none of them, nor their
// libraries.
#include <cstdio>

#include "converter/kit/kit.h"
#include "converter/routes.h"

namespace kv {

namespace {

int HeldByTheFullConverter(const char* what) {
  std::fprintf(stderr, "%s is done by %s only.\n", what, kFullConverterName);
  return -1;
}

}  // namespace

#define KV_STAND_IN_true(function, what)
#define KV_STAND_IN_false(function, what) \
  int function(const TConverterOptions&) { return HeldByTheFullConverter(what); }
#define KV_STAND_IN(extensions, psMode, core, function, what) KV_STAND_IN_##core(function, what)
KV_TRACEMILL_ROUTES(KV_STAND_IN)

int KitWritePostScript(TKitDocument*, const std::string&, int) {
  return HeldByTheFullConverter("PostScript");
}
int KitWritePdf(TKitDocument*, const std::string&, int, int) { return HeldByTheFullConverter("PDF output"); }

}  // namespace kv
