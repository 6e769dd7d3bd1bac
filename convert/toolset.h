#pragma once

#include <QByteArray>
#include <QString>

#include <array>

namespace pelloran {

// One file of the tool set: the resource it is stored as and its name in the
// temporary folder.
struct ToolFile {
  int resourceId;
  const char* fileName;
  bool executable;
};

// The tool set in deployment order: the converter, the page splitter, and the three
// libraries the splitter was built against.
inline constexpr std::array<ToolFile, 5> kToolSet{{
    {101, "nconvert.exe", true},
    {102, "tiffsplit.exe", true},
    {103, "jpeg62.dll", false},
    {104, "libtiff3.dll", false},
    {105, "zlib1.dll", false},
}};

// Every file a run leaves in the temporary folder besides pages and the source copy,
// in clean-up order.
inline constexpr std::array<const char*, 7> kCleanupNames{
    "nconvert.exe", "tiffsplit.exe", "jpeg62.dll",   "libtiff3.dll",
    "zlib1.dll",    "nconvert.bat",  "tiffsplit.bat"};

// The bytes of one of the program's own resources of type "CUSTOM". Raises a
// Failure when there is no such resource. In a build whose tools are installed beside
// the program (PELLORAN_TOOL_DIR), 101 and 102 are read from the installed tools
// (InstalledToolFolderFor, InstalledToolName) instead; when they cannot be read whole,
// that is a Failure too.
QByteArray LoadCustomResource(int id);

// Where the tools lie in a build with installed tools, given the folder that holds the
// running executable and the tools' folder under the installation prefix (as
// "libexec/pelloran"). An installed program lies in <prefix>/bin: when the executable's
// folder is named "bin" and <prefix>/<toolFolder> is a folder, that is it. Otherwise (the
// build tree, where the tools are built beside the programs) the executable's own folder.
QString InstalledToolFolderFor(const QString& executableFolder, const QString& toolFolder);

// The installed tool whose bytes stand for resource 101 (the converter, "page2jpeg") or
// 102 (the page splitter, "pagesplit"); empty for any other resource.
QString InstalledToolName(int id);

// Writes one tool file and, for the two programs, gives it its execute permission.
void WriteToolFile(const ToolFile& tool, const QByteArray& bytes, const QString& path);

}  // namespace pelloran
