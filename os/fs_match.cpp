// The parts of file listing that are the same on every platform: wildcard matching,
// the listing order and the list result.
#include "os/fs.h"

#include "os/native_path.h"

#include <QFile>

namespace pelloran {
namespace {

bool MatchFrom(const QString& name, qsizetype n, const QString& pattern, qsizetype p) {
  // Iterative matcher with back-tracking to the last "*".
  qsizetype starP = -1, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == u'?' || pattern[p].toCaseFolded() == name[n].toCaseFolded()) &&
        pattern[p] != u'*') {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (starP >= 0) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace

bool WildcardMatch(const QString& name, const QString& pattern) {
  if (pattern == u"*.*" || pattern == u"*") return true;
  return MatchFrom(name, 0, pattern, 0);
}

bool ListingLess(const QString& a, const QString& b) {
  int c = QString::compare(a, b, Qt::CaseInsensitive);
  if (c != 0) return c < 0;
  return os::ToNativePath(a) < os::ToNativePath(b);
}

FileList::FileList(const QStringList& names) {
  if (names.isEmpty()) {
    names_.push_back(QString());
    return;
  }
  names_.reserve(static_cast<size_t>(names.size()) + 1);
  names_.push_back(QString());  // index 0 is not used when there are names
  for (const QString& name : names) names_.push_back(name);
}

}  // namespace pelloran
