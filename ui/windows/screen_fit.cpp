#include "ui/windows/screen_fit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>

namespace kv {

QSize DialogRoom(const QDialog& d) {
  const QScreen* screen = d.screen() ? d.screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1366, 768);
  // A title bar and the frame's edges.
  return {std::max(area.width() - 16, 200), std::max(area.height() - 40, 150)};
}

namespace {

// The dialog as large as its content, at most the room of its screen.
void SizeToContent(QDialog& d, QBoxLayout& top, QScrollArea& scroll, QSize limit) {
  QSize room = DialogRoom(d);
  if (limit.isValid()) room = room.boundedTo(limit);
  // The content keeps its natural size and scrolls; squeezed into the
  // room, its group boxes would clip their controls.
  QWidget& body = *scroll.widget();
  // Measured with the style and fonts the controls show with.
  d.ensurePolished();
  body.ensurePolished();
  body.setMinimumSize(0, 0);
  if (body.layout()) body.layout()->activate();
  const QSize content = body.sizeHint().expandedTo(body.minimumSizeHint());
  body.setMinimumSize(content);
  const int bar = d.style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2;
  const QMargins m = top.contentsMargins();
  // The buttons stand below the scrolled body or beside it.
  const bool below = top.count() > 1 && top.direction() == QBoxLayout::TopToBottom;
  const bool beside = top.count() > 1 && top.direction() == QBoxLayout::LeftToRight;
  const int buttons = below ? top.itemAt(1)->sizeHint().height() + top.spacing() : 0;
  const int column = beside ? top.itemAt(1)->sizeHint().width() + top.spacing() : 0;
  const int maxW = room.width() - m.left() - m.right() - column;
  const int maxH = room.height() - m.top() - m.bottom() - buttons;
  const bool tall = content.height() > maxH, wide = content.width() + (tall ? bar : 0) > maxW;
  scroll.setMinimumSize(std::min(content.width() + (tall ? bar : 0), maxW),
                        std::min(content.height() + (wide ? bar : 0), maxH));
  d.setMaximumSize(room);
  top.activate();
  d.resize(d.sizeHint().boundedTo(room));
}

// Sizes the dialog again once it shows: the dialogs fill their fields
// when they show, and the content's natural size follows the texts.
class TRefitOnShow final : public QObject {
 public:
  TRefitOnShow(QDialog& d, QSize limit) : QObject(&d), dialog_(d), limit_(limit) {
    d.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == &dialog_ && e->type() == QEvent::Show)
      QTimer::singleShot(0, &dialog_, [d = &dialog_, limit = limit_] { FitDialogToScreen(*d, limit); });
    return false;
  }

 private:
  QDialog& dialog_;
  QSize limit_;
};

}  // namespace

void FitDialogToScreen(QDialog& d, QSize limit, bool buttonsOutside) {
  auto* top = qobject_cast<QBoxLayout*>(d.layout());
  if (!top || top->count() < (buttonsOutside ? 2 : 1)) return;
  // Fitted before: only the size changes.
  auto* scroll = qobject_cast<QScrollArea*>(top->itemAt(0)->widget());
  if (scroll && scroll->objectName() == QStringLiteral("ScrollContent")) {
    SizeToContent(d, *top, *scroll, limit);
    return;
  }
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("ScrolledContent"));
  // The content keeps the direction of the dialog's own layout.
  auto* inner = new QBoxLayout(top->direction(), body);
  inner->setContentsMargins(0, 0, 0, 0);
  const int kept = buttonsOutside ? 1 : 0;
  while (top->count() > kept) {
    QLayoutItem* item = top->takeAt(0);
    if (QWidget* w = item->widget()) {
      inner->addWidget(w);
      delete item;
    } else if (QLayout* l = item->layout()) {
      l->setParent(nullptr);
      inner->addLayout(l);
    } else {
      inner->addItem(item);
    }
  }
  scroll = new QScrollArea(&d);
  scroll->setObjectName(QStringLiteral("ScrollContent"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(body);
  top->insertWidget(0, scroll, 1);
  SizeToContent(d, *top, *scroll, limit);
  new TRefitOnShow(d, limit);
}

QStringList AnswerButtonsOutOfReach(const QDialog& d, const QRect& area) {
  QStringList out;
  for (const QAbstractButton* b : d.findChildren<QAbstractButton*>()) {
    const QString text = b->text().remove('&');
    if (!b->isVisible() || (text != "OK" && text != "Cancel")) continue;
    bool scrolled = false;
    for (const QWidget* w = b->parentWidget(); w && w != &d; w = w->parentWidget())
      scrolled = scrolled || qobject_cast<const QScrollArea*>(w);
    const QRect at(b->mapToGlobal(QPoint(0, 0)), b->size());
    if (scrolled || !area.contains(at))
      out << QStringLiteral("its %1 button at %2,%3 is %4")
                 .arg(text)
                 .arg(at.x())
                 .arg(at.y())
                 .arg(scrolled ? "inside the scrolled body" : "off the screen's work area");
  }
  return out;
}

void KeepOnScreen(QWidget& w) {
  const QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QRect frame = w.frameGeometry();
  int left = frame.left(), top = frame.top();
  if (frame.right() > area.right()) left = area.right() + 1 - frame.width();
  if (frame.bottom() > area.bottom()) top = area.bottom() + 1 - frame.height();
  left = std::max(left, area.left());
  top = std::max(top, area.top());
  // A window's position is that of its frame.
  if (left != frame.left() || top != frame.top()) w.move(left, top);
}

namespace {

// Placement runs after the event that asked for it, once per round of
// events: the size and the frame are final by then.
class TDialogPlacement final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    const QEvent::Type t = e->type();
    if (t != QEvent::Show && t != QEvent::Resize && t != QEvent::Move) return false;
    // The main window too: a window manager moves a frame that grew past
    // the screen's bottom up, its title bar off the top.
    if (auto* main = qobject_cast<QMainWindow*>(watched); main && main->isWindow()) {
      if (main->property(kPending).toBool() || !main->isVisible()) return false;
      main->setProperty(kPending, true);
      QTimer::singleShot(0, main, [main] {
        main->setProperty(kPending, false);
        if (main->isVisible() && !main->isMaximized() && !main->isFullScreen() && !main->isMinimized())
          KeepOnScreen(*main);
      });
      return false;
    }
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog || !dialog->isWindow() || dialog->property(kPending).toBool()) return false;
    if (t != QEvent::Show && !dialog->isVisible()) return false;
    dialog->setProperty(kPending, true);
    QTimer::singleShot(0, dialog, [dialog] {
      dialog->setProperty(kPending, false);
      if (!dialog->isVisible() || dialog->isMaximized()) return;
      // A dialog larger than the screen's room scrolls its body, its
      // buttons kept in view below it; one of fixed places (no layout),
      // which lays its controls out by its size, or one that scrolls a
      // picture of its own (the print preview) is made as large as the
      // room.
      const QSize room = DialogRoom(*dialog);
      if (dialog->width() > room.width() || dialog->height() > room.height()) {
        const bool scrolls = dialog->findChild<QScrollArea*>() != nullptr;
        if (qobject_cast<QBoxLayout*>(dialog->layout()) && !scrolls)
          FitDialogToScreen(*dialog);
        else if (!dialog->layout() || scrolls)
          dialog->resize(dialog->size().boundedTo(room));
      }
      KeepOnScreen(*dialog);
    });
    return false;
  }

 private:
  static constexpr char kPending[] = "placementPending";
};

}  // namespace

void InstallDialogPlacement() {
  static TDialogPlacement* placement = nullptr;
  if (placement || !qApp) return;
  placement = new TDialogPlacement(qApp);
  qApp->installEventFilter(placement);
}

}  // namespace kv
