// What the kit's other files on the PDF library share: a document opened
// under the kit's time limit (past it the process ends with the status of
// a document that cannot be opened).
#pragma once

#include <PDFDoc.h>
#include <goo/GooString.h>

#include <memory>
#include <optional>
#include <string>

namespace kv {

std::unique_ptr<PDFDoc> KitOpenPdfDoc(const std::string& path, const std::optional<GooString>& owner,
                                      const std::optional<GooString>& user);

}  // namespace kv
