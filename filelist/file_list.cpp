/*
 * Keeps a copy of the context the handlers share; its members are references, so the copy works on
 * the window's own objects.
 */
#include "filelist/file_list.h"

namespace pelloran {

FileListHandlers::FileListHandlers(FileListContext context) : c_(context) {}

}  // namespace pelloran
