#pragma once

#include <QString>

#include <stdexcept>

namespace pelloran {

// A failure raised by one of the program's own operations. Its text is the
// description that the error report shows.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const QString& description)
      : std::runtime_error(description.toStdString()), description_(description) {}
  const QString& description() const { return description_; }

 private:
  QString description_;
};

}  // namespace pelloran
