// Helpers of the settings dialog tests: a program state over a temporary
// work folder whose reports are recorded, and desktop hooks that answer
// the dialogs' questions as a test says.
#pragma once

#include <QLineEdit>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/dialogs/settings_fields.h"
#include "ui/program_state.h"
#include "ui_support.h"

namespace kvtest {

struct TDialogFixture {
  TTempHome home;
  kv::TProgramState program;
  TRecordingSink sink;
  std::string work;
  // What the hooks were asked, and how they answer.
  std::vector<QString> questions;
  bool answerYes = true;
  std::optional<QColor> colorAnswer;
  std::vector<std::string> edited;

  TDialogFixture() {
    App();
    work = home.root() + "/work";
    std::filesystem::create_directories(work);
    program.work.Folder = work;
    program.run.WorkFolder = work;
    program.run.MessageSink = &sink;
    program.drawing = std::make_unique<kv::TDrawing>(kv::InterpretOptionsOf(program.settings), &program.pens);
  }

  kv::TDialogHooks Hooks() {
    kv::TDialogHooks h;
    h.Confirm = [this](const QString& q) {
      questions.push_back(q);
      return answerYes;
    };
    h.ChooseColor = [this](const QColor&) { return colorAnswer; };
    h.EditTextFile = [this](const std::string& path) {
      edited.push_back(path);
      return 0;
    };
    return h;
  }
};

// Types a text into a field and leaves it.
inline void Leave(QLineEdit* e, const QString& text) {
  e->setText(text);
  emit e->editingFinished();
}

}  // namespace kvtest
