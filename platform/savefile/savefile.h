// Whole-file replacement, in the manner of Qt's QSaveFile: what is written goes to a
// temporary file beside the target, and only Commit puts it in the target's place, so
// that a failure or a crash part-way leaves the old file whole. Used by the card
// editor's data file and the simulated card's image; it lives here, below both.
//
// The target is the file a path names once symbolic links are followed (a link stays
// a link). The new file keeps the old one's permissions (and its owner and group
// where the system lets us), reaches the disk, is renamed over the old one, and the
// directory is synced so that the rename reaches the disk too. Without Commit
// (Cancel, the destructor, a failed write) the temporary file goes and the target is
// untouched.
//
// Direct-write fallback: a target that cannot be replaced by a rename but may be
// written, one whose directory is not writable or one with more than one hard link
// (a rename would part it from its other names), is rewritten in place at Commit
// instead. What is written collects in memory until then, so only a failure of that
// final rewrite can leave the target damaged.
//
// A crash part-way leaves a temporary file (target.XXXXXX). Open removes those of the
// same target that no save in progress holds: each save holds its temporary file
// locked (flock) until it has its name.
//
// An existing target that is not a regular file, is marked read-only (no write
// permission for anyone, refused also for the superuser) or that the caller may not
// write, is refused at Open.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

class SaveFile {
 public:
  // newFileMode: the permissions of a target that does not exist yet, less the umask,
  // as open() gives them.
  explicit SaveFile(std::string path, mode_t newFileMode = 0666);
  // Discards what was written unless committed.
  ~SaveFile();
  SaveFile(const SaveFile &) = delete;
  SaveFile &operator=(const SaveFile &) = delete;

  // Prepares the file to write into. False (errno set) when the target is refused or
  // no file to write into could be made.
  bool Open();
  // The descriptor to write into, from Open until Commit or Cancel; -1 otherwise.
  int Fd() const { return fd_; }
  // Puts what was written in the target's place. False (errno set) when it could not;
  // the target is then as it was (with the direct-write fallback: unless the rewrite
  // itself failed part-way), except when only the directory's sync failed: the new
  // file is then in place, but may not survive a power cut. Closes the descriptor
  // either way.
  bool Commit();
  // Instead of Commit: gives what was written the name path (on the target's file
  // system, usually beside it) only while no file has that name, so that the name is
  // never seen with less than the whole file. False with EEXIST when the name is
  // taken: what was written is kept for another name. Other failures are Commit's
  // (the directory's sync included). Not in direct-write mode (EINVAL).
  bool CommitNew(const std::string &path);
  // Drops what was written; the target stays as it was.
  void Cancel();

  // The file that Commit replaces (symbolic links followed), known after Open.
  const std::string &Target() const { return target_; }
  // True when Commit rewrites the target in place (see above).
  bool DirectWrite() const { return direct_; }

 private:
  bool CommitDirect();
  bool CommitRename();

  std::string path_;
  mode_t newFileMode_;
  std::string target_;
  std::string temp_;  // the temporary file beside the target; empty in direct mode
  int fd_ = -1;
  bool direct_ = false;
  bool synced_ = false;  // what was written has reached the disk (CommitNew's retries)
};

}  // namespace platform
