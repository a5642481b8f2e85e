// The common properties of one DXF entity as the group-code writer writes
// them. One object serves a whole export and is refilled for every entity;
// each field has a value that means "none" and then writes no group.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace kv {

class DL_Attributes {
 public:
  static constexpr int32_t kByLayerColour = -999;    // no group 62
  static constexpr int32_t kNoTrueColour = -1;       // no group 420
  static constexpr int32_t kNoLineWeight = -999;     // no group 370 in an entity
  static constexpr int32_t kLayerNoLineWeight = -1;  // no group 370 in a layer record

  DL_Attributes() = default;
  DL_Attributes(std::string layer, int32_t colour, int32_t lineWeight, std::string lineType)
      : layer_(std::move(layer)), colour_(colour), lineWeight_(lineWeight), lineType_(std::move(lineType)) {}

  const std::string& Layer() const { return layer_; }
  void SetLayer(std::string layer) { layer_ = std::move(layer); }
  // DXF colour index.
  int32_t Colour() const { return colour_; }
  void SetColour(int32_t colour) { colour_ = colour; }
  // 24-bit colour 0xRRGGBB.
  int32_t TrueColour() const { return trueColour_; }
  void SetTrueColour(int32_t colour) { trueColour_ = colour; }
  // Hundredths of a millimetre.
  int32_t LineWeight() const { return lineWeight_; }
  void SetLineWeight(int32_t weight) { lineWeight_ = weight; }
  // The line-type name; "bylayer" when none is set.
  std::string LineType() const { return lineType_.empty() ? std::string("bylayer") : lineType_; }
  // The name as set (empty when none).
  const std::string& LineTypeName() const { return lineType_; }
  void SetLineType(std::string name) { lineType_ = std::move(name); }
  double LineTypeScale() const { return lineTypeScale_; }
  void SetLineTypeScale(double scale) { lineTypeScale_ = scale; }

 private:
  std::string layer_;
  int32_t colour_ = kByLayerColour;
  int32_t trueColour_ = kNoTrueColour;
  int32_t lineWeight_ = kNoLineWeight;
  std::string lineType_;
  double lineTypeScale_ = 1.0;
};

}  // namespace kv
