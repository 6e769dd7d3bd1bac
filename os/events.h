#pragma once

namespace pelloran {

// Lets long handlers keep the window alive: they hand pending window events to the
// event loop while they wait.
class EventPump {
 public:
  virtual ~EventPump() = default;
  // Handles the window events that are pending, then returns.
  virtual void ProcessEvents() = 0;
  // Handles window events as they come for at most the given time; returns early
  // when an event was handled. Never spins.
  virtual void WaitForEvents(int milliseconds) = 0;
};

// The real pump: Qt's event dispatcher of the running application.
class QtEventPump : public EventPump {
 public:
  void ProcessEvents() override;
  void WaitForEvents(int milliseconds) override;
};

}  // namespace pelloran
