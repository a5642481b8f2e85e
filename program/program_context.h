// The program context: the state that the program's layers share, made once
// by the program start (or by a test, a tool, a batch run of its own) and
// passed down to whatever needs it. Each subsystem keeps its values in a
// struct of its own, under the names the rest of the code uses.
#pragma once

#include "platform/shell_folders.h"
#include "program/comment_dialog_params.h"
#include "program/comment_property_state.h"
#include "program/error_report.h"
#include "program/open_dispatcher.h"
#include "program/pen_tables.h"
#include "program/settings.h"
#include "program/system_helpers.h"
#include "program/work_folder.h"

namespace kv {

struct TProgramContext {
  TRunState run;  // run mode, current file, work folder for reports, message sink
  TWorkFolder work;
  TSettings settings;
  TPenTables pens;
  TImporterTable importers{};   // filled by the importers' modules at start-up
  TCommentLayerCalls comments;  // filled by the comment layer
  TOpenState open;
  TMessagePumpHooks pumps;  // filled by the window
  TBrowseForFolderHook browseForFolder = nullptr;
  TCommentDialogParams commentDialogs;      // what the comment input dialogs hand back
  TCommentPropertyState commentProperties;  // the comment property dialog's run values
};

}  // namespace kv
