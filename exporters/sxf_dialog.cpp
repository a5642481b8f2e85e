#include "exporters/sxf_dialog.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/file_util.h"
#include "program/error_report.h"
#include "program/file_names.h"
#include "program/text_file.h"

namespace kv {

const std::array<const char*, 14> kSxfEditCaptions = {
    "project name",
    "Construction nam",
    "Contract classification",
    "Drawing name",
    "Drawing number",
    "Drawing type",
    "Scale ",
    "Drawing preparation year",
    "Drawing preparation moon",
    "Drawing preparation day",
    "Order received company name",
    "Order entrepreneur name",
    "File creator",
    "Creator's affiliation",
};

namespace {

constexpr char kVersions[3][4] = {"2.0", "3.0", "3.1"};
constexpr size_t kParLimit = 1 << 20;

// The date edits: the lowest value and the highest of each.
struct TDateRule {
  int edit, low, high;
  const char* reset;
};
constexpr TDateRule kDateRules[] = {{7, 0, INT32_MAX, "0"}, {8, 1, 12, "1"}, {9, 1, 31, "1"}};

}  // namespace

TSxfExportForm::TSxfExportForm(TProgramContext& program, TExportSession& session)
    : TExportFormBase(program.settings, session), program_(program) {}

std::string TSxfExportForm::ParPath() const { return program_.work.Folder + "/" + kSxfParFileName; }

bool TSxfExportForm::InitSet(const TExportContext& context) {
  context_ = context;
  const std::string path = ParPath();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && !program_.work.InitFolder.empty())
    // Never replaces a file that appeared meanwhile.
    CopyFileAtomic(program_.work.InitFolder + "/" + kSxfParFileName, path, false);
  std::vector<uint8_t> bytes;
  const bool read = ReadFileBounded(path, kParLimit, bytes);
  if (!read) {
    ReportError(program_.run, path + " : Can not open file !");
  } else {
    const TSxfExportSettings v =
        ParseSxfPar(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    OutFolderItem = v.OutputFolderChoice;
    VersionItem = v.Version == "2.0" ? 0 : v.Version == "3.0" ? 1 : 2;
    FileTypeItem = v.SxfFileIsSfc;
    lastFolder_ = v.LastFolder;
    SxfScale = v.SxfScale;
    ScaleUpDown = ScaleUpDownPosition(SxfScale);
    ScaleText = ScaleText4(SxfScale);
    PageItem = v.Pages.PageRangeMode;
    for (int i = 0; i < kSxfTitleTexts; ++i) Edits[size_t(i)] = v.TitleBlock[size_t(i)];
    Edits[12] = v.FileCreator;
    Edits[13] = v.CreatorAffiliation;
  }
  // The name and the pages belong to the drawing in hand, read or not.
  EditFileName = ProposeOutputName(context_, lastFolder_, Extension());
  EditFileName = ApplyOutputFolderRule(EditFileName, uint8_t(OutFolderItem), context_, lastFolder_);
  const int32_t pages = std::max(context_.PageCount, 1);
  StartPageMax = EndPageMax = pages;
  StartPage = 1;
  EndPage = pages;
  session_.Pages.PageRangeMode = uint8_t(std::clamp(PageItem, 0, 2));
  session_.Pages.FromPage = 1;
  session_.Pages.ToPage = pages;
  PageControlsEnabled = pages > 1;
  return read;
}

void TSxfExportForm::OutFolderRadioGroupClick(int item) {
  OutFolderItem = std::clamp(item, 0, 1);
  EditFileName = ApplyOutputFolderRule(EditFileName, uint8_t(OutFolderItem), context_, lastFolder_);
}

void TSxfExportForm::RadioGroupPageClick(int item) {
  PageItem = std::clamp(item, 0, 2);
  session_.Pages.PageRangeMode = uint8_t(PageItem);
}

void TSxfExportForm::RadioGroupFileTypeClick(int item) {
  FileTypeItem = std::clamp(item, 0, 1);
  if (!EditFileName.empty()) EditFileName = ReplaceFileExtension(EditFileName, Extension());
}

void TSxfExportForm::FileNameChosen(const std::string& path) {
  EditFileName = ReplaceFileExtension(path, Extension());
}

void TSxfExportForm::ScaleTxtChange(const std::string& text) {
  ScaleText = text;
  if (ParseScaleText(text, SxfScale)) ScaleUpDown = ScaleUpDownPosition(SxfScale);
}

void TSxfExportForm::ScaleUpDownClick(int position) {
  ScaleUpDown = std::clamp(position, 1, 10000);
  SxfScale = ScaleUpDown / 100.0;
  ScaleText = ScaleText4(SxfScale);
}

int TSxfExportForm::FirstBadDate() const {
  for (const TDateRule& r : kDateRules) {
    int32_t v = 0;
    if (!ParseIntText(Edits[size_t(r.edit)], v) || v < r.low || v > r.high) return r.edit;
  }
  return -1;
}

bool TSxfExportForm::ButtonOKClick() {
  const int bad = FirstBadDate();
  if (bad >= 0) {
    ReportError(program_.run, std::string(kSxfEditCaptions[size_t(bad)]) + kSxfAbnormalValue);
    Edits[size_t(bad)] = kDateRules[bad - 7].reset;
    return false;
  }
  OKExec();
  return true;
}

void TSxfExportForm::OKExec() {
  for (int bad = FirstBadDate(); bad >= 0; bad = FirstBadDate())
    Edits[size_t(bad)] = kDateRules[bad - 7].reset;
  session_.Pages.PageRangeMode = uint8_t(std::clamp(PageItem, 0, 2));
  ResolvePageRange(session_.Pages, std::max(context_.PageCount, 1), context_.CurrentPage);
  session_.OutputFileName = EditFileName;
  lastFolder_ = FolderOfPath(EditFileName);

  TSxfExportSettings& v = session_.Sxf;
  v.OutputFolderChoice = uint8_t(std::clamp(OutFolderItem, 0, 1));
  v.Version = kVersions[std::clamp(VersionItem, 0, 2)];
  v.SxfFileIsSfc = std::clamp(FileTypeItem, 0, 1);
  v.OutputFileName = EditFileName;
  v.LastFolder = lastFolder_;
  v.SxfScale = SxfScale;
  v.Pages = session_.Pages;
  v.Pages.PageRangeMode = uint8_t(std::clamp(PageItem, 0, 2));
  for (int i = 0; i < kSxfTitleTexts; ++i) v.TitleBlock[size_t(i)] = Edits[size_t(i)];
  v.FileCreator = Edits[12];
  v.CreatorAffiliation = Edits[13];
  s_.PlotScale = SxfScale;
  WriteFileReported(program_.run, ParPath(), SxfParText(v));
}

}  // namespace kv
