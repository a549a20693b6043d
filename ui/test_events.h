// Actions a window test runs from inside the event processing that a search
// lets through at its reports: with a frame interval of 0, every report.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <utility>

namespace kop {

// Runs `action` from inside the next event processing, which during a search
// with frame interval 0 is the processing of the search's first report.
inline void AtNextEvents(QObject* context, std::function<void()> action) {
  QMetaObject::invokeMethod(context, std::move(action), Qt::QueuedConnection);
}

// Runs `action` at every event processing while it lives: during a search
// with frame interval 0, at every frame.
class AtEveryEvents : public QObject {
 public:
  explicit AtEveryEvents(std::function<void()> action) : action_(std::move(action)) { Post(); }

 private:
  void Post() {
    QMetaObject::invokeMethod(
        this,
        [this] {
          action_();
          Post();
        },
        Qt::QueuedConnection);
  }
  std::function<void()> action_;
};

}  // namespace kop
