#include "ui/help_routing.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QToolTip>
#include <QWidget>

#include "platform/process.h"
#include "ui/message_parent.h"

namespace kv {

std::string FindHelpFolder() {
  const std::string prog = ProgramFolder();
  if (prog.empty()) return {};
  for (const std::string& f : {prog + "/help", prog + "/../share/korvane/help"})
    if (QFileInfo(QString::fromStdString(f)).isDir()) return f;
  return {};
}

THTMLHelp::THTMLHelp() : HelpFolder(FindHelpFolder()) {
  // The application's handler reports what the opener could not do.
  OpenUrl = [](const QUrl& url) {
    return OpenWithDesktop(url, [](const QString& text) { ApplicationHelp().Fail(text); });
  };
  ShowError = [](const QString& title, const QString& text) {
    ShowMessageBox(nullptr, QMessageBox::Critical, text, QMessageBox::Ok, title);
  };
  ShowPopup = [](const QPoint& at, const QString& text) {
    QToolTip::showText(at, text, QApplication::activeWindow());
  };
}

void THTMLHelp::Fail(const QString& text) {
  if (ShowError) ShowError(QStringLiteral("Korvane"), text);
}

bool OpenWithDesktop(const QUrl& url, std::function<void(const QString&)> failed) {
  // The desktop's opener is run as a program of its own, with the page as
  // its one argument: it ends at once with a failure when no program on
  // this desktop shows the page, which QDesktopServices does not report.
  const QString page = url.isLocalFile() ? url.toLocalFile() : url.toString();
  auto* opener = new QProcess(qApp);
  opener->setProgram(QStringLiteral("xdg-open"));
  opener->setArguments({url.toString()});
  opener->setProcessChannelMode(QProcess::ForwardedChannels);
  QObject::connect(
      opener, &QProcess::errorOccurred, opener, [opener, page, failed](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;
        opener->deleteLater();
        failed(
            QStringLiteral(
                "The help page %1 cannot be opened: the desktop's opener (xdg-open) cannot be started (%2).")
                .arg(page, opener->errorString()));
      });
  QObject::connect(
      opener, &QProcess::finished, opener, [opener, page, failed](int code, QProcess::ExitStatus status) {
        opener->deleteLater();
        if (status != QProcess::NormalExit || code != 0)
          failed(QStringLiteral("The help page %1 cannot be opened: the desktop's opener (xdg-open) "
                                "found no program to show it (status %2).")
                     .arg(page)
                     .arg(status == QProcess::NormalExit ? code : -1));
      });
  opener->start();
  return true;
}

bool THTMLHelp::OpenPage(const QString& name) {
  const QString path = PagePath(name);
  if (HelpFolder.empty() || !QFileInfo(path).isFile()) return false;
  return OpenUrl && OpenUrl(QUrl::fromLocalFile(path));
}

QString THTMLHelp::PagePath(const QString& name) const {
  return QDir(QString::fromStdString(HelpFolder)).filePath(name);
}

bool THTMLHelp::Help(int command, int data) {
  switch (command) {
    case kHelpContext: {
      const QString page = QString::number(data) + ".html";
      if (OpenPage(page)) return true;
      Fail(HelpFolder.empty()
               ? QStringLiteral("The help topic %1 cannot be opened: no help folder is installed.").arg(data)
               : QStringLiteral("The help topic %1 cannot be opened: %2").arg(data).arg(PagePath(page)));
      return false;
    }
    case kHelpIndex:
    case kHelpFinder:
      if (OpenPage(QStringLiteral("index.html"))) return true;
      Fail(HelpFolder.empty()
               ? QStringLiteral("The help contents cannot be opened: no help folder is installed.")
               : QStringLiteral("The help contents cannot be opened: %1")
                     .arg(PagePath(QStringLiteral("index.html"))));
      return false;
    case kHelpContextPopup: {
      if (OpenPage(QString::number(data) + ".html")) return true;
      // The context's line of the popup texts: "<context> <text>".
      QFile f(PagePath(QStringLiteral("cshelp.txt")));
      if (!HelpFolder.empty() && f.open(QIODevice::ReadOnly)) {
        const QByteArray key = QByteArray::number(data) + ' ';
        while (!f.atEnd()) {
          const QByteArray line = f.readLine().trimmed();
          if (!line.startsWith(key)) continue;
          if (ShowPopup) ShowPopup(popupPosition_, QString::fromUtf8(line.mid(key.size())));
          return true;
        }
      }
      Fail(QStringLiteral("The help topic %1 cannot be opened: %2")
               .arg(data)
               .arg(PagePath(QString::number(data) + ".html")));
      return false;
    }
    case kHelpSetPopupPosition:
      popupPosition_ = QPoint(int(uint32_t(data) & 0xFFFF), int(uint32_t(data) >> 16));
      return false;
    default: return false;  // kHelpQuit and the others
  }
}

THTMLHelp& ApplicationHelp() {
  // The application's help event is process-wide, like the application
  // object that delivers it.
  static THTMLHelp help;
  return help;
}

void ShowHelpContext(int context) { ApplicationHelp().Help(kHelpContext, context); }

int HelpContextOf(const QObject* o) {
  for (; o; o = o->parent()) {
    const int context = o->property("helpContext").toInt();
    if (context > 0) return context;
  }
  return 0;
}

namespace {

class THelpKeyFilter final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_F1) return false;
    // One key press reaches the filter once per widget it passes.
    if (!watched->isWidgetType()) return false;
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      const int context = menu->activeAction() ? HelpContextOf(menu->activeAction()) : 0;
      if (context == 0) return false;
      menu->close();
      for (QWidget* w = menu->parentWidget(); w; w = w->parentWidget()) {
        if (auto* up = qobject_cast<QMenu*>(w)) up->close();
      }
      ShowHelpContext(context);
      return true;
    }
    QWidget* focus = QApplication::focusWidget();
    if (const int context = HelpContextOf(focus)) {
      ShowHelpContext(context);
      return true;
    }
    if (QWidget* window = QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                            : QApplication::activeWindow()) {
      for (QPushButton* b : window->findChildren<QPushButton*>()) {
        if (b->text().remove('&') == QStringLiteral("Help") && b->isEnabled() && b->window() == window) {
          b->click();
          return true;
        }
      }
    }
    return false;
  }
};

}  // namespace

void InstallHelpKey() {
  static THelpKeyFilter* filter = nullptr;
  if (filter || !qApp) return;
  filter = new THelpKeyFilter(qApp);
  qApp->installEventFilter(filter);
}

}  // namespace kv
