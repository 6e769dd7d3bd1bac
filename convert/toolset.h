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
// Failure when there is no such resource.
QByteArray LoadCustomResource(int id);

// Writes one tool file and, for the two programs, gives it its execute permission.
void WriteToolFile(const ToolFile& tool, const QByteArray& bytes, const QString& path);

}  // namespace pelloran
