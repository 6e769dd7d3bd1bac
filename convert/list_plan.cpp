#include "convert/list_plan.h"

#include "convert/conversion_run.h"
#include "os/native_path.h"
#include "os/paths.h"

#include <algorithm>

namespace pelloran {

QString RecordedSourcePath(const QString& source) {
  return AbsolutePath(source);
}

ListPlan::ListPlan(const QString& outputFolder, const QString& treeRoot)
    : outputFolder_(outputFolder),
      treeRoot_(treeRoot.isEmpty() ? QString() : RecordedSourcePath(treeRoot)) {}

ListPlan::Key ListPlan::KeyOf(const QString& text) {
  // Two independent 64-bit hashes: two different names share both with a chance of 2^-128.
  const QString compared = FileNameKey(text);
  return {qHash(compared, 0x9e3779b97f4a7c15u), qHash(compared, 0xc2b2ae3d27d4eb4fu)};
}

ListPlan::Key ListPlan::KeyOf(const FileStamp& file) {
  // Kept apart from every text's key by the mix below, which no name's hash follows.
  return {qHashMulti(0x243f6a8885a308d3u, file.device, file.inode) ^ 0x5bd1e995u,
          qHashMulti(0x13198a2e03707344u, file.inode, file.device)};
}

ListPlan::Key ListPlan::Combined(const Key& a, const Key& b) {
  return {qHashMulti(a.a, b.a, b.b), qHashMulti(a.b, b.b, b.a)};
}

QString ListPlan::Add(const QString& source, QString* why) {
  ++count_;
  const QString recorded = RecordedSourcePath(source);
  QString folder = outputFolder_;
  if (!treeRoot_.isEmpty()) {
    // Both paths are clean and absolute: what lies below the root starts with the root and
    // a separator, and holds no "..", so no folder outside OUTDIR is ever named.
    const QString root = WithTrailingSeparator(treeRoot_);
    if (recorded.size() <= root.size() ||
        FileNameKey(recorded.left(root.size())) != FileNameKey(root)) {
      if (why)
        *why = QStringLiteral("%1 is not inside the folder %2")
                   .arg(os::ShownName(source), os::ShownName(treeRoot_));
      return QString();
    }
    const QString below = recorded.mid(root.size());
    const qsizetype separator = below.lastIndexOf(kSeparator);
    if (separator > 0) folder = JoinPath(outputFolder_, below.left(separator));
  }
  auto named = [&](const QString& name) {
    return folder.isEmpty() ? name : JoinPath(folder, name);
  };
  const QString base = SourceBaseName(FileNamePart(recorded));

  // The file itself owns its names, whatever path leads to it; a file that is not there
  // is known by its path.
  const FileStamp stamp = StampOf(recorded);
  Key owner;
  if (stamp.exists) {
    owner = KeyOf(stamp);
    files_.insert(owner);
  } else {
    owner = KeyOf(QStringLiteral("path:") + recorded);
  }
  const Key ownerHere = Combined(owner, KeyOf(folder));

  const QString plain = named(base);
  const Key plainKey = KeyOf(plain);
  const auto found = owners_.constFind(plainKey);
  if (found == owners_.constEnd()) {
    owners_.insert(plainKey, ownerHere);
    return plain;
  }
  if (*found == ownerHere) return plain;  // listed before: the same names
  const auto earlier = numbered_.constFind(ownerHere);
  if (earlier != numbered_.constEnd()) return named(base + QStringLiteral(" (%1)").arg(*earlier));
  quint32& next = nextNumber_[plainKey];
  for (next = std::max<quint32>(next, 2);; ++next) {
    const QString candidate = named(base + QStringLiteral(" (%1)").arg(next));
    const Key key = KeyOf(candidate);
    if (owners_.contains(key)) continue;  // another source's own name ("scan (2).tif")
    owners_.insert(key, ownerHere);
    numbered_.insert(ownerHere, next);
    ++next;
    return candidate;
  }
}

bool ListPlan::IsListed(const FileStamp& file) const {
  return file.exists && files_.contains(KeyOf(file));
}

}  // namespace pelloran
