// korvane-window: the start of the window program, which korvane runs for
// every start but its own batch letters. A batch letter ("/h" comes here
// to print) converts without a window or a widget application (the drawing
// is rendered on Qt's offscreen platform, made when the output needs it).
// Other starts without "/n" first look for a running instance of the same
// user and hand its file over; otherwise the start becomes the running
// instance, creates the main window and runs the event loop until the main
// window closes. The unattended "/!" and "/#" never hand over and run on
// the offscreen platform.
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch_run.h"
#include "app/command_line.h"
#include "platform/process.h"
#include "ui/message_parent.h"
#include "ui/single_instance.h"
#include "ui/windows/event_pumps.h"
#include "ui/windows/main_window.h"

namespace {

class TMessageBoxSink final : public kv::TMessageSink {
 public:
  void ShowWarning(std::string_view message) override {
    kv::ShowMessageBox(nullptr, QMessageBox::Warning, QString::fromUtf8(message.data(), int(message.size())));
  }
};

std::string BrowseFolder(const std::string& title, const std::string& root, const std::string& initial) {
  const QString start = QString::fromStdString(initial.empty() ? root : initial);
  return QFileDialog::getExistingDirectory(QApplication::activeWindow(), QString::fromStdString(title), start)
      .toStdString();
}

std::string CurrentFolder() {
  std::vector<char> buf(4096);
  return getcwd(buf.data(), buf.size()) ? std::string(buf.data()) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  kv::IgnoreFileSizeSignal();
  // Development options (not part of the command line proper): a log of the
  // opens and a screenshot taken after the first paint.
  std::string testLog, screenshot;
  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.starts_with("--test-log=")) {
      testLog = a.substr(11);
    } else if (a.starts_with("--test-screenshot=")) {
      screenshot = a.substr(18);
    } else {
      params.emplace_back(a);
    }
  }

  kv::TProgramState program;
  program.commandLine = kv::ParseCommandLine(params, CurrentFolder(), [](const std::string& p) {
    return !p.empty() && access(p.c_str(), F_OK) == 0;
  });
  const kv::TCommandLine& cmd = program.commandLine;

  // Unattended runs show nothing: Qt's offscreen platform, chosen before
  // the application object exists.
  if (cmd.RunMode != ' ') setenv("QT_QPA_PLATFORM", "offscreen", 1);
  kv::ProvideRuntimeFolder();
  if (cmd.IsBatchRun()) {
    kv::TBatchRunRequest request;
    request.conversion = {cmd.RunMode, cmd.CurrentFileName, cmd.OutputFileName};
    request.plot = cmd;
    return kv::RunBatch(request).exitStatus;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Korvane");

  kv::TSingleInstance instance;
  if (cmd.ChecksInstance() && instance.Acquire() == kv::TInstanceRole::Held) {
    // Another instance runs: hand the one file over and end. When it does
    // not take the request, this start runs on its own.
    const QString file = cmd.ParameterCount == 1 ? QString::fromStdString(cmd.CurrentFileName) : QString();
    if (kv::SendOpenRequest(file)) return 0;
  }

  TMessageBoxSink sink;
  if (cmd.RunMode == ' ') {
    program.run.MessageSink = &sink;
    program.pumps = kv::DesktopMessagePumps();
    program.browseForFolder = &BrowseFolder;
  }

  int status = 0;
  {
    kv::TKorvaneMForm window(program);
    window.SetTestLog(testLog);
    window.SetScreenshotPath(screenshot);
    instance.SetHandler(
        [&window](const QString& file, std::function<void()> done) { window.HandOver(file, done); });
    window.FormShow();
    if (cmd.RunMode == ' ' && window.isVisible()) app.exec();
    status = window.ExitCode();
  }
  program.run.MessageSink = nullptr;
  return status;
}
