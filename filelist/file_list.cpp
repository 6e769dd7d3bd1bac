#include "filelist/file_list.h"

// Placeholder bodies; the list handlers are being written.
namespace pelloran {

FileListHandlers::FileListHandlers(FileListContext context) : c_(context) {}
void FileListHandlers::PushButton1_Click() {}
void FileListHandlers::PushButton3_Click() {}
void FileListHandlers::PushButton4_Click() {}
void FileListHandlers::PushButton5_Click() {}
void FileListHandlers::ListView1_KeyDown(int, int) {}
void FileListHandlers::ListView1_DblClick() {}
bool FileListHandlers::ListView1_OLEDragOver(bool offersFileList) const { return offersFileList; }
void FileListHandlers::ListView1_OLEDragDrop(const QStringList&) {}
void CollectSubfolders(QStringList&, bool, EventPump&) {}

}  // namespace pelloran
