// Runs a call when the watched widget (or a child that passes the event
// on) is double-clicked.
#pragma once

#include <QEvent>
#include <QObject>
#include <functional>
#include <utility>

namespace kv {

class TDoubleClickFilter : public QObject {
 public:
  TDoubleClickFilter(QObject* parent, std::function<void()> call) : QObject(parent), call_(std::move(call)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonDblClick) call_();
    return QObject::eventFilter(watched, e);
  }

 private:
  std::function<void()> call_;
};

}  // namespace kv
