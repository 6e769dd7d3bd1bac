#pragma once

namespace pelloran {

// The main window's pointer value: 0 default, 11 busy, 99 hand. Long handlers (the
// folder scan, the conversion run) show the busy pointer, which the hover handlers
// leave alone.
inline constexpr int kPointerDefault = 0;
inline constexpr int kPointerBusy = 11;

class PointerValue {
 public:
  virtual ~PointerValue() = default;
  virtual int Pointer() const = 0;
  virtual void SetPointer(int value) = 0;
};

}  // namespace pelloran
