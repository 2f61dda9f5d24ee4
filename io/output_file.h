// Files the program writes: made under a temporary name beside the one asked for and renamed into
// place only when complete, so that a failed or interrupted run leaves nothing that looks whole.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace skyward {

// An output that cannot be made or finished; the message names the file.
class OutputError : public std::runtime_error {
 public:
  explicit OutputError(const std::string& what) : std::runtime_error(what) {}
};

// One file to be written. Opening it checks the name and makes the temporary file at once, so a
// name that cannot work is found before the run. Writers write to writePath(); commit() puts the
// file under its name. A file never committed is removed again: only the temporary one, never a
// path the program did not make.
//
// The name holds the old file or the complete new one, also after a power cut: the new file's
// data reach the disk before it takes the name, and the folder's new entry after. The temporary
// file stays open from its making to its commit, which gives it its mode through that descriptor
// and refuses to put in place a file that is no longer the one made (a name swapped meanwhile in
// a folder others may write to).
//
// A name that is a symbolic link writes through it: the link stays, its target is replaced. A
// name that is a device, a pipe or a socket (/dev/stdout, /dev/null) is written directly; nothing
// is renamed or removed there.
class OutputFile {
 public:
  OutputFile() = default;
  // Throws OutputError for an empty name, a directory, or a folder where no file can be made.
  explicit OutputFile(std::string path);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  bool isOpen() const { return !path_.empty(); }
  const std::string& path() const { return path_; }  // the name asked for
  // Where the writer writes: the temporary file through its descriptor, however its name changes.
  const std::string& writePath() const { return writePath_; }
  // The temporary file's name in its folder.
  const std::string& temporaryPath() const { return temporary_; }
  bool direct() const { return direct_; }
  // The file that commit() replaces: the name with its links followed.
  const std::string& target() const { return target_; }

  // The temporary file's descriptor, open from its making to its commit (-1 when direct()).
  int descriptor() const { return fd_; }

  // Renames the finished file into place (keeping the replaced file's permissions, else the
  // usual ones for a new file). Throws OutputError naming the file; the temporary file is gone
  // then too. syncFolder false leaves the flush of the folder's new entry to the caller.
  void commit(bool syncFolder = true);
  // Commits each file in turn, their data sent to the disk together first, and flushes each
  // folder once after all the renames. Every file is committed or dropped; throws the first
  // failure's OutputError.
  static void commitAll(std::vector<OutputFile>& files);
  // Removes the temporary file; the name asked for is untouched.
  void drop() noexcept;

  // A file that will take a new name in FOLDER, never an existing one (commitAsNew): its
  // temporary file is made there at once. NAME stands for it in messages.
  static OutputFile newIn(const std::string& folder, const std::string& name);
  // Puts the finished file under the first of nameFor(0), nameFor(1), ... that no file holds,
  // taking each at once or not at all, so that no file is replaced, however many runs save at the
  // same moment. Returns the name taken. Throws OutputError naming the file when none can be
  // taken; the temporary file is gone then too.
  std::string commitAsNew(const std::function<std::string(int)>& nameFor);

  // Temporary files of this name that another run left beside it (a run killed before it could
  // remove them), with their sizes in bytes; this file's own is not among them.
  struct LeftBehind {
    std::string path;
    std::uintmax_t bytes;
  };
  std::vector<LeftBehind> leftBehind() const;

 private:
  // The made file, checked, given its mode and flushed to the disk: nothing, or the reason.
  int readyToPlace(mode_t mode) const;
  // The same with the mode commit() gives it.
  int readyToCommit() const;
  // Renames the file made ready (e == 0) into place, or drops it and throws for reason e.
  void place(int e, bool syncFolder);

  std::string path_, target_, temporary_, writePath_;
  int fd_ = -1;  // the temporary file, open from its making to its commit
  bool direct_ = false;
};

// A stream onto a file, written by the system's own calls so that a failed write keeps the
// system's reason. Messages name the file as the user named it, not where it is written.
class OutputStream {
 public:
  // Opens path to write (made, or emptied). Throws OutputError naming `name` and the reason.
  OutputStream(const std::string& path, const std::string& name);
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  std::ostream& stream() { return stream_; }
  // Throws OutputError "NAME: cannot write WHAT: reason" once a write has failed.
  void check(std::string_view what) const;
  // Writes what is held, closes the file and checks it as above.
  void close(std::string_view what);

 private:
  class Buffer;
  std::string name_;
  std::unique_ptr<Buffer> buffer_;
  std::ostream stream_;
};

// The temporary name of a file called `name` in a folder whose names hold at most nameMax bytes:
// ".NAME.partial-XXXXXX", the name cut short when the whole would not fit.
std::string temporaryName(const std::string& name, std::size_t nameMax);

}  // namespace skyward
