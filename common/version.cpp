#include "common/version.h"

namespace pelloran {

std::string_view ReleaseVersion() {
  return PELLORAN_VERSION;
}

std::string VersionText(std::string_view program) {
  std::string text;
  text.append(program).append(" (Pelloran) ").append(ReleaseVersion()).append("\n");
  // PELLORAN_COPYRIGHT_YEARS is joined to the neighbouring literals at compile time, so it has to
  // expand to a string literal.
  text.append("Copyright (C) " PELLORAN_COPYRIGHT_YEARS
              " Quillmere\n"
              "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
              "This is free software: you are free to change and redistribute it.\n"
              "There is NO WARRANTY, to the extent permitted by law.\n");
  return text;
}

}  // namespace pelloran
