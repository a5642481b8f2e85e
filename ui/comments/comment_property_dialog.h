// "Set comment property": the properties of new comments, the selection
// switches and the display layers; reduced to the groups of the selected
// kinds, the properties of selected comments (ComPropertyMode, the run
// values in program/comment_property_state.h). Its logic runs without the
// dialog being shown: FormShow loads, the handlers act, ButtonOKClick
// stores. The pickers and file questions it opens are hooks that tests
// answer.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "program/comment_property_state.h"
#include "program/settings.h"
#include "ui/dialogs/settings_fields.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class QWidget;

namespace kv {

struct TComInfoCaptions;
struct TProgramState;
class TFontCharsetComboBox;
class TLengthField;
class TRadioGroup;

class TSetComPrpForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSetComPrpForm(TProgramState& program, QWidget* parent = nullptr);

  // What the dialog opens; the desktop's dialogs by default.
  struct THooks {
    // The colour index picker: in and out; false when cancelled.
    std::function<bool(uint8_t& index)> PickColor;
    // The text size table; a chosen row (tenths of a millimetre) or none.
    std::function<std::optional<TTextSize>()> PickTextSize;
    // The layer switches; true on OK.
    std::function<bool()> SetLayers;
    // The line-type settings dialog reduced to its dashed-line table.
    std::function<void()> EditDashTable;
    // The program's file-open dialog as an image chooser; empty when
    // cancelled.
    std::function<std::string(const std::string& start)> PickBitmapFile;
    // A standard open dialog with the program's input filter.
    std::function<std::string(const std::string& start)> PickMacroFile;
    // The thumbnail picker for a file name of the dialog; empty when
    // cancelled.
    std::function<std::string(const std::string& edited, bool macro)> PickThumbnail;
  };
  THooks Hooks;
  // While the rectangle or long-circle input tool is active the "Convert to
  // line" and "Click input mode" boxes are shown in change mode.
  bool RectToolActive = false;

  void FormCreate();
  void FormShow();
  void ButtonOKClick();
  void ButtonCancelClick() { done(Rejected); }
  void ButtonHelpClick();
  void SpinLinLayChange();
  void ComboBoxLineShapeChange();
  void LineGapVisible();
  void ComboBoxLineSrfChange();
  void FSpinEditTextWidthChange();
  void FSpinEditTextHeightChange();
  // The five swatches: 0 line, 1 surface, 2 rectangle line, 3 paint, 4 text.
  void ShapeColorMouseDown(int swatch);
  void ButtonTxtSizTableClick();
  void ButtonGapTableSetClick();
  void ButtonBmpRefClick();
  void ButtonMacRefClick();
  void ButtonBmpThumbClick();
  void ButtonMacThumbClick();
  void ButtonBmpReLoadClick();
  void ButtonMacReLoadClick();
  void ButtonAllSelOnOffClick();
  void SelectModeLinClick();
  void ShowDisLay();
  void ButtonSetLayClick();
  void cmbChange(QComboBox* combo);
  void cmbFontNameClick();
  void EditMacFileNameChange();
  // The captions as shown now (units included) and which of the dash and
  // surface fields show: the names of the property information window.
  TComInfoCaptions InfoCaptions() const;

  // Line.
  QGroupBox* GroupLine;
  QSpinBox* SpinLinLay;
  TLengthField* FSpinEditLinWidth;
  QSpinBox* SpinColorLin;
  QComboBox* ComboBoxLineShape;
  TLengthField* FSpinEditPitch;
  QWidget* PanelGap;
  QLabel* LabelLongDown;
  QLabel* LabelShortDown;
  QSpinBox* SpinLongDown;   // "Long Down Length(%)": gap byte 1
  QSpinBox* SpinShortDown;  // "Short Down Length(%)": gap byte 2
  QSpinBox* SpinUp;         // "Up Length(%)": gap byte 3
  QPushButton* ButtonGapTableSet;
  QLabel* LabelLineSrf;
  QComboBox* ComboBoxLineSrf;
  QLabel* LabelColorSrf;
  QSpinBox* SpinColorSrf;
  TLengthField* FSpinEditHatchPitch;
  // Rectangle, long circle.
  QGroupBox* GroupRect;
  QSpinBox* SpinRecLay;
  TLengthField* FSpinEditRecWidth;
  QSpinBox* SpinColorRec;
  QCheckBox* CheckBoxPaint;
  QSpinBox* SpinColorPaint;
  QCheckBox* CheckBoxToLine;
  QCheckBox* CheckBoxClickMode;
  // Text.
  QGroupBox* GroupText;
  QSpinBox* SpinTxtLay;
  TLengthField* FSpinEditTextWidth;
  TLengthField* FSpinEditTextHeight;
  TLengthField* FSpinEditTextSpace;
  QSpinBox* SpinColorTxt;
  QSpinBox* SpinTxtAngle;
  TLengthField* FSpinEditTxtLineWidth;
  QSpinBox* SpinLineSpacing;  // percent
  QComboBox* ComboBoxDirection;
  QSpinBox* SpinSlant;
  QComboBox* ComboBoxControlPoint;
  QComboBox* cmbFontName;
  TFontCharsetComboBox* cmbCharset;
  QPushButton* ButtonTxtSizTable;
  // Bitmap.
  QGroupBox* GroupBmp;
  QSpinBox* SpinBmpLay;
  QComboBox* ComboBoxBmpRotation;
  QLineEdit* EditBmpFileName;
  QPushButton* ButtonBmpRef;
  QPushButton* ButtonBmpThumb;
  QPushButton* ButtonBmpReLoad;
  // Macro.
  QGroupBox* GroupMac;
  QSpinBox* SpinMacAngle;
  QLineEdit* FSpinEditMacScale;
  QLineEdit* EditMacFileName;
  QPushButton* ButtonMacRef;
  QPushButton* ButtonMacThumb;
  QPushButton* ButtonMacReLoad;
  // Selection switches and display layers.
  QGroupBox* GroupSelect;
  std::array<QCheckBox*, 6> CheckSelect{};
  TRadioGroup* SelectArea;
  TRadioGroup* SelectModeLin;
  QPushButton* ButtonAllSelOnOff;
  QGroupBox* GroupDisLay;
  QLabel* LabelDisLay;
  QLabel* LabelExistLay;
  QPushButton* ButtonSetLay;
  QCheckBox* CheckBoxAllLayToLine;
  QCheckBox* CheckBoxDispDialog;
  // The five colour swatches, in ShapeColorMouseDown's order.
  std::array<QPushButton*, 5> Swatch{};

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The dialog's groups, built in the order of the tab key.
  void BuildLineGroup(QVBoxLayout* left);
  void BuildRectGroup(QVBoxLayout* left);
  void BuildTextGroup(QVBoxLayout* right);
  void BuildBitmapGroup(QVBoxLayout* right);
  void BuildMacroGroup(QVBoxLayout* right);
  void BuildSelectGroup(QVBoxLayout* left);
  void BuildLayerGroup(QVBoxLayout* right);
  void BuildSwitchesAndButtons(QVBoxLayout* top);
  void ConnectHandlers();
  void InstallPickers();
  static void AddRow(QGridLayout* g, int row, QWidget* a, QWidget* b, QWidget* c = nullptr);
  QPushButton* MakeSwatch(int i);
  QLabel* MakeLabel(const char* text);
  bool ChangeMode() const;
  void Changed(TComChangedFlag flag);
  void Load(const TComPropertyValues& v);
  void Store(TComPropertyValues& v, bool lineGroup, bool rectGroup, bool textGroup, bool bmpGroup,
             bool macGroup) const;
  void Recolor(int swatch);
  void SetSurfaceVisible(bool on);
  void SetLengthUnit();
  bool IsOwnCommentFile(const std::string& path) const;
  TProgramState& program_;
  bool loading_ = false;
  double rememberedWidth_ = 0, rememberedHeight_ = 0;
  std::string openedBitmapName_;
  std::array<QSpinBox*, 5> swatchSpin_{};
};

}  // namespace kv
