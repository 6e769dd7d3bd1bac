// Files put in place whole: written under a temporary name in the target's folder,
// flushed to the disk, then renamed onto the target. Shared by the program's deliveries
// and by both tools' outputs; no Qt, so that the statically linked tools can use it.
// Paths are the system's own bytes on POSIX systems and UTF-8 on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelloran::durable {

// The name every partial file of ours begins and ends with. The writer's process id
// follows the prefix (on POSIX systems after the writer's host name); on POSIX systems the
// writer also holds a lock on the file for as long as it writes, so a partial file of
// this host's that no process holds is known to be left over.
inline constexpr char kPartialPrefix[] = ".pelloran-";
inline constexpr char kPartialSuffix[] = ".part";

#ifndef _WIN32
// What this process's partial files are named up to their random part:
// ".pelloran-<host>-<pid>-", the host name's bytes other than letters, digits, "." and "_"
// written "%XX".
std::string PartialNameStem();
#endif

// The permission bits a new file of the user's gets: 0666 less the umask, which is read
// once per process (reading it means setting it).
unsigned NewFileMode();

// Opens a regular file for reading. Anything else (a folder, a pipe, a device) is
// refused before it could block or do something, with EISDIR or EINVAL in errno. A link
// is followed unless noFollow. POSIX only; -1 on failure.
int OpenRegularForReading(const char* path, bool noFollow = false);
// Why OpenRegularForReading refused, from the errno it left: "a folder, not a file", "not a
// regular file", or the system's text. POSIX only.
std::string ReadingRefusal(int err);

// The environment variable the program's batch runner sets for the tools it starts:
// their files are the run's scratch files, which a crash makes worthless anyway.
inline constexpr char kScratchVariable[] = "PELLORAN_RUN_SCRATCH";
// True when kScratchVariable is "1" in this process's environment.
bool WritingScratchFiles();

// One file being written under a temporary name beside its target.
class DurableFile {
 public:
  DurableFile() = default;
  ~DurableFile();  // an uncommitted temporary file is removed
  DurableFile(const DurableFile&) = delete;
  DurableFile& operator=(const DurableFile&) = delete;

  // Creates the temporary file in target's folder, with `mode` (POSIX) once committed.
  // False with error() set when it cannot be made.
  bool Open(const std::string& target, unsigned mode);
  // Writes the whole buffer; false with error() set.
  bool Write(const void* data, std::size_t len);
  // The open file: a descriptor on POSIX systems, a HANDLE on Windows.
  std::intptr_t Native() const { return file_; }
  // Whether Commit flushes the bytes to the disk (it does unless told not to): a scratch
  // file need not outlive a crash, and the flush is most of what it costs to keep.
  void SetFlush(bool flush) { flush_ = flush; }
  // Flushes the file to the disk, closes it and renames it onto the target. With
  // replace, an existing target (a link included) is replaced, never written through;
  // without, an existing target is a failure and stays as it is.
  bool Commit(bool replace = true);
  // The system's error number of the last failure (errno, or GetLastError()).
  int error() const { return error_; }
  const std::string& temporaryPath() const { return temp_; }

 private:
  void Discard();
  std::string target_, temp_;
  std::intptr_t file_ = -1;
  unsigned mode_ = 0600;
  int slot_ = -1;
  int error_ = 0;
  bool flush_ = true;
};

// Removes the partial files of ours in a folder that no running process writes; nothing
// else is touched. On POSIX systems only this host's are removed (and those without a
// host that earlier versions wrote): another host's lock may not reach here. Returns how
// many were removed.
int RemoveStalePartials(const std::string& folder);

// Removes the partial files this process is writing right now. Uses system calls only:
// safe in a signal handler.
void RemovePartialsInProgress();

}  // namespace pelloran::durable
